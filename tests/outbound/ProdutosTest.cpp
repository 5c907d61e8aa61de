// The products file: what only the current date can tell, and a failing detail.
#include "sync/ArquivoProdutos.h"
#include "tests/outbound/OutboundFixture.h"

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
