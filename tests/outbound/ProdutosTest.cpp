// The products file: what only the current date can tell, and a failing detail.
#include "server/ServerModule.h"
#include "sync/ArquivoProdutos.h"
#include "tests/outbound/OutboundFixture.h"
#include "tests/support/ErpFixture.h"
#include "tests/support/ProxyTcp.h"
#include "tests/support/ScratchFolder.h"

using namespace qv::sync;
using nlohmann::json;

namespace {

class ProdutosTest : public qv::testes::SaidaTest {
 protected:
  json Produto(const std::string& codprd) {
    for (const auto& p : Json("produtos.json"))
      if (p["codprd"] == codprd) return p;
    ADD_FAILURE() << "product " << codprd << " missing";
    return {};
  }
  std::string DataDoBanco(const char* expressao) {
    return db_->query(std::string("SELECT CAST(") + expressao + " AS DATE) FROM RDB$DATABASE")[0][0].asString();
  }
};

}  // namespace

TEST_F(ProdutosTest, PromotionWithoutDatesRunsFromYesterdayFor30Days) {
  db_->execute("UPDATE TPROMITEM SET DTA_INICIO = NULL, DTA_TERMINIO = NULL WHERE CODPRD = '0008'");
  ASSERT_TRUE(GeraArquivoProdutos(*db_, kEmpresa, upload_, progresso_).concluido);
  const json promocao = Produto("0008")["promocao"][0];
  EXPECT_EQ(promocao["datainicio"], DataDoBanco("CURRENT_DATE - 1"));
  EXPECT_EQ(promocao["datatermino"], DataDoBanco("CURRENT_DATE + 30"));
}

TEST_F(ProdutosTest, FailingDetailIsWrittenEmptyAndReported) {
  db_->execute("ALTER TABLE TPRODSIMILAR ALTER COLUMN CODPRDSIMILAR TO CODPRDSIMILAR_ANTIGO");
  const auto r = GeraArquivoProdutos(*db_, kEmpresa, upload_, progresso_);
  ASSERT_TRUE(r.concluido);
  ASSERT_EQ(r.erros.size(), 2u);  // besides the package of 0 units
  EXPECT_EQ(r.erros[0].rfind("Erro ao gerar Array Similar:\r", 0), 0u) << r.erros[0];
  EXPECT_TRUE(Produto("0001")["similar"].empty());
  EXPECT_EQ(Produto("0007")["relacionado"].size(), 2u);
}

TEST_F(ProdutosTest, ProgressEndsWithTheTotalAndTheLastCode) {
  ASSERT_TRUE(GeraArquivoProdutos(*db_, kEmpresa, upload_, progresso_).concluido);
  const auto p = progresso_.Le();
  EXPECT_GT(p.FTotal, 0);
  EXPECT_EQ(p.FProcessados, p.FTotal);
  EXPECT_EQ(p.FChaveAtual, "0009");
}

// The progress counts every product the products' query reads, those left out of the file for
// want of any price included, against one count of them taken first, and ends at that total. A
// product made after the count is read as well: the total grows with it.
TEST_F(ProdutosTest, ProgressCountsTheProductsReadAgainstTheirCount) {
  struct Caso {
    const char* nome;
    bool novoDepoisDaContagem;
    size_t escritos;
    int total;
  };
  for (const Caso& c : {Caso{"as seeded", false, 6, 7}, Caso{"0012 made after the count", true, 7, 8}}) {
    SCOPED_TRACE(c.nome);
    bool criado = false;
    if (c.novoDepoisDaContagem)
      db_->setStatementHook([&](std::string_view sql) {
        if (criado || sql.rfind("SELECT P.CODEMPRESA, P.CODPRD,", 0) != 0) return;
        criado = true;
        db_->execute("INSERT INTO TPRODUTO (CODEMPRESA, CODPRD, NOMEFANTASIA, PRECO1, INATIVO, NAOEXPORTARPALM, "
                     "TIPOITEM) VALUES (1, '0012', 'Novo', 4, 'F', 'F', '00')");
      });
    const auto r = GeraArquivoProdutos(*db_, kEmpresa, upload_, progresso_);
    db_->setStatementHook({});
    ASSERT_TRUE(r.concluido);
    EXPECT_EQ(criado, c.novoDepoisDaContagem);
    EXPECT_EQ(Json("produtos.json").size(), c.escritos);
    const auto p = progresso_.Le();
    EXPECT_EQ(p.FTotal, c.total);  // and 0004, without any price
    EXPECT_EQ(p.FProcessados, c.total);
  }
}

// The connection to the server cut while the file's queries are open: the stage fails without a
// file; once the server is reachable again, the next run writes the whole file, as none of the
// connections that died is used again.
TEST(ProdutosTcp, ConnectionCutWhileReadingThenRestored) {
  const char* servidor = std::getenv("QV_TEST_FB_SERVER");
  const char* pasta = std::getenv("QV_TEST_FB_DIR");
  if (!servidor || !pasta) GTEST_SKIP() << "no Firebird server for this run";
  namespace fs = std::filesystem;
  const qv::testsupport::ScratchFolder execucao("qv-produtos-tcp", pasta);
  fs::permissions(execucao.Path(), fs::perms::all);  // for the server's own user
  const fs::path base = qv::testes::CopiaBaseSaida(execucao.Path() / "produtos-tcp.fdb");
  fs::permissions(base, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  const fs::path upload = execucao.Path() / "upload";
  qv::testsupport::ProxyTcp relay(servidor, 3050);
  qv::db::Database db({base.string(), "127.0.0.1/" + std::to_string(relay.porta()), "TCPIP", "SYSDBA",
                       qv::server::SenhaAdministrador()});
  db.query("SELECT 1 FROM RDB$DATABASE");  // an idle connection in the pool
  db.setStatementHook([&](std::string_view sql) {
    if (sql.find("FROM TREGRAPRECOQTD") != std::string_view::npos) relay.corta();  // two details open
  });
  Progresso progresso;
  const auto cortada = GeraArquivoProdutos(db, 1, upload, progresso);
  EXPECT_FALSE(cortada.concluido);
  EXPECT_FALSE(fs::exists(upload / "produtos.json"));

  db.setStatementHook({});
  relay.restabelece();
  const auto r = GeraArquivoProdutos(db, 1, upload, progresso);
  ASSERT_TRUE(r.concluido);
  EXPECT_EQ(r.erros, std::vector<std::string>{"Erro ao gerar Array Saldos:\rproduto 0009: quantidade por embalagem "
                                               "igual a zero"});  // the fixture's package of 0 units
  EXPECT_TRUE(qv::testsupport::leArquivo(upload / "produtos.json") ==
              qv::testsupport::leArquivo(fs::path(QV_FIXTURES_DIR) / "outbound" / "produtos.json"));
}
