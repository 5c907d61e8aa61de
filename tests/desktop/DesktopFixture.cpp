#include "tests/desktop/DesktopFixture.h"

#include "server/ConfigNuvem.h"

namespace qv::testes {

void DesktopTest::SetUp() {
  FormsTest::SetUp();
  Configura(Base::Atualizada);
  sm_->Conectar();
  stub_.start();
  cloudstub::StubAccount servico;
  servico.localId = kUidServico;
  servico.email = kEmailServico;
  servico.password = kSenhaServico;
  stub_.addAccount(servico);
  // Nuvem() copies stub_.config(), so this step comes after the stub has started and holds the
  // service account.
  server::DefineConfiguracaoNuvem(Nuvem());

  auto& a = server::Aberturas();
  // Each recorder captures this, and the openers are global, so they have to be cleared before the
  // fixture is destroyed.
  a.envio = [this](ui::Session&, const server::CargaEnvio& c) { aberto_.envios.push_back(c); };
  a.recebimento = [this](ui::Session&, const server::Recebimento& r) { aberto_.recebimentos.push_back(r); };
  a.vendedores = [this](ui::Session&) { ++aberto_.vendedores; };
  a.painelVendedor = [this](ui::Session&, const server::PainelVendedor& p) { aberto_.paineis.push_back(p); };
  a.pedido = [this](ui::Session&, int64_t idmov) { aberto_.pedidos.push_back(idmov); };
  a.preCadastro = [this](ui::Session&, const db::Row& r) { aberto_.clientes.push_back(r["CODCFO"].asString()); };
}

void DesktopTest::TearDown() {
  // Empty openers keep a later test from calling the recorders of a fixture that no longer exists.
  server::Aberturas() = {};
  server::DefineConfiguracaoNuvem(std::nullopt);
  stub_.stop();
  FormsTest::TearDown();
}

cloud::CloudConfig DesktopTest::Nuvem() const {
  cloud::CloudConfig c = stub_.config();
  c.email = kEmailServico;
  c.password = kSenhaServico;
  c.serviceAccountUid = kUidServico;
  return c;
}

// A failed login is recorded against the test with the login named, but the driver is still
// returned.
std::unique_ptr<ui::TestDriver> DesktopTest::Desktop(const std::string& login, const std::string& senha) {
  auto d = NovaSessao();
  d->Type("TfrmLogin", "edtLogin", login);
  d->Type("TfrmLogin", "edtSenha", senha);
  d->Click("TfrmLogin", "btnAcessar");
  EXPECT_TRUE(d->OnPage("TPrincDesktop")) << login;
  return d;
}

void DesktopTest::Sql(const std::string& sql) { sm_->Conexao().execute(sql); }

void DesktopTest::VendedoresApp() {
  Sql("INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, USER_UID, EMAIL, PRECO1, PRECO2, PRECO3, PRECO4, PRECO5) "
      "VALUES (1, '1', 'T', 'uid-1', 'joao@exemplo.com.br', 'T', 'T', 'T', 'T', 'T')");
  Sql("INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, USER_UID, EMAIL) VALUES (1, '2', 'T', 'uid-2', 'ana@exemplo.com.br')");
  Sql("INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, USER_UID, EMAIL) VALUES (1, 'SUP01', 'T', 'uid-s', 'c@exemplo.com.br')");
  // Seller '9' has an empty USER_UID and seller '10' is inactive ('F'), and neither gets a card.
  // Only seller '1' sets the five PRECO flags here.
  Sql("INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, USER_UID, EMAIL) VALUES (1, '9', 'T', '', 'p@exemplo.com.br')");
  Sql("INSERT INTO TVENDEDOR (CODEMPRESA, CODVEN, NOME) VALUES (1, '10', 'Sem Uso')");
  Sql("INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, USER_UID, EMAIL) VALUES (1, '10', 'F', 'uid-10', 'x@exemplo.com.br')");
}

}  // namespace qv::testes
