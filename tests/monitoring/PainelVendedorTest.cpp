// The seller panel: the movement list and its filters, the information bar, the
// pre-registration list, the tabs and the hand-over to the order view.
#include <gtest/gtest.h>

#include <algorithm>

#include "server/AberturasDesktop.h"

#include "tests/monitoring/PainelFixture.h"

namespace qv::testes {
namespace {

using Ids = std::vector<std::string>;

class PainelVendedorTest : public PainelTest {};

// One movement-list search: the kind, the search text, day offsets for the period fields and the
// expected IDMOV keys in grid order.
struct CasoMovimentos {
  const char* nome;
  int tipo;  // item of cbTipoMov: 0 Orçamento, 1 Bonificação, 2 Devolução, 3 Pré-Venda
  const char* pesquisa;
  int inicio, fim;  // days from today
  Ids esperados;
};

// App records only (IDMOVMOBILE > 0), the seller's own, of linked types of the kind, in the
// period, by IDMOV; the search text is bound and never breaks the statement.
TEST_F(PainelVendedorTest, MovementListFollowsKindSearchAndPeriod) {
  auto d = Painel();
  EXPECT_EQ(Chaves(P(*d).UniDBGrid1), (Ids{"2001", "2002", "2008"}));  // today's pre-sales on opening
  // "abc" finds 2002 by its number ABC and 2008 by trade name, but "AB" finds only 2008. So the
  // number must match whole, while the trade name matches a part, both ignoring case. The
  // injection text finds nothing and raises no message. Blanks act as no search. Offsets -1 to 0
  // add yesterday's 2006.
  const std::vector<CasoMovimentos> casos = {
      {"pre-sales", 3, "", 0, 0, {"2001", "2002", "2008"}},
      {"budgets", 0, "", 0, 0, {"2005"}},
      {"bonus", 1, "", 0, 0, {"2009"}},
      {"returns", 2, "", 0, 0, {}},
      {"number or trade name", 3, "abc", 0, 0, {"2002", "2008"}},
      {"trade name only", 3, "AB", 0, 0, {"2008"}},
      {"customer code", 3, "c00004", 0, 0, {"2008"}},
      {"movement id", 3, "2001", 0, 0, {"2001"}},
      {"injection", 3, "' OR 1=1 --", 0, 0, {}},
      {"blanks", 3, "   ", 0, 0, {"2001", "2002", "2008"}},
      {"yesterday alone", 3, "", -1, -1, {"2006"}},
      {"two days", 3, "", -1, 0, {"2001", "2002", "2006", "2008"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    d->ClearCommands();
    d->Type(kPainel, "edtDataIniVen", Dia(c.inicio));
    d->Type(kPainel, "edtDataFimVen", Dia(c.fim));
    d->Choose(kPainel, "cbTipoMov", c.tipo);
    d->Type(kPainel, "edtPesqMov", c.pesquisa);
    d->PressEnter(kPainel, "edtPesqMov");
    EXPECT_EQ(Chaves(P(*d).UniDBGrid1), c.esperados);
    EXPECT_TRUE(d->Messages().empty());
    // The information bar shows only while the grid has rows.
    EXPECT_EQ(P(*d).UniContainerPanel6.Visible(), !c.esperados.empty());
  }
}

TEST_F(PainelVendedorTest, EndBeforeStartIsRefusedAndTheGridKeepsItsRows) {
  auto d = Painel();
  d->Type(kPainel, "edtDataIniVen", Dia(0));
  d->Type(kPainel, "edtDataFimVen", Dia(-1));
  // The edit's button 0 runs the same search as Enter. With the end before the start, it shows one
  // message and leaves the grid on the opening rows.
  d->Fire(kPainel, "edtPesqMov", "trigger", {{"button", 0}});
  ASSERT_EQ(d->Messages().size(), 1u);
  EXPECT_EQ(d->Messages()[0]["text"], "Data Inicial não pode ser maior que a data final.");
  EXPECT_EQ(Chaves(P(*d).UniDBGrid1), (Ids{"2001", "2002", "2008"}));
}

TEST_F(PainelVendedorTest, InformationBarFollowsTheCurrentRow) {
  auto d = Painel();
  auto& p = P(*d);
  EXPECT_TRUE(p.UniContainerPanel6.Visible());
  // On opening, the bar shows the first row, with the net value in Brazilian format; clicking row
  // 1 moves it to 2002.
  EXPECT_EQ(p.lblInfoNmrMov.Caption(), "000101");
  EXPECT_EQ(p.lblInfoDataEmissao.Caption(), Dia());
  EXPECT_EQ(p.lblInfoValorLiq.Caption(), "1.234,50");
  EXPECT_EQ(d->Shown(kPainel, "UniDBGrid1", "rows")[0][1], "000101");
  d->Fire(kPainel, "UniDBGrid1", "click", {{"row", 1}});
  EXPECT_EQ(p.lblInfoNmrMov.Caption(), "ABC");
  EXPECT_EQ(p.lblInfoValorLiq.Caption(), "312,50");
  EXPECT_EQ(p.IdMovAtual(), 2002);
  // A search with no match hides the bar, and the grid shows its empty text.
  d->Type(kPainel, "edtPesqMov", "nada assim");
  d->PressEnter(kPainel, "edtPesqMov");
  EXPECT_FALSE(p.UniContainerPanel6.Visible());
  EXPECT_EQ(d->Shown(kPainel, "UniDBGrid1", "emptyText"), "Nenhum registro no período...");
}

struct CasoPreCadastro {
  int status;  // 0 Aprovados, 1 Reprovados, 2 Pendentes, 3 Todos
  const char* pesquisa;
  Ids esperados;
};

// Every seller's pre-registrations of the period, never the ERP's own customers (IDPRECLI 0).
TEST_F(PainelVendedorTest, PreRegistrationsOfEverySellerByStatusAndSearch) {
  auto d = Painel();
  // UniButton1 opens the pre-registration tab, which starts with every status of the period.
  d->Click(kPainel, "UniButton1");
  EXPECT_EQ(P(*d).UniLabel41.Caption(), "Pré-Cadastro");
  EXPECT_EQ(Chaves(P(*d).UniDBGrid2), (Ids{"C00011", "C00012", "C00021"}));
  for (const auto& c : std::vector<CasoPreCadastro>{{0, "", {"C00012"}},
                                                    {1, "", {"C00021"}},
                                                    {2, "", {"C00011"}},
                                                    {3, "MT", {"C00011", "C00012"}},
                                                    {3, "21", {"C00021"}},
                                                    {3, "pão", {"C00011"}},
                                                    {3, "'", {}}}) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.pesquisa);
    d->Choose(kPainel, "cbTipoPreCad", c.status);
    d->Type(kPainel, "edtPesqPreCad", c.pesquisa);
    d->PressEnter(kPainel, "edtPesqPreCad");
    // Keys are sorted, so only the set of rows is checked, not the grid order. The lone quote
    // returns no row.
    auto chaves = Chaves(P(*d).UniDBGrid2);
    std::sort(chaves.begin(), chaves.end());
    EXPECT_EQ(chaves, c.esperados);
  }
}

TEST_F(PainelVendedorTest, PreRegistrationTabIsNotQueriedAgainOnReentry) {
  auto d = Painel();
  d->Click(kPainel, "UniButton1");
  ASSERT_EQ(P(*d).UniDBGrid2.RowCount(), 3);
  // A new pending pre-registration is added after the tab was loaded. Leaving with UniButton10 and
  // coming back keeps the three loaded rows; only Enter in the search box queries again.
  Sql("INSERT INTO FCFO (CODEMPRESA, CODCFO, NOME, NOMEFANTASIA, IDPRECLI, STATUSPRECADASTRO, DATACRIACAO) "
      "VALUES (1, 'C00031', 'Nova', 'Nova', 31, 'P', CURRENT_TIMESTAMP)");
  d->Click(kPainel, "UniButton10");
  EXPECT_EQ(P(*d).UniLabel41.Caption(), "Movimentos");
  d->Click(kPainel, "UniButton1");
  EXPECT_EQ(P(*d).UniDBGrid2.RowCount(), 3);
  d->PressEnter(kPainel, "edtPesqPreCad");
  EXPECT_EQ(P(*d).UniDBGrid2.RowCount(), 4);
}

TEST_F(PainelVendedorTest, SideButtonsSelectTabsAndTheSellerLabelRevealsTheInformationTab) {
  auto d = Painel("2", "Ana <b>Vendas</b>");
  auto& p = P(*d);
  // The caption keeps the name's markup as plain text, and the hint holds the code alone.
  EXPECT_EQ(p.lblVendedor.Caption(), "[2] Ana <b>Vendas</b>");
  EXPECT_EQ(p.lblVendedor.Hint(), "2");
  // UniButton5 starts hidden, and a click fired at it anyway leaves the panel on page 0.
  EXPECT_FALSE(p.UniButton5.Visible());
  d->Fire(kPainel, "UniButton5", "click");  // hidden: refused
  EXPECT_EQ(p.pgPrincipal.ActivePageIndex(), 0);
  // Double-clicking the seller label toggles UniButton5; the second double-click hides it again.
  d->Fire(kPainel, "lblVendedor", "dblclick");
  EXPECT_TRUE(p.UniButton5.Visible());
  const struct {
    const char* botao;
    int aba;
    const char* titulo;
  } botoes[] = {{"UniButton2", 2, "Flex"}, {"UniButton3", 3, "Check-In / Check-Out"},
                {"UniButton5", 4, "Info. Vendedor"}, {"UniButton10", 0, "Movimentos"}};
  for (const auto& b : botoes) {
    SCOPED_TRACE(b.botao);
    d->Click(kPainel, b.botao);
    EXPECT_EQ(p.pgPrincipal.ActivePageIndex(), b.aba);
    EXPECT_EQ(p.UniLabel41.Caption(), b.titulo);
  }
  d->Fire(kPainel, "lblVendedor", "dblclick");
  EXPECT_FALSE(p.UniButton5.Visible());
  // UniButton4 closes the panel.
  d->Click(kPainel, "UniButton4");
  EXPECT_FALSE(d->OnPage(kPainel));
}

TEST_F(PainelVendedorTest, DoubleClickOpensTheOrderViewOfThatRowOnly) {
  auto d = Painel();
  // The grid has no row 7, so this double-click opens nothing.
  d->Fire(kPainel, "UniDBGrid1", "dblclick", {{"row", 7}});  // never handed out
  EXPECT_FALSE(d->OnPage("TfrmVisualizaPedido"));
  d->Fire(kPainel, "UniDBGrid1", "dblclick", {{"row", 1}});
  ASSERT_TRUE(d->OnPage("TfrmVisualizaPedido"));
  EXPECT_EQ(V(*d).lblNmrVenda.Caption(), "ABC");
  EXPECT_EQ(V(*d).IdMov(), 2002);
}

TEST_F(PainelVendedorTest, PreRegistrationDoubleClickHandsTheCustomerRowOver) {
  std::vector<std::string> abertos;
  // Replaces the pre-registration opener with a recorder of each handed-over row's CODCFO, which
  // must equal the grid's key for that row.
  server::Aberturas().preCadastro = [&](qv::ui::Session&, const db::Row& r) { abertos.push_back(r["CODCFO"].asString()); };
  auto d = Painel();
  d->Click(kPainel, "UniButton1");
  d->Fire(kPainel, "UniDBGrid2", "dblclick", {{"row", 1}});
  EXPECT_EQ(abertos, (std::vector<std::string>{P(*d).UniDBGrid2.Key(1)}));
}

}  // namespace
}  // namespace qv::testes
