#include "tests/flex/FlexFixture.h"

#include <cstdlib>
#include <ctime>

namespace qv::testes {

namespace {
// Dates follow the server's TZ; the tests pin the one the examples use.
const bool kFusoFixo = [] {
  ::setenv("TZ", "America/Sao_Paulo", 1);
  ::tzset();
  // The lambda runs once during static initialisation, so TZ is set and applied before any test
  // reads local time.
  return true;
}();
}  // namespace

void FlexTest::SetUp() {
  FormsTest::SetUp();
  Configura(Base::Atualizada);
  sm_->Conectar();
  stub_.start();
  nuvem_ = stub_.configWithServiceAccount("sincronizacao@teste.local", "senha-servico");
  auth_ = std::make_shared<cloud::Authentication>(nuvem_);
  // A failed sign-in ends SetUp here, so no store is built and no seller rows are seeded.
  ASSERT_TRUE(auth_->signIn(nuvem_.email, nuvem_.password).ok());
  store_ = std::make_unique<cloud::DocumentStore>(nuvem_, auth_);
  Vendedores();
}

void FlexTest::TearDown() {
  stub_.stop();
  FormsTest::TearDown();
}

void FlexTest::Sql(const std::string& sql) { sm_->Conexao().execute(sql); }

void FlexTest::Vendedores() {
  Sql("INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, USER_UID, EMAIL, HABFLEX) "
      "VALUES (1, '1', 'T', 'uid-1', 'joao@exemplo.com.br', 'T')");
  Sql("INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, USER_UID, EMAIL, HABFLEX) "
      "VALUES (1, '2', 'T', 'uid-2', 'ana@exemplo.com.br', 'F')");
  Sql("INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, USER_UID, HABFLEX) VALUES (1, 'SUP01', 'T', '', 'T')");
  Sql("INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, USER_UID, HABFLEX) VALUES (1, '9', 'T', 'uid-9', NULL)");
}

monitoring::AmbienteFlex FlexTest::Ambiente(const std::string& codven, bool conectado) {
  monitoring::AmbienteFlex a;
  a.codven = codven;
  a.cnpj = [] { return std::string(kCnpj); };
  // With `conectado` false, `auth` is null, so `autenticado` reports false and `tokens` yields no
  // token source.
  auto auth = conectado ? auth_ : nullptr;
  a.autenticado = [auth] { return auth && auth->authenticated(); };
  a.autentica = [] {};
  a.tokens = [auth]() -> std::shared_ptr<cloud::TokenSource> { return auth; };
  a.nuvem = nuvem_;
  // A fixed clock keeps date-dependent output the same on every run.
  a.agora = [] { return monitoring::DataHora{{2026, 12, 12}, 10, 30, 0}; };
  return a;
}

void FlexTest::Grava(const cloud::Path& caminho, const cloud::Map& campos) {
  const auto gravado = store_->write(caminho, campos);
  ASSERT_TRUE(gravado.ok()) << gravado.status().message;
}

cloud::Map FlexTest::Campos(const cloud::Path& caminho) {
  const auto documento = store_->get(caminho);
  // A missing document reads as an empty map, not as a failure.
  return documento ? documento->fields : cloud::Map{};
}

std::size_t FlexTest::Quantos(const cloud::Path& colecao) {
  const auto todos = store_->listAll(colecao);
  // A failed listing counts as zero documents.
  return todos ? todos->size() : 0;
}

}  // namespace qv::testes
