// The chart texts and their points, and the desktop's charts and follow-up print.
#include <regex>

#include "monitoring/Graficos.h"
#include "monitoring/VisualizaReport.h"
#include "tests/report/PdfText.h"
#include "platform/text/Dates.h"
#include "tests/monitoring/MonitoringFixture.h"

namespace qv::testes {
namespace {

using monitoring::fPontoGrafico;
using monitoring::TGraficos;
using qv::db::Currency;

TEST(PontoGrafico, WritesShortestNumbersAndEscapedLabels) {
  struct Caso {
    std::string rotulo;
    int64_t valor;  // 1/10000
    std::string esperado;
  };
  const Caso casos[] = {
      {"Ana", 12345000, "{\r vendedor: \"Ana\",\r value: 1234.5\r}"},
      {"Zero", 0, "{\r vendedor: \"Zero\",\r value: 0\r}"},
      {"Perda", -123456, "{\r vendedor: \"Perda\",\r value: -12.3456\r}"},
      {"Milhão", 10000000000, "{\r vendedor: \"Milh\\u00e3o\",\r value: 1000000\r}"},
      {"A \"B\" \\ </script>", 10000, "{\r vendedor: \"A \\\"B\\\" \\\\ \\u003c/script>\",\r value: 1\r}"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.rotulo);
    EXPECT_EQ(fPontoGrafico(c.rotulo, Currency::fromRaw(c.valor)), c.esperado);
  }
}

class GraficosTest : public MonitoringTest {
 protected:
  void SetUp() override {
    MonitoringTest::SetUp();
    VendedoresApp();
    // Type 2.1.01 is linked as kind P for sellers 1 and 2, and 2.1.02 as kind O for seller 1 only.
    // A movement counts for a kind only when its CODTMV is linked under its own seller.
    Sql("INSERT INTO TMOBILETIPOMOV (CODEMPRESA, CODVEN, CODTMV, TIPOMOV, ORDEM) VALUES (1, '1', '2.1.01', 'P', 1)");
    Sql("INSERT INTO TMOBILETIPOMOV (CODEMPRESA, CODVEN, CODTMV, TIPOMOV, ORDEM) VALUES (1, '2', '2.1.01', 'P', 1)");
    Sql("INSERT INTO TMOBILETIPOMOV (CODEMPRESA, CODVEN, CODTMV, TIPOMOV, ORDEM) VALUES (1, '1', '2.1.02', 'O', 2)");
  }
  // Seller 1 sells 150 net of pre-sales on the day with a gross profit of 100; seller 2 sells at a loss.
  void Vendas() {
    // Worked totals for the 15th, Pedido's default date. Kind P for seller 1 is 100 + 50 = 150,
    // since orders 3 and 4 are dropped and order 5 is kind O. Gross profit is item total minus
    // quantity times VALORUNITARIO: 100 - 2*20 = 60 plus 50 - 1*10 = 40 gives 100.
    InserePedido({.idmov = 1, .codven = "1", .liquido = "100"});
    // InsereItem's last argument goes to VALORUNITARIO, the cost that the gross profit subtracts.
    InsereItem(1, 1, "2", "50", "100", "0", "20");
    InserePedido({.idmov = 2, .codven = "1", .liquido = "50"});
    InsereItem(2, 1, "1", "50", "50", "0", "10");
    InserePedido({.idmov = 3, .codven = "1", .liquido = "999", .status = "C"});        // cancelled
    InserePedido({.idmov = 4, .codven = "1", .liquido = "999", .idmovmobile = 0});     // not from the app
    InserePedido({.idmov = 5, .codven = "1", .liquido = "30", .codtmv = "2.1.02"});    // kind O
    InserePedido({.idmov = 6, .codven = "2", .liquido = "10"});                         // sold at a loss
    // Seller 2's item gives 10 - 1*25 = -15, the negative point that the loss tests rely on.
    InsereItem(6, 1, "1", "10", "10", "0", "25");
    InserePedido({.idmov = 7, .codven = "SUP01", .liquido = "5", .codtmv = "2.1.99"}); // no linked type
  }
  // Collects TGraficos::Pontos into a map by CODVEN. Comparisons then ignore point order, and a
  // seller without a point shows as a missing key rather than as zero.
  std::map<std::string, double> Pontos(const char* ini, const char* fim, const char* tipo) {
    std::map<std::string, double> pontos;
    for (const auto& p : TGraficos::Pontos(*Data(ini), *Data(fim), tipo)) pontos[p.codven] = p.valor.toDouble();
    return pontos;
  }
  // Turns an ISO text into a Date by scanning year, month and day; the tests pass only well-formed
  // dates, and the optional is always filled.
  static std::optional<qv::db::Date> Data(const char* iso) {
    int y, m, d;
    std::sscanf(iso, "%d-%d-%d", &y, &m, &d);
    return qv::db::Date{y, m, d};
  }
};

// Kind P on the 15th gives 150 and 10, as traced in Vendas. Kind O over March gives only order 5's
// 30. No type in SetUp is linked as B, so kind B gives no points. Kind L gives 100 and -15. A
// start after the end yields no points rather than an error.
TEST_F(GraficosTest, PointsTakeTheAppsLiveMovementsOfTheKindOrTheGrossProfit) {
  Vendas();
  struct Caso {
    const char* tipo;
    const char *ini, *fim;
    std::map<std::string, double> esperado;
  };
  const Caso casos[] = {
      {"P", "2024-03-15", "2024-03-15", {{"1", 150}, {"2", 10}}},
      {"O", "2024-03-01", "2024-03-31", {{"1", 30}}},
      {"B", "2024-03-15", "2024-03-15", {}},
      {"L", "2024-03-15", "2024-03-15", {{"1", 100}, {"2", -15}}},
      {"P", "2024-03-16", "2024-03-14", {}},  // reversed period
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.tipo) + " " + c.ini);
    EXPECT_EQ(Pontos(c.ini, c.fim, c.tipo), c.esperado);
  }
}

// The statements of one seller at a time, as each chart point was first defined.
TEST_F(GraficosTest, GroupedPointsEqualThePerSellerStatements) {
  Vendas();
  // Per-seller statement for a kind. The TMOBILETIPOMOV join keeps only movements whose type the
  // seller linked under :T, and the WHERE repeats the app-only, not-cancelled and period rules.
  const std::string liquidas =
      "SELECT V.NOME AS NOMEVEND, SUM(COALESCE(M.VALORLIQUIDO, 0)) AS VALORLIQUIDO FROM TMOV M "
      "LEFT OUTER JOIN TVENDEDOR V ON V.CODEMPRESA = M.CODEMPRESA AND V.CODVEN = M.CODVEN1 "
      "LEFT OUTER JOIN TMOBILETIPOMOV TM ON TM.CODEMPRESA = M.CODEMPRESA AND TM.CODVEN = M.CODVEN1 AND TM.TIPOMOV = :T "
      "WHERE M.CODEMPRESA = 1 AND M.CODTMV = TM.CODTMV AND M.CODVEN1 = :V AND M.STATUS <> 'C' "
      "AND COALESCE(M.IDMOVMOBILE,0) > 0 AND M.DATAEMISSAO BETWEEN :I AND :F GROUP BY 1";
  // Gross profit for one seller, with the kind fixed at P in the join; that is why the loop binds
  // no :T for L.
  const std::string lucro =
      "SELECT M.CODVEN1 AS CODVEN, VE.NOME AS NOMEVEND, SUM(COALESCE(MI.VALORTOTALITEM, 0)) - "
      "(SUM(COALESCE(MI.QUANTIDADE, 0) * COALESCE(MI.VALORUNITARIO, 0))) AS LUCROBRUTO FROM TMOV M "
      "LEFT OUTER JOIN TMOBILETIPOMOV TM ON TM.CODEMPRESA = M.CODEMPRESA AND TM.CODVEN = M.CODVEN1 AND TM.TIPOMOV = 'P' "
      "LEFT OUTER JOIN TMOVITENS MI ON MI.CODEMPRESA = M.CODEMPRESA AND MI.IDMOV = M.IDMOV "
      "LEFT OUTER JOIN TVENDEDOR VE ON VE.CODEMPRESA = M.CODEMPRESA AND VE.CODVEN = M.CODVEN1 "
      "WHERE M.CODEMPRESA = 1 AND M.CODTMV = TM.CODTMV AND M.CODVEN1 = :V AND M.STATUS <> 'C' "
      "AND COALESCE(M.IDMOVMOBILE,0) > 0 AND M.DATAEMISSAO BETWEEN :I AND :F GROUP BY 1,2";
  for (const char* tipo : {"P", "O", "L"}) {
    SCOPED_TRACE(tipo);
    std::map<std::string, double> porVendedor;
    // Runs the statement for every active seller of company 1. A seller whose statement returns no
    // row gets no entry, matching the sellers that Pontos leaves out.
    for (const auto& v : sm_->Conexao().query("SELECT CODVEN FROM TMOBILE WHERE CODEMPRESA = 1 AND ATIVO = 'T'")) {
      const bool l = std::string(tipo) == "L";
      qv::db::Params p{{"V", v[0].asString()}, {"I", "2024-03-01"}, {"F", "2024-03-31"}};
      if (!l) p.push_back({"T", tipo});
      const auto rows = sm_->Conexao().query(l ? lucro : liquidas, p);
      if (!rows.empty()) porVendedor[v[0].asString()] = rows[0][l ? "LUCROBRUTO" : "VALORLIQUIDO"].asDouble();
    }
    EXPECT_EQ(Pontos("2024-03-01", "2024-03-31", tipo), porVendedor);
  }
}

TEST_F(GraficosTest, EachModelHasItsContainerHeightAndOrderedPoints) {
  Vendas();
  // The quoted name checks that labels are cut before escaping: the 15 characters kept are counted
  // on the raw name.
  Sql("UPDATE TVENDEDOR SET NOME = 'Ana \"A\" Vendedora de Tudo' WHERE CODVEN = '2'");
  struct Caso {
    int modelo;
    const char* id;
    int altura;
    const char* rotulo2;  // the label of seller 2
  };
  // Each model must use its own container id and height, load the animated theme, end with its div
  // and list seller 1's point (value 150) before seller 2's label. Models 1, 4 and 5 label with
  // the name cut to 15 characters, with "(code) " in front for 4 and 5. Models 2 and 3 use the
  // code alone.
  const Caso casos[] = {{1, "chartdiv1", 400, "\"Ana \\\"A\\\" Vendedo\""},
                        {2, "chartdiv2", 450, "\"2\""},
                        {3, "chartdivdin", 450, "\"2\""},
                        {4, "chartdivdin2", 400, "\"(2) Ana \\\"A\\\" Ven\""},
                        {5, "chartpizza2", 450, "\"(2) Ana \\\"A\\\" Ven\""}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.modelo);
    // Dates go in as dd/mm/yyyy, the form the desktop's date fields hold.
    const std::string html = TGraficos().fGraficoEstatico1(c.modelo, "15/03/2024", "15/03/2024", "P");
    EXPECT_NE(html.find("#" + std::string(c.id) + " {\n  width: 100%;\n  height: " + std::to_string(c.altura) + "px;"),
              std::string::npos);
    EXPECT_NE(html.find("am4core.useTheme(am4themes_animated)"), std::string::npos);
    EXPECT_TRUE(html.ends_with("<div id=\"" + std::string(c.id) + "\"></div>\n"));
    const auto p1 = html.find("value: 150"), p2 = html.find("vendedor: " + std::string(c.rotulo2));
    EXPECT_NE(p2, std::string::npos);
    EXPECT_LT(p1, p2);  // in CODVEN order
  }
  // Model numbers outside 1 to 5 give an empty text instead of a chart.
  EXPECT_EQ(TGraficos().fGraficoEstatico1(6, "15/03/2024", "15/03/2024", "P"), "");
  EXPECT_EQ(TGraficos().fGraficoEstatico1(0, "15/03/2024", "15/03/2024", "P"), "");
  // A reversed period still builds the page, with an empty data array.
  const std::string vazio = TGraficos().fGraficoEstatico1(2, "16/03/2024", "14/03/2024", "P");
  EXPECT_NE(vazio.find("chart.data = [];"), std::string::npos);
}

// Gross profit with seller 2 at a loss: the bars start at the loss, the pies leave seller 2 out and
// say so under the chart.
TEST_F(GraficosTest, LossesStartTheValueAxisAndStayOutOfThePies) {
  Vendas();
  // These guards set up the cases below: on the 15th, seller 2 is the second point and is below
  // zero.
  const auto pontos = TGraficos::Pontos(*Data("2024-03-15"), *Data("2024-03-15"), "L");
  ASSERT_EQ(pontos.size(), 2u);
  ASSERT_LT(pontos[1].valor, Currency());
  struct Caso {
    int modelo;
    bool seller2;     // seller 2's point is in the data
    const char* eixo;  // the value axis's start; empty: none set
  };
  // Bar models 1 and 2 keep seller 2 and start the value axis at the lowest value, -15. Models 3
  // to 5 drop seller 2 and print the note instead.
  const Caso casos[] = {{1, true, "valueAxis.min = -15;"}, {2, true, "valueAxis.min = -15;"}, {3, false, ""},
                        {4, false, ""}, {5, false, ""}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.modelo);
    const std::string html = TGraficos().fGraficoEstatico1(c.modelo, "15/03/2024", "15/03/2024", "L");
    EXPECT_EQ(html.find("value: -15") != std::string::npos, c.seller2);
    if (*c.eixo) EXPECT_NE(html.find(c.eixo), std::string::npos);
    EXPECT_EQ(html.find("Fora do gráfico (valor zero ou negativo): ") != std::string::npos, !c.seller2);
    EXPECT_NE(html.find("chart.language.locale = am4lang_pt_BR;"), std::string::npos);
  }
  // With no loss (kind P), the bar axis starts at zero.
  EXPECT_NE(TGraficos().fGraficoEstatico1(1, "15/03/2024", "15/03/2024", "P").find("valueAxis.min = 0;"),
            std::string::npos);
}

// ------------------------------------------------------------------------------- desktop

class GraficosDesktopTest : public GraficosTest {
 protected:
  void SetUp() override {
    GraficosTest::SetUp();
    // Replaces the desktop's chart hook with a factory. Each call counts one generator and returns
    // a builder that logs "model start end kind". The builder throws a database error for model
    // falhaNo_ and otherwise returns a text naming the model and kind, so each frame shows which
    // request filled it.
    server::Aberturas().graficos = [this] {
      ++geradores_;
      return [this](int modelo, const std::string& ini, const std::string& fim, const std::string& tipo) {
        pedidos_.push_back(std::to_string(modelo) + " " + ini + " " + fim + " " + tipo);
        if (falhaNo_ == modelo) throw qv::db::Error("falhou");
        return "grafico " + std::to_string(modelo) + " " + tipo;
      };
    };
  }
  // Requests in order, one text per builder call.
  std::vector<std::string> pedidos_;
  // The default 0 matches none of the models these tests see requested.
  int falhaNo_ = 0;
  int geradores_ = 0;  // one per recalculation
};

// Today in dd/mm/yyyy, the form the first drawing's requests carry.
std::string Hoje() { return qv::text::FormatDateBR(qv::text::LocalNow().date); }

TEST_F(GraficosDesktopTest, RecalculationFillsTheFramesOfTheChosenKind) {
  auto d = Desktop();
  auto& desk = D(*d);
  // The first charts, drawn while the desktop is shown, cover today.
  ASSERT_FALSE(pedidos_.empty());
  // The kind is P, the default of cbTipoMov.
  EXPECT_EQ(pedidos_.front(), "1 " + Hoje() + " " + Hoje() + " P");
  d->Type("TPrincDesktop", "edtDataIni", "01/03/2024");
  d->Type("TPrincDesktop", "edtDataFim", "31/03/2024");
  // Item 0 of cbTipoMov is sent as kind O.
  d->Choose("TPrincDesktop", "cbTipoMov", 0);
  pedidos_.clear();
  geradores_ = 0;
  // One recalculation asks the hook once for a builder and then builds models 1, 2, 3 and 5 in
  // order. Model 4 is never requested. Frames 2, 3, 4 and 6 take those charts.
  d->Click("TPrincDesktop", "btnRecalcularGraf");
  EXPECT_EQ(geradores_, 1);
  EXPECT_EQ(pedidos_, (std::vector<std::string>{"1 01/03/2024 31/03/2024 O", "2 01/03/2024 31/03/2024 O",
                                                "3 01/03/2024 31/03/2024 O", "5 01/03/2024 31/03/2024 O"}));
  EXPECT_EQ(desk.UniHTMLFrame2.Html(), "grafico 1 O");
  EXPECT_EQ(desk.UniHTMLFrame3.Html(), "grafico 2 O");
  EXPECT_EQ(desk.UniHTMLFrame4.Html(), "grafico 3 O");
  EXPECT_EQ(desk.UniHTMLFrame6.Html(), "grafico 5 O");

  // Item 0 of cbTipoGraf switches to gross profit: the kind box hides, page 0 is shown, and the
  // next recalculation sends kind L for models 1, 2 and 5 only.
  d->Choose("TPrincDesktop", "cbTipoGraf", 0);
  d->Fire("TPrincDesktop", "cbTipoGraf", "change", {{"index", 0}});
  EXPECT_FALSE(desk.cbTipoMov.Visible());
  EXPECT_EQ(desk.pgGraficos.ActivePageIndex(), 0);
  pedidos_.clear();
  d->Click("TPrincDesktop", "btnRecalcularGraf");
  EXPECT_EQ(pedidos_.size(), 3u);
  EXPECT_EQ(desk.UniHTMLFrame2.Html(), "grafico 1 L");
  EXPECT_EQ(desk.UniHTMLFrame3.Html(), "grafico 2 L");
  EXPECT_EQ(desk.UniHTMLFrame4.Html(), "grafico 3 O");  // the dynamic page keeps its chart
  EXPECT_EQ(desk.UniHTMLFrame6.Html(), "grafico 5 L");
  // Under gross profit, UniButton2 refuses the dynamic page with a message and stays on page 0.
  d->Click("TPrincDesktop", "UniButton2");
  EXPECT_EQ(d->Messages().back()["text"], "Não é possivel visualizar estes dados com a opção Lucro Bruto.");
  EXPECT_EQ(desk.pgGraficos.ActivePageIndex(), 0);

  // Back on item 1, the kind box reappears still holding Orçamento, and UniButton2 and UniButton3
  // move between pages 1 and 0.
  d->Choose("TPrincDesktop", "cbTipoGraf", 1);
  d->Fire("TPrincDesktop", "cbTipoGraf", "change", {{"index", 1}});
  EXPECT_TRUE(desk.cbTipoMov.Visible());
  EXPECT_EQ(desk.cbTipoMov.Text(), "Orçamento");
  d->Click("TPrincDesktop", "UniButton2");
  EXPECT_EQ(desk.pgGraficos.ActivePageIndex(), 1);
  d->Click("TPrincDesktop", "UniButton3");
  EXPECT_EQ(desk.pgGraficos.ActivePageIndex(), 0);
}

// A builder that throws at model 3 raises no error. Models 1 and 2 already took kind B, while
// frames 4 and 6 keep the P charts of the first drawing. So building stops at the failure, and
// model 5 is not redrawn.
TEST_F(GraficosDesktopTest, AFailingBuilderKeepsTheFramesAlreadyDrawn) {
  auto d = Desktop();
  auto& desk = D(*d);
  // Item 1 of cbTipoMov is kind B.
  d->Choose("TPrincDesktop", "cbTipoMov", 1);
  falhaNo_ = 3;
  d->Click("TPrincDesktop", "btnRecalcularGraf");
  EXPECT_TRUE(d->Errors().empty());
  EXPECT_EQ(desk.UniHTMLFrame2.Html(), "grafico 1 B");
  EXPECT_EQ(desk.UniHTMLFrame3.Html(), "grafico 2 B");
  EXPECT_EQ(desk.UniHTMLFrame4.Html(), "grafico 3 P");  // from the first drawing
  EXPECT_EQ(desk.UniHTMLFrame6.Html(), "grafico 5 P");
}

TEST_F(GraficosDesktopTest, FollowUpPrintTakesTheDaySearchsSellerByCode) {
  // Orders of sellers 1 and 2 on the 15th. Seller 1's positive latitude checks that a point north
  // of the equator still counts as located, and its number N1 comes from InserePedido's default
  // NUMEROMOV.
  InserePedido({.idmov = 1, .codven = "1", .latitude = 2.8, .liquido = "10"});
  InserePedido({.idmov = 2, .codven = "2", .latitude = -15, .liquido = "20"});
  auto d = Desktop();
  auto& desk = D(*d);
  d->Click("TPrincDesktop", "btnFollowUp");  // the follow-up panel holds the print button
  d->Type("TPrincDesktop", "edtDataMov", "15/03/2024");
  // Item 0 is the first seller in the box; the print must hold only that seller's order.
  ASSERT_EQ(desk.cbVendMapa.Item(0), "João Da Silva");
  d->Choose("TPrincDesktop", "cbVendMapa", 0);
  d->Click("TPrincDesktop", "UniButton1");
  ASSERT_TRUE(d->OnPage("TfrmVisualizaReport"));
  EXPECT_TRUE(d->Dialogs().empty());
  // Reads the text back from the PDF file that the report view exported.
  const std::string texto = qv::testing::PdfText(d->Get<monitoring::TfrmVisualizaReport>().frxPDFExport1.FileName);
  EXPECT_NE(texto.find("N1"), std::string::npos);  // north of the equator, still located
  EXPECT_EQ(texto.find("N2"), std::string::npos);  // another seller's
  d->Click("TfrmVisualizaReport", "btnFechar");

  // A day with no order ends in a dialog quoting the date instead of opening the report.
  d->Type("TPrincDesktop", "edtDataMov", "16/03/2024");
  d->Click("TPrincDesktop", "UniButton1");
  ASSERT_EQ(d->Dialogs().size(), 1u);
  EXPECT_EQ(d->Dialogs().back()["text"], "Não existem vendas no período \"16/03/2024\"");
}

}  // namespace
}  // namespace qv::testes
