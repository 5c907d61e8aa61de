// Every outbound file of the fixture, byte for byte against its golden and read back as JSON.
#include <fstream>

#include "sync/ArquivoClientes.h"
#include "sync/ArquivoCondPgto.h"
#include "sync/ArquivoParam.h"
#include "sync/ArquivoProdutos.h"
#include "tests/outbound/OutboundFixture.h"
#include "tests/support/Permissoes.h"

using namespace qv::sync;
using qv::testes::SaidaTest;

namespace {

// The class adds nothing of its own. SaidaTest provides db_, kEmpresa, upload_, progresso_,
// ConfereGolden and Json.
class ArquivosTest : public SaidaTest {};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(ArquivosTest, Clientes) {
  // Each generator's result holds concluido, erros, the queued names in fila, and for clients a
  // record count in registros.
  const auto r = GeraArquivoClientes(*db_, kEmpresa, upload_, progresso_, {});
  EXPECT_TRUE(r.concluido);
  EXPECT_EQ(r.erros, Strings{});
  EXPECT_EQ(r.fila, Strings{"clientes"});
  ConfereGolden("clientes.json", "clientes.json");
  const auto j = Json("clientes.json");
  ASSERT_EQ(j.size(), 5u);
  EXPECT_EQ(r.registros, 5);
  // Progress is finished when the processed count equals the total.
  EXPECT_EQ(progresso_.Le().FProcessados, progresso_.Le().FTotal);
}

TEST_F(ArquivosTest, Produtos) {
  const auto r = GeraArquivoProdutos(*db_, kEmpresa, upload_, progresso_);
  EXPECT_TRUE(r.concluido);
  ASSERT_EQ(r.erros.size(), 1u);  // the package of 0 units
  // rfind with position 0 is a starts-with check. The message has a "\r" between its heading and
  // the product code.
  EXPECT_EQ(r.erros[0].rfind("Erro ao gerar Array Saldos:\rproduto 0009", 0), 0u) << r.erros[0];
  EXPECT_EQ(r.fila, Strings{"produtos"});
  ConfereGolden("produtos.json", "produtos.json");
  EXPECT_EQ(Json("produtos.json").size(), 6u);
}

TEST_F(ArquivosTest, CondicoesDePagamento) {
  // Payment terms and order status also take the QryVen query, and each queues two numbered files
  // here.
  const auto r = GeraArquivoCondPgto(*db_, kEmpresa, upload_, progresso_, QryVen(*db_, kEmpresa));
  EXPECT_TRUE(r.concluido);
  EXPECT_EQ(r.fila, (Strings{"condpgto1", "condpgto2"}));
  ConfereGolden("condpgto.json", "condpgto.json");
  EXPECT_EQ(Json("condpgto.json").size(), 3u);
  EXPECT_EQ(progresso_.Le().FProcessados, 3);
}

TEST_F(ArquivosTest, StatusDosPedidos) {
  const auto r = GeraArquivosStatusMov(*db_, kEmpresa, upload_, progresso_, QryVen(*db_, kEmpresa));
  EXPECT_TRUE(r.concluido);
  EXPECT_EQ(r.fila, (Strings{"statusmov1", "statusmov2"}));
  ConfereGolden("statusmov1.json", "statusmov1.json");
  ConfereGolden("statusmov2.json", "statusmov2.json");
  EXPECT_EQ(Json("statusmov1.json")["movimentos"].size(), 2u);
  // statusmov2 is still written, holding an empty movimentos array.
  EXPECT_TRUE(Json("statusmov2.json")["movimentos"].empty());
}

TEST_F(ArquivosTest, ParametrosDosVendedores) {
  const qv::testes::UmaskComum umask;
  // The folder starts at 0755 and an older param1.json at 0644, so the checks below prove the
  // generator tightens both.
  std::filesystem::permissions(upload_, std::filesystem::perms(0755));
  std::ofstream(upload_ / "param1.json") << "antigo";
  std::filesystem::permissions(upload_ / "param1.json", std::filesystem::perms(0644));
  const auto r = GeraArquivosParam(*db_, kEmpresa, upload_, progresso_);
  EXPECT_TRUE(r.concluido);
  EXPECT_EQ(r.erros, Strings{});
  EXPECT_EQ(r.fila, (Strings{"param1", "param2"}));
  ConfereGolden("param1.json", "param1.json");
  ConfereGolden("param2.json", "param2.json");
  EXPECT_EQ(Json("param1.json").size(), 1u);
  EXPECT_EQ(progresso_.Le().FProcessados, 2);
  // The sellers' cloud passwords: only the server's user reads them.
  EXPECT_EQ(qv::testes::Modo(upload_ / "param1.json"), 0600u);
  EXPECT_EQ(qv::testes::Modo(upload_ / "param2.json"), 0600u);
  EXPECT_EQ(qv::testes::Modo(upload_), 0700u);
}
