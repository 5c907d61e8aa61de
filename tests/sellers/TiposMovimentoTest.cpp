// Movement types: the kinds, the sign of each value in the net-value formula, the popup lines.
#include "sellers/TiposMovimento.h"
#include "tests/sellers/VinculosFixture.h"

namespace s = qv::sellers;

namespace {

// Uses the VinculosTest fixture's db_ holding movement types of two companies.
class TiposMovimentoTest : public qv::testes::VinculosTest {};

}  // namespace

// The sign is the character just before the first occurrence of the code: "-" means Diminuir and
// "+" means Somar. A code at the very start, after "(", or absent gives NaoLocalizado. In
// "MVVB-MVVF+MVVF" the later "+" does not count. Case in the formula is ignored.
TEST(SinalLiquidoTest, SignInFrontOfTheFirstOccurrence) {
  struct Caso {
    const char* formula;
    const char* codigo;
    s::Sinal sinal;
  };
  using S = s::Sinal;
  for (const auto& c : std::vector<Caso>{{"MVVB-MVVD+MVVS", "MVVD", S::Diminuir},
                                         {"MVVB-MVVD+MVVS", "MVVS", S::Somar},
                                         {"MVVB-MVVD+MVVS", "MVVF", S::NaoLocalizado},
                                         {"MVVB-MVVD+MVVS", "MVVB", S::NaoLocalizado},  // at the very start
                                         {"", "MVVD", S::NaoLocalizado},
                                         {"mvvb-mvvd", "MVVD", S::Diminuir},
                                         {"MVVB+(MVVF)", "MVVF", S::NaoLocalizado},
                                         {"MVVB-MVVF+MVVF", "MVVF", S::Diminuir}}) {
    SCOPED_TRACE(std::string(c.formula) + " " + c.codigo);
    EXPECT_EQ(s::SinalNaFormula(c.formula, c.codigo), c.sinal);
  }
}

// IndiceTipo gives O as 0 and P as 3, and -1 for an unknown kind. ImagemTipo gives "" for an empty
// kind. The card label puts the code in brackets, then two spaces, then the description cut short.
TEST(TiposDocumentoTest, KindsPicturesAndCardLabel) {
  EXPECT_EQ(s::IndiceTipo("O"), 0);
  EXPECT_EQ(s::IndiceTipo("P"), 3);
  EXPECT_EQ(s::IndiceTipo("X"), -1);
  EXPECT_EQ(s::ImagemTipo("B"), "files/images/bonificacao.png");
  EXPECT_EQ(s::ImagemTipo(""), "");
  EXPECT_EQ(s::RotuloCartaoMovimento("2.2.05", "Bonificação de Mercadorias para Cliente Novos"),
            "[2.2.05]  Bonificação de Mercadorias para Client");
}

// Movement type 2.2.05 of company 1 yields eight info lines. Only Desconto is editable, and each
// sign comes from SinalNaFormula, with a hint text to match.
TEST_F(TiposMovimentoTest, InfoLinesAndTheirHtml) {
  const auto linhas = s::LinhasInfoMovimento(*db_, 1, "2.2.05");
  ASSERT_EQ(linhas.size(), 8u);
  struct Esperado {
    const char* rotulo;
    bool editavel;
    s::Sinal sinal;
    const char* dica;
  };
  using S = s::Sinal;
  const std::vector<Esperado> esperado{
      {"Desconto", true, S::Diminuir, "Efeito sobre valor líquido: Diminuir"},
      {"Despesa", false, S::Somar, "Efeito sobre valor líquido: Somar"},
      {"Frete", false, S::NaoLocalizado, "Operador não localizado na fórmula."},
      {"Seguro", false, S::NaoLocalizado, "Operador não localizado na Fórmula."},
      {"<b>Taxa</b> & \"frete\"", false, S::NaoLocalizado, "Operador não localizado na Fórmula."},
      {"Valor Extra 2", false, S::NaoLocalizado, "Operador não localizado na Fórmula."},
      {"Valor Extra 3", false, S::NaoLocalizado, "Operador não localizado na Fórmula."},
      {"Valor Extra 4", false, S::NaoLocalizado, "Operador não localizado na Fórmula."}};
  for (size_t i = 0; i < esperado.size(); ++i) {
    SCOPED_TRACE(esperado[i].rotulo);
    EXPECT_EQ(linhas[i].rotulo, esperado[i].rotulo);
    EXPECT_EQ(linhas[i].editavel, esperado[i].editavel);
    EXPECT_EQ(linhas[i].sinal, esperado[i].sinal);
    EXPECT_EQ(linhas[i].dica, esperado[i].dica);
  }
  // The HTML escapes the labels, so "<b>Taxa</b>" appears only as text. The minus icon marks the
  // Diminuir line.
  const std::string html = s::HtmlInfoMovimento(linhas).html;
  EXPECT_EQ(html.find("<b>Taxa"), std::string::npos);
  EXPECT_NE(html.find("&lt;b&gt;Taxa&lt;/b&gt; &amp; "), std::string::npos);
  EXPECT_NE(html.find("fa fa-minus-square"), std::string::npos);

  // An unknown code, or a code that belongs to another company, gives no lines.
  EXPECT_TRUE(s::LinhasInfoMovimento(*db_, 1, "9.9.99").empty());
  EXPECT_TRUE(s::LinhasInfoMovimento(*db_, 2, "2.2.05").empty());  // another company's code
}
