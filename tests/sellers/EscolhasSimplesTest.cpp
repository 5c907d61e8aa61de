// The single-pick lists: ERP sellers in both modes, movement types, stock locations.
#include "sellers/EscolhasSimples.h"
#include "tests/sellers/VinculosFixture.h"

namespace s = qv::sellers;
using Conjunto = std::set<std::string>;

namespace {

class EscolhasSimplesTest : public qv::testes::VinculosTest {};

}  // namespace

// Inactive ('T' or NULL) and other companies' sellers are never offered; new-seller mode leaves
// out any seller with an app row (also one of company 2), supervisor mode the sellers monitored
// in that branch by anyone, but not the supervisor itself.
TEST_F(EscolhasSimplesTest, SellerPickerOffersByMode) {
  struct Caso {
    std::optional<int> filial;
    Conjunto oferecidos;
  };
  for (const auto& c : std::vector<Caso>{{std::nullopt, {"12", "123", "O'BRIEN"}},
                                         {1, {"2", "12", "123", "15", "O'BRIEN", "SUP01"}},
                                         {2, {"1", "2", "123", "15", "O'BRIEN", "SUP01"}}}) {
    SCOPED_TRACE(c.filial ? *c.filial : 0);
    EXPECT_EQ(Chaves(s::CarregaVendedores(*db_, c.filial)), c.oferecidos);
  }
}

TEST_F(EscolhasSimplesTest, SellerSearchCodeIsWholeNameIsAnyPart) {
  auto linhas = s::CarregaVendedores(*db_, 1);
  struct Caso {
    int item;
    const char* texto;
    Conjunto achados;
  };
  for (const auto& c : std::vector<Caso>{{0, "12", {"12"}},
                                         {0, "o'brien", {"O'BRIEN"}},
                                         {1, "ana", {"2", "12", "123"}},
                                         {1, "", {"2", "12", "123", "15", "O'BRIEN", "SUP01"}}}) {
    SCOPED_TRACE(c.texto);
    s::PesquisaVendedores(linhas, c.item, c.texto);
    EXPECT_EQ(Chaves(linhas), c.achados);
  }
}

TEST_F(EscolhasSimplesTest, NewSellerGetsItsRowAndListText) {
  const auto linhas = s::CarregaVendedores(*db_, std::nullopt);
  EXPECT_EQ(s::IncluiNovoVendedor(*db_, *linhas.PorChave("123")), "|123| - LUCIANA PRADO DE");
  const auto r = db_->query("SELECT * FROM TMOBILE WHERE CODEMPRESA = 1 AND CODVEN = '123'").at(0);
  EXPECT_FALSE(r["USER_UID"].isNull());
  EXPECT_EQ(r["USER_UID"].asString(), "");
  EXPECT_TRUE(r["EMAILSENHA"].isNull());
  EXPECT_TRUE(r["CODCONCEITO"].isNull());
  EXPECT_EQ(r["ATIVO"].asString(), "T");
  EXPECT_EQ(Chaves(s::CarregaVendedores(*db_, std::nullopt)), (Conjunto{"12", "O'BRIEN"}));

  // The ERP seller was deleted meanwhile: the write is refused and nothing is added.
  db_->execute("DELETE FROM TVENDEDOR WHERE CODEMPRESA = 1 AND CODVEN = 'O''BRIEN'");
  EXPECT_THROW(s::IncluiNovoVendedor(*db_, *linhas.PorChave("O'BRIEN")), qv::db::Error);
  EXPECT_TRUE(db_->query("SELECT * FROM TMOBILE WHERE CODVEN = 'O''BRIEN'").empty());
}

TEST_F(EscolhasSimplesTest, MonitoredSellerLinkedTwiceIsOneRow) {
  const s::ChaveVendedor sup{1, "SUP01"};
  const auto linhas = s::CarregaVendedores(*db_, 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(s::VinculaSupervisionado(*db_, sup, 1, *linhas.PorChave("O'BRIEN")), "|1|O'BRIEN| - Sean O'Brien");
  }
  EXPECT_EQ(db_->query("SELECT COUNT(*) FROM TMOBILESUPERVISOR WHERE CODVEN = 'O''BRIEN'").at(0)[0].asInt(), 1);
  EXPECT_EQ(Chaves(s::CarregaVendedores(*db_, 1)).count("O'BRIEN"), 0u);
  EXPECT_EQ(Chaves(s::CarregaVendedores(*db_, 2)).count("O'BRIEN"), 1u);
}

TEST_F(EscolhasSimplesTest, MovementPickerListsOnShowAndOnSearch) {
  // Show: 2.1/2.2/2.3 codes longer than 4 characters, active, not linked (any nature).
  EXPECT_EQ(Chaves(s::CarregaMovimentos(*db_, joao_)), (Conjunto{"2.1.02", "2.1.08", "2.2.01", "2.2.05", "2.3.1"}));
  struct Caso {
    int item;
    const char* texto;
    Conjunto achados;
  };
  // Search: sale types under "2.", linked ones too.
  for (const auto& c : std::vector<Caso>{{0, "", {"2.1.01", "2.1.02", "2.2.01", "2.2.05", "2.3.1", "2.4.01"}},
                                         {0, " ", {"2.1.01", "2.1.02", "2.2.01", "2.2.05", "2.3.1", "2.4.01"}},
                                         {0, "2.2", {"2.2.01", "2.2.05"}},
                                         {1, "devolução", {"2.3.1"}},
                                         {1, "%", {}}}) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(Chaves(s::PesquisaMovimentos(*db_, 1, c.item, c.texto)), c.achados);
  }
}

TEST_F(EscolhasSimplesTest, MovementLinksAreNumberedByTheirCount) {
  for (const char* tipo : {"2.1.02", "2.2.01", "2.2.05"}) s::VinculaMovimento(*db_, ana_, tipo);
  db_->execute("DELETE FROM TMOBILETIPOMOV WHERE CODVEN = '2' AND CODTMV = '2.2.01'");
  s::VinculaMovimento(*db_, ana_, "2.3.1");
  EXPECT_EQ(Coluna("SELECT ORDEM FROM TMOBILETIPOMOV WHERE CODVEN = '2'"), (std::multiset<std::string>{"1", "3", "3"}));
  EXPECT_EQ(Coluna("SELECT DISTINCT TIPOMOV FROM TMOBILETIPOMOV WHERE CODVEN = '2'"), (std::multiset<std::string>{"P"}));

  // Linked again through the search lists: kind 'P' and a new number.
  db_->execute("UPDATE TMOBILETIPOMOV SET TIPOMOV = 'O' WHERE CODVEN = '1' AND CODTMV = '2.1.01'");
  s::VinculaMovimento(*db_, joao_, "2.1.01");
  const auto r = db_->query("SELECT TIPOMOV, ORDEM FROM TMOBILETIPOMOV WHERE CODVEN = '1'").at(0);
  EXPECT_EQ(r["TIPOMOV"].asString(), "P");
  EXPECT_EQ(r["ORDEM"].asInt(), 2);
}

TEST_F(EscolhasSimplesTest, BranchPickerAndLocationLinks) {
  EXPECT_EQ(Chaves(s::CarregaLocais(*db_, 1)), (Conjunto{"1|001", "1|002", "2|004", "2|01A"}));

  const char* sql =
      "SELECT CODFILIAL || '|' || CODLOC || '|' || OPC_CABECALHO || PARAM_IMP_CNPJ || PARAM_IMP_RAZAO || '|' || "
      "TEXTO_PERSON FROM TMOBILEFILIAL WHERE CODVEN = '1'";
  s::VinculaLocal(*db_, joao_, 1, "002");  // takes branch 1's receipt settings
  s::VinculaLocal(*db_, joao_, 2, "01A");  // first of branch 2: the defaults
  db_->execute("UPDATE TMOBILEFILIAL SET TEXTO_PERSON = 'MUDADO' WHERE CODVEN = '1' AND CODLOC = '001'");
  s::VinculaLocal(*db_, joao_, 1, "001");  // linked already: stays as it is
  EXPECT_EQ(Coluna(sql), (std::multiset<std::string>{"1|001|2TF|MUDADO", "1|002|2TF|LOJA DO JOÃO", "2|01A|1FF|"}));
}
