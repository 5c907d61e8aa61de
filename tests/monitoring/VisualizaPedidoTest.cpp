// The order view: the fill of its labels, extras, flex pair and item rows, the narrow fill of the
// flex sales, its size and its closing.
#include <gtest/gtest.h>

#include "platform/text/Utf8.h"
#include "server/AberturasDesktop.h"
#include "monitoring/VisualizaReport.h"
#include "tests/monitoring/PainelFixture.h"

namespace qv::testes {
namespace {

// kView is the page name the driver reports while the order view is open, and it is passed to
// OnPage, Click and Shown.
constexpr const char* kView = "TfrmVisualizaPedido";

class VisualizaPedidoTest : public PainelTest {
 protected:
  // The view opened as the desktop opens it.
  std::unique_ptr<qv::ui::TestDriver> Abre(int64_t idmov) {
    // Each call opens a new session and runs the desktop's order opener in it. The driver is
    // returned whether or not the view opened, so callers check OnPage themselves; the
    // unknown-movement test relies on that.
    auto d = NovaSessao();
    d->Run([&](qv::ui::Session& s) { server::Aberturas().pedido(s, idmov); });
    return d;
  }
  static std::string Legenda(qv::ui::TestDriver& d, const std::string& nome) {
    // Any control that is missing, or is not a Label, gives "(ausente)". The item-row loop
    // compares against that text to prove there is no row past the last item.
    auto* c = dynamic_cast<qv::ui::Label*>(V(d).FindControl(nome));
    return c ? c->Caption() : "(ausente)";
  }
};

// One expected fill per movement. A null extra1 or extra2 means that label is hidden. flex must
// never be null: an empty string means the flex pair is hidden, and the test dereferences it.
struct CasoView {
  int64_t idmov;
  std::string cliente;
  const char* endereco;
  const char* vendedor;
  const char* flex;     // empty: the flex pair hidden
  bool extras;          // the extras bar shown
  const char* extra1;   // lblDescExtra1 when shown
  const char* extra2;
  bool mesmaData;       // the same date on both sides
  std::vector<std::string> itens;  // lbl_n in order
};

TEST_F(VisualizaPedidoTest, FillFromTheMovementItsLogTypeAndItems) {
  // The name is longer than 50 characters. Case 2009 expects the client caption to be exactly what
  // text::FirstChars(razao, 50) gives.
  const std::string razao = "Razão Social Muito Comprida Para Caber Inteira Na Visualização Ltda";
  // In case 2001 the second item row ends in "..." and keeps its whole name in its hint, which the
  // next test checks. Case 2010 has no items, and its seller caption keeps the markup as plain
  // text.
  const std::vector<CasoView> casos = {
      {2001, "Bom Preço", "Avenida Getúlio Vargas, 1000 - Centro No", "(1) João da Silva", "3,50", true,
       "Taxa de entrega: ", nullptr, false,
       {"(0001) - Refrigerante Cola 2L", "(0002) - Água Mineral Sem Gás Garrafa Pet Retornável Embalagem ..."}},
      {2002, "Zé da Esquina", "Av. Central,Centro", "(1) João da Silva", "", true, "Frete Especial: ",
       "VALOR EXTRA 2: ", true, {"(0001) - Refrigerante Cola 2L"}},
      {2009, text::FirstChars(razao, 50), "ENDEREÇO NÃO PREENCHIDO", "(1) João da Silva", "", false, nullptr,
       nullptr, true,
       {"(P57) - Produto Teste Com Nome De Cinquenta E Sete Caracteres ABC",
        "(P58) - Produto Teste Com Nome De Cinquenta E Oito Caracteres ..."}},
      {2010, "Bom Preço", "Rua A,Vila Nova", "(2) Ana <b>Vendas</b", "", true, "Taxa de entrega: ", nullptr, true, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.idmov);
    auto d = Abre(c.idmov);
    ASSERT_TRUE(d->OnPage(kView));
    auto& v = V(*d);
    EXPECT_EQ(v.lblNomeCliente.Caption(), c.cliente);
    EXPECT_EQ(v.lblEndereco.Caption(), c.endereco);
    EXPECT_EQ(v.lblVendedor.Caption(), c.vendedor);
    // *c.flex != 0 tests for an empty string, so an empty flex must leave both flex labels hidden.
    EXPECT_EQ(v.lblFlex.Visible(), *c.flex != 0);
    EXPECT_EQ(v.lblFlexValor.Visible(), *c.flex != 0);
    if (*c.flex) EXPECT_EQ(v.lblFlexValor.Caption(), c.flex);
    EXPECT_EQ(v.UniContainerPanel10.Visible(), c.extras);
    EXPECT_EQ(v.lblDescExtra1.Visible(), c.extra1 != nullptr);
    if (c.extra1) EXPECT_EQ(v.lblDescExtra1.Caption(), c.extra1);
    EXPECT_EQ(v.lblDescExtra2.Visible(), c.extra2 != nullptr);
    if (c.extra2) EXPECT_EQ(v.lblDescExtra2.Caption(), c.extra2);
    // The caption holds the emission side and the sending side, joined by the five-character
    // separator "  /  ". substr(barra + 5) skips that separator before the two halves are
    // compared.
    const std::string datas = v.lblDataEmissaoEnvio.Caption();
    const auto barra = datas.find("  /  ");
    ASSERT_NE(barra, std::string::npos);
    EXPECT_EQ(datas.substr(0, barra) == datas.substr(barra + 5), c.mesmaData) << datas;
    // The loop runs one past the item count, so the row after the last must be absent. With two
    // items it checks lbl_1, lbl_2 and then lbl_3 as "(ausente)"; with no items it checks only
    // that lbl_1 is absent.
    for (std::size_t n = 1; n <= c.itens.size() + 1; ++n) {
      const std::string nome = "lbl_" + std::to_string(n);
      EXPECT_EQ(Legenda(*d, nome), n <= c.itens.size() ? c.itens[n - 1] : "(ausente)") << nome;
    }
  }
}

TEST_F(VisualizaPedidoTest, AmountsDatesAndTheWholeNameOfACutItem) {
  auto d = Abre(2001);
  auto& v = V(*d);
  EXPECT_EQ(v.lblNmrVenda.Caption(), "000101");
  // Amounts use "." for thousands and "," for decimals. The item columns below show four decimals
  // in lbl3_1 and lbl7_1 and two in lbl5_1.
  EXPECT_EQ(v.lblTotLiq.Caption(), "1.234,50");
  EXPECT_EQ(v.lblTotBruto.Caption(), "1.250,00");
  EXPECT_EQ(v.lblDesc.Caption(), "15,50");
  EXPECT_EQ(v.lblVlrExtra1.Caption(), "7,50");
  // Both sides are today's date from Dia(), and only the sending side carries a time.
  EXPECT_EQ(v.lblDataEmissaoEnvio.Caption(), Dia() + "  /  " + Dia() + " 08:21:00");
  EXPECT_EQ(Legenda(*d, "lbl3_1"), "1,1300");
  EXPECT_EQ(Legenda(*d, "lbl5_1"), "1.000,00");
  EXPECT_EQ(Legenda(*d, "lbl7_1"), "1.130,0000");
  EXPECT_EQ(v.FindControl("lbl_2")->Hint(), "Água Mineral Sem Gás Garrafa Pet Retornável Embalagem Econômica 20 Litros");
  EXPECT_EQ(v.FindControl("lbl_1")->Hint(), "");
  d->Click(kView, "UniButton2");  // "Imprimir Venda": the order's PDF in the print viewer
  // If the report page does not open, the driver's errors are dumped as JSON into the failure
  // message.
  ASSERT_TRUE(d->OnPage("TfrmVisualizaReport")) << qv::ui::Json(d->Errors()).dump();
  EXPECT_TRUE(std::filesystem::exists(d->Get<monitoring::TfrmVisualizaReport>().frxPDFExport1.FileName));
}

// The window's height travels with the browser's events, as the double-click in the panel.
TEST_F(VisualizaPedidoTest, HeightFollowsTheBrowserWindow) {
  struct Caso { int janela, altura, itens; };
  // Window heights 900 and 800 give a view height of 610 and an items area of 325. Heights 768 and
  // 0 give 530 and 245. In each case the items area is 285 less than the view height (610 - 325 =
  // 285, 530 - 245 = 285).
  for (const auto& c : std::vector<Caso>{{900, 610, 325}, {800, 610, 325}, {768, 530, 245}, {0, 530, 245}}) {
    SCOPED_TRACE(c.janela);
    auto d = Painel();
    d->SetViewportHeight(c.janela);
    // A double-click on grid row 1 opens the view the way the panel does, so the height comes from
    // the viewport that was set.
    d->Fire(kPainel, "UniDBGrid1", "dblclick", {{"row", 1}});
    EXPECT_EQ(V(*d).Height(), c.altura);
    EXPECT_EQ(d->Shown(kView, "sbProdutos", "height"), c.itens);
  }
}

TEST_F(VisualizaPedidoTest, UnknownMovementShowsNothingAndClosingStartsAfresh) {
  auto d = Abre(999999);
  // An unknown movement leaves no page open and posts no message.
  EXPECT_FALSE(d->OnPage(kView));
  EXPECT_TRUE(d->Messages().empty());
  d->Run([](qv::ui::Session& s) { server::Aberturas().pedido(s, 2001); });
  ASSERT_TRUE(d->OnPage(kView));
  // UniButton1 closes the view. Reopening it with 2009 must then show 2009's hidden flex and only
  // its two rows, not anything left over from 2001.
  d->Click(kView, "UniButton1");
  EXPECT_FALSE(d->OnPage(kView));
  d->Run([](qv::ui::Session& s) { server::Aberturas().pedido(s, 2009); });
  EXPECT_FALSE(V(*d).lblFlex.Visible());
  EXPECT_EQ(V(*d).FindControl("lbl_3"), nullptr);
}

// The panel's double-click on an order whose items cannot be read: the error display says so,
// and no half-filled view is left open.
TEST_F(VisualizaPedidoTest, AFailingFillReachesTheErrorDisplay) {
  auto d = Painel();
  // Dropping a column that the item fill reads makes that fill fail partway through.
  Sql("ALTER TABLE TMOVITENS DROP VALORCONSUMOFLEX");
  d->Fire(kPainel, "UniDBGrid1", "dblclick", {{"row", 1}});
  EXPECT_FALSE(d->OnPage(kView));
  // The failure is reported exactly once, with text that is not empty.
  ASSERT_EQ(d->Errors().size(), 1u);
  EXPECT_NE(d->Errors()[0]["text"].get<std::string>(), "");
}

TEST_F(VisualizaPedidoTest, NarrowFillForTheFlexSales) {
  auto d = NovaSessao();
  // naoAchou starts as true, so the later EXPECT_FALSE passes only if the call really returned
  // false.
  bool achou = false, naoAchou = true;
  d->Run([&](qv::ui::Session& s) {
    auto& v = s.Get<monitoring::TfrmVisualizaPedido>();
    achou = v.pVisualizaPedido("2001");
    // The id is taken as text. "20x1" is not a number, so the lookup reports that it found
    // nothing.
    naoAchou = v.pVisualizaPedido("20x1");
  });
  EXPECT_TRUE(achou);
  EXPECT_FALSE(naoAchou);
  auto& v = V(*d);
  EXPECT_EQ(v.lblNmrVenda.Caption(), "000101");
  // The narrow fill sets the sale number and the flex value, but leaves the date caption empty and
  // the extras hidden. It never shows the view as a page.
  EXPECT_EQ(v.lblDataEmissaoEnvio.Caption(), "");  // left as designed
  EXPECT_FALSE(v.lblDescExtra1.Visible());
  EXPECT_EQ(v.lblFlexValor.Caption(), "3,50");
  EXPECT_FALSE(d->OnPage(kView));
}

}  // namespace
}  // namespace qv::testes
