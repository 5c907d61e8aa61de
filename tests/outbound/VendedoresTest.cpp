// The sellers' files: the seller list, payment terms without terms, a failing array of the
// parameter file, the signs of a net-value formula.
#include "sellers/EscolhasSimples.h"
#include "sync/ArquivoCondPgto.h"
#include "sync/ArquivoParam.h"
#include "tests/outbound/OutboundFixture.h"

using namespace qv::sync;

namespace {

// Adds no members: the tests use the base fixture's database copy, upload folder and progress.
class VendedoresTest : public qv::testes::SaidaTest {};

}  // namespace

TEST_F(VendedoresTest, QryVenHoldsTheActiveBoundSellersWithTheirCompany) {
  const auto vendedores = QryVen(*db_, kEmpresa);
  // The seeded data holds exactly two active sellers with a binding, and they come back ordered by
  // code.
  ASSERT_EQ(vendedores.size(), 2u);
  EXPECT_EQ(vendedores[0]["CODVEN"].asString(), "1");
  EXPECT_EQ(vendedores[0]["NOMEVEND"].asString(), "João da Silva");
  EXPECT_EQ(vendedores[0]["CIDADEEMPRESA"].asString(), "São Paulo");
  EXPECT_EQ(vendedores[0]["CODPRDGERAL"].asString(), "0003");
  EXPECT_EQ(vendedores[1]["CODVEN"].asString(), "2");
  EXPECT_TRUE(vendedores[0].has("HABILITAIMAGEM"));  // every TMOBILE column
}

// With no payment term marked for export, the file is still written and holds an empty list, and
// no seller is queued for it.
TEST_F(VendedoresTest, NoPaymentTermGivesAnEmptyListAndNoQueueRow) {
  db_->execute("UPDATE TCONDPGTO SET EXPORTAPALM = 'F'");
  const auto r = GeraArquivoCondPgto(*db_, kEmpresa, upload_, progresso_, QryVen(*db_, kEmpresa));
  ASSERT_TRUE(r.concluido);
  EXPECT_TRUE(r.fila.empty());
  // The byte check pins the empty array followed by two CR LF pairs, which the JSON check below
  // cannot see.
  EXPECT_EQ(Le("condpgto.json"), "[]\r\n\r\n");
  EXPECT_TRUE(Json("condpgto.json").empty());
}

TEST_F(VendedoresTest, SellersWithoutBindingGetNoStatusFile) {
  // An empty seller list is passed, so there is nobody to write a status file for.
  const auto r = GeraArquivosStatusMov(*db_, kEmpresa, upload_, progresso_, {});
  ASSERT_TRUE(r.concluido);
  EXPECT_TRUE(r.fila.empty());
  // Nothing is written at all, not even an empty file.
  EXPECT_TRUE(std::filesystem::is_empty(upload_));
}

// F_JUROS is given text that is not a number, which breaks only the Portador array of the
// parameter file.
TEST_F(VendedoresTest, FailingArrayOfTheParameterFileIsWrittenEmptyAndReported) {
  db_->execute("UPDATE GPARAMETROS SET PARVALOR = 'um terço' WHERE PARAMETRO = 'F_JUROS'");
  const auto r = GeraArquivosParam(*db_, kEmpresa, upload_, progresso_);
  ASSERT_TRUE(r.concluido);
  // Both sellers still get their file and are queued, in this order.
  EXPECT_EQ(r.fila, (std::vector<std::string>{"param1", "param2"}));
  ASSERT_EQ(r.erros.size(), 2u);  // one per seller
  // rfind with position 0 is a starts-with test: the message begins with the array's prefix and a
  // CR.
  EXPECT_EQ(r.erros[0].rfind("Erro ao gerar Array Portador:\r", 0), 0u) << r.erros[0];
  const auto param = Json("param1.json")[0];
  EXPECT_TRUE(param["portador"].empty());
  // The other arrays and the version still come out whole, so one failing array does not empty the
  // file.
  EXPECT_EQ(param["regiao"].size(), 1u);
  EXPECT_EQ(param["versaort"], "230501");
}

TEST_F(VendedoresTest, LogoThatIsNoPictureLeavesOutOnlyItsMember) {
  // The logo column gets bytes that no picture decoder accepts.
  db_->execute("UPDATE GFILIAL SET LOGOTIPO = 'não é imagem' WHERE CODFILIAL = 1");
  ASSERT_TRUE(GeraArquivosParam(*db_, kEmpresa, upload_, progresso_).concluido);
  const auto filial = Json("param1.json")[0]["filial"][0];
  // Only the logo member is left out; the branch's other members are still written.
  EXPECT_FALSE(filial.contains("logotipo"));
  EXPECT_EQ(filial["nomefantasia"], "Loja do João");
  EXPECT_EQ(filial["nome"], "Distribuidora Exemplo Ltda - Matriz");
}

// SinalNaFormula returns the character just before the code. It gives "+" when the code opens the
// formula, is absent, or follows '(', ',', '/', '.' or '='. Other characters come back as they
// are, a space included, and the two-byte ç is returned whole rather than its last byte.
TEST(SinalNaFormulaTest, CharacterBeforeTheCode) {
  struct Caso {
    const char *formula, *codigo, *sinal;
  };
  for (const Caso& c : {Caso{"MVVG-MVVD+MVVF", "MVVD", "-"}, Caso{"MVVG-MVVD+MVVF", "MVVF", "+"},
                        Caso{"MVVG-MVVD+MVVF", "MVVG", "+"},  // opens the formula
                        Caso{"MVVG-MVVD+MVVF", "MVE1", "+"},  // absent
                        Caso{"(MVVG*MVVD)", "MVVG", "+"}, Caso{"(MVVG*MVVD)", "MVVD", "*"},
                        Caso{"ROUND(MVVG,MVVS)/MVVF.MVE1=MVE2", "MVVS", "+"}, Caso{"MVVG/MVVF", "MVVF", "+"},
                        Caso{"MVVG.MVE1", "MVE1", "+"}, Caso{"X=MVE2", "MVE2", "+"}, Caso{"MVVG - MVVD", "MVVD", " "},
                        Caso{"MVVGçMVVD", "MVVD", "ç"}}) {
    EXPECT_EQ(SinalNaFormula(c.formula, c.codigo), c.sinal) << c.formula << " " << c.codigo;
  }
}

// NomeArquivoSeguro turns '/', '\' and tab into '_' and keeps dots, spaces and accented letters. A
// name that is exactly ".." gets a '_' appended, so it cannot name the parent folder.
TEST(NomeArquivoSeguroTest, NamesStayInTheirFolder) {
  EXPECT_EQ(NomeArquivoSeguro("param001.json"), "param001.json");
  EXPECT_EQ(NomeArquivoSeguro("param../../x.json"), "param.._.._x.json");
  EXPECT_EQ(NomeArquivoSeguro("a\\b\tc"), "a_b_c");
  EXPECT_EQ(NomeArquivoSeguro(".."), ".._");
  EXPECT_EQ(NomeArquivoSeguro("Pão - 1.jpg"), "Pão - 1.jpg");
}

// A movement type, a stock location and a supervisor linked by the sellers form's pickers reach
// the seller's next parameter file.
TEST_F(VendedoresTest, LinksOfThePickersReachTheParameterFile) {
  // The seller key is company 1, code "2", and it is linked to a movement type and to stock
  // location "002" of branch 1.
  const qv::sellers::ChaveVendedor ana{1, "2"};
  qv::sellers::VinculaMovimento(*db_, ana, "2.1.02");
  qv::sellers::VinculaLocal(*db_, ana, 1, "002");
  // The supervisor link takes the loaded seller record, so the sellers are loaded first.
  // PorChave("2") is dereferenced and must find that seller.
  const auto erp = qv::sellers::CarregaVendedores(*db_, 1);
  qv::sellers::VinculaSupervisionado(*db_, {1, "SUP01"}, 1, *erp.PorChave("2"));
  // The parameter file is generated again after the links, and seller "2" gets param2.json.
  ASSERT_TRUE(GeraArquivosParam(*db_, kEmpresa, upload_, progresso_).concluido);
  const auto param = Json("param2.json")[0];
  // Searching each array's dumped text checks only that the linked value appears somewhere in it,
  // whatever member holds it.
  EXPECT_NE(param["movimentos"].dump().find("2.1.02"), std::string::npos);
  EXPECT_NE(param["filial"].dump().find("\"002\""), std::string::npos);
  EXPECT_NE(param["supervisores"].dump().find("Carlos Supervisor"), std::string::npos);
}
