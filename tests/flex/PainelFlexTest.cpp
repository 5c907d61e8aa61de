#include <gtest/gtest.h>

#include "monitoring/PainelVendedor.h"
#include "monitoring/VisualizaPedido.h"
#include "server/AberturasDesktop.h"
#include "server/ConfigNuvem.h"
#include "server/PrincipalDesktop.h"
#include "tests/flex/FlexFixture.h"

namespace qv::testes {
namespace {

using cloud::Map;
using cloud::Value;

constexpr const char* kPainel = "TfrmPainelVendedor";

// The seller panel opened from the desktop's seller card, with the desktop signed in to the stand-in.
class PainelFlexTest : public FlexTest {
 protected:
  void SetUp() override {
    FlexTest::SetUp();
    monitoring::RegistraMonitoramento(sm_->Aplicacao());
    server::DefineConfiguracaoNuvem(nuvem_);
    // IDMOVMOBILE 57 matches sale "57" below, so that sale has an ERP movement; sale "99" has
    // none.
    Sql("INSERT INTO TMOV (CODEMPRESA, IDMOV, CODVEN1, IDMOVMOBILE, DATAEMISSAO, VALORLIQUIDO) "
        "VALUES (1, 5001, '1', 57, CURRENT_DATE, 120.5)");
    Grava(Conta(1), {{"saldo", 10.0}});
    Grava(Conta(2), {{"saldo", 1234.5}, {"suprimento", 1234.5}, {"saldoconsumo", -12.5}});
    for (int n = 1; n <= 25; ++n) {
      Grava(Lancamento(2, std::to_string(n)), {{"valor", n == 1 ? 1234.5 - 24 : 1.0},
                                              {"descricao", n == 25 ? "<b>Ajuste</b>" : "Suprimento (+)"}});
    }
    // The item's flex of -12.5 matches the account's `saldoconsumo`, which the panel shows as
    // "12,50" used.
    Grava(Venda(2, "57"), {{"valorliquido", 120.5}, {"itens", cloud::Array{Map{{"codprd", "0001"}, {"f", -12.5}}}}});
    Grava(Venda(2, "99"), {{"valorliquido", 10.0}});
  }
  void TearDown() override {
    // Resets the desktop's openings so one test's forms do not carry into the next.
    server::Aberturas() = {};
    server::DefineConfiguracaoNuvem(std::nullopt);
    FlexTest::TearDown();
  }

  // Login, the seller card's "Movimentações", then "Flex".
  std::unique_ptr<ui::TestDriver> Flex(const std::string& codven = "1") {
    auto d = NovaSessao();
    d->Type("TfrmLogin", "edtLogin", "ADMIN");
    d->Type("TfrmLogin", "edtSenha", "123");
    d->Click("TfrmLogin", "btnAcessar");
    EXPECT_TRUE(d->OnPage("TPrincDesktop"));
    d->Ajax("TPrincDesktop", "UniHTMLFrame5", "venda", {{"codven", codven}});
    EXPECT_TRUE(d->OnPage(kPainel));
    // With "venda" from the desktop's frame, this button switches the seller panel to its Flex
    // page.
    d->Click(kPainel, "UniButton2");
    return d;
  }
  static monitoring::TfrmPainelVendedor& P(ui::TestDriver& d) { return d.Get<monitoring::TfrmPainelVendedor>(); }
};

TEST_F(PainelFlexTest, TheTabShowsCardsTheStatementAndTakesAPosting) {
  auto d = Flex();
  auto& p = P(*d);
  EXPECT_EQ(p.pgPrincipal.ActivePageIndex(), 2);
  // With no account selected, the info area shows page 2 and the value panel stays hidden.
  EXPECT_EQ(p.pgInfoContaFlex.ActivePageIndex(), 2);
  EXPECT_EQ(p.lblContaFlex.Caption(), "Conta: (Selecione)");
  EXPECT_FALSE(p.pnlInfoValoresFlex.Visible());
  const std::string cartoes = p.SBContasFlex.Html();
  EXPECT_NE(cartoes.find("Conta: 00001"), std::string::npos);
  EXPECT_NE(cartoes.find("1.234,50"), std::string::npos);

  // A card event carries the account number and selects that card.
  d->Ajax(kPainel, "SBContasFlex", "conta", {{"conta", 2}});
  EXPECT_EQ(p.lblContaFlex.Caption(), "Conta: 00002");
  EXPECT_TRUE(p.pnlInfoValoresFlex.Visible());
  EXPECT_EQ(p.pgInfoContaFlex.ActivePageIndex(), 0);
  ASSERT_EQ(p.gridPedidosFlex.RowCount(), 2);
  EXPECT_EQ(p.gridPedidosFlex.Cell(0, 2), "000000057");
  EXPECT_EQ(p.UniDBGrid4.RowCount(), 25);
  // The 25 postings fill two grid pages.
  EXPECT_EQ(p.UniDBGrid4.PageCount(), 2);
  // The grid keeps the description's markup as literal text.
  EXPECT_EQ(p.UniDBGrid4.Cell(24, 0), "<b>Ajuste</b>");  // shown as text by the grid
  EXPECT_EQ(p.lblFlexTotalEntradas.Caption(), "1.234,50");
  EXPECT_EQ(p.lblFlexTotalUtilizado.Caption(), "12,50");
  // The balance shown is 1234.50 entered minus 12.50 used.
  EXPECT_EQ(p.lblFlexTotalConta.Caption(), "1.222,00");

  d->Type(kPainel, "edtValorFlex", "150,5");
  d->Click(kPainel, "UniButton9");
  EXPECT_TRUE(d->Messages().empty()) << d->Messages()[0].dump();
  EXPECT_EQ(p.UniDBGrid4.RowCount(), 26);
  EXPECT_EQ(p.UniDBGrid4.Cell(25, 0), "Suprimento (+)");
  // 1234.50 + 150.50 = 1385.00. The posting is added to the totals without reloading.
  EXPECT_EQ(p.lblFlexTotalEntradas.Caption(), "1.385,00");
  EXPECT_EQ(p.edtValorFlex.Text(), "0");
  // The new posting is stored as document "26", the next number after the 25 seeded ones.
  EXPECT_EQ(*cloud::find(Campos(Lancamento(2, "26")), "valor"), Value(150.5));

  // Money typed the Brazilian way.
  d->ClearCommands();
  // The dot is read as a thousands separator, so this parses to 1000.0.
  d->Type(kPainel, "edtValorFlex", "1.000,00");
  d->Click(kPainel, "UniButton9");
  EXPECT_TRUE(d->Messages().empty()) << d->Messages()[0].dump();
  EXPECT_EQ(p.UniDBGrid4.Cell(26, 1), "1.000,00");
  EXPECT_EQ(*cloud::find(Campos(Lancamento(2, "27")), "valor"), Value(1000.0));

  // Zero, a repeated comma and a misplaced thousands dot each give the same refusal.
  for (const char* texto : {"0,00", "1,2,3", "1.23,4"}) {
    SCOPED_TRACE(texto);
    d->ClearCommands();
    d->Type(kPainel, "edtValorFlex", texto);
    d->Click(kPainel, "UniButton9");
    ASSERT_EQ(d->Messages().size(), 1u);
    EXPECT_EQ(d->Messages()[0]["text"], "Valor Inválido ou Conta desativada.");
  }
  // The three refused values added no rows, so the grid still has the 27 rows from the two
  // accepted postings.
  EXPECT_EQ(p.UniDBGrid4.RowCount(), 27);

  // A posting on the older card is refused; an unknown card event is ignored.
  d->Ajax(kPainel, "SBContasFlex", "conta", {{"conta", 1}});
  d->ClearCommands();
  d->Type(kPainel, "edtValorFlex", "5");
  d->Click(kPainel, "UniButton9");
  ASSERT_EQ(d->Messages().size(), 1u);
  EXPECT_EQ(d->Messages()[0]["text"], "Valor Inválido ou Conta desativada.");
  d->ClearCommands();
  // Account 7 has no card and "outra" is not a card event, so both leave account 1 selected and
  // show nothing.
  d->Ajax(kPainel, "SBContasFlex", "conta", {{"conta", 7}});
  d->Ajax(kPainel, "SBContasFlex", "outra", {{"conta", 2}});
  EXPECT_EQ(p.lblContaFlex.Caption(), "Conta: 00001");
  EXPECT_TRUE(d->Messages().empty());
}

// A double click: the second click meets the edit that the posting put back to "0". It posts
// nothing and says nothing; the edit entered again is the user's, and "0" is refused as always.
TEST_F(PainelFlexTest, ASecondClickOnThePostedValuePostsNothingAndSaysNothing) {
  auto d = Flex();
  auto& p = P(*d);
  d->Ajax(kPainel, "SBContasFlex", "conta", {{"conta", 2}});
  d->Type(kPainel, "edtValorFlex", "150,5");
  d->Click(kPainel, "UniButton9");
  // The second click finds the edit back at "0" and is silently skipped.
  d->Click(kPainel, "UniButton9");
  EXPECT_TRUE(d->Messages().empty()) << d->Messages()[0].dump();
  EXPECT_EQ(p.UniDBGrid4.RowCount(), 26);
  EXPECT_EQ(Quantos({"flex", kCnpj, "uid-1", "2", "conta"}), 26u);
  EXPECT_EQ(p.lblFlexTotalEntradas.Caption(), "1.385,00");

  // Entering and leaving the edit makes its "0" the user's own, so the next click is refused with
  // a message.
  d->Fire(kPainel, "edtValorFlex", "enter");
  d->Fire(kPainel, "edtValorFlex", "exit");
  EXPECT_EQ(p.edtValorFlex.Text(), "0");
  d->Click(kPainel, "UniButton9");
  ASSERT_EQ(d->Messages().size(), 1u);
  EXPECT_EQ(d->Messages()[0]["text"], "Valor Inválido ou Conta desativada.");
  d->ClearCommands();
  // A negative value is accepted and posted.
  d->Type(kPainel, "edtValorFlex", "-5");
  d->Click(kPainel, "UniButton9");
  EXPECT_TRUE(d->Messages().empty());
  EXPECT_EQ(p.UniDBGrid4.RowCount(), 27);
}

TEST_F(PainelFlexTest, TheEyeOpensTheOrderOrSaysItIsNotInTheErp) {
  auto d = Flex();
  d->Ajax(kPainel, "SBContasFlex", "conta", {{"conta", 2}});
  // Row 1 is sale "99", which has no ERP movement.
  d->Fire(kPainel, "gridPedidosFlex", "action", {{"row", 1}, {"column", 0}});
  ASSERT_EQ(d->Messages().size(), 1u);
  EXPECT_EQ(d->Messages()[0]["text"], "Movimento não encontrado no sistema ERP.");
  // Row 0 is sale "57", whose movement 5001 exists, so the eye opens the order view.
  d->Fire(kPainel, "gridPedidosFlex", "action", {{"row", 0}, {"column", 0}});
  EXPECT_TRUE(d->OnPage("TfrmVisualizaPedido"));
}

TEST_F(PainelFlexTest, AddingAnAccountMakesItTheActiveCard) {
  auto d = Flex();
  auto& p = P(*d);
  d->Click(kPainel, "btnAddFlex");
  EXPECT_TRUE(p.pnlAddContaFlex2.Visible());
  // The new account is numbered 3, after the two that exist.
  EXPECT_EQ(p.lblContaFlex.Caption(), "Conta: 00003");
  d->Type(kPainel, "UniEdit1", "-20");
  // A value of -20 is stored as `sangria` 20 on the account, plus a first posting of -20 described
  // "Sangria (-)".
  d->Click(kPainel, "btnConfirmaAddFlex");
  EXPECT_TRUE(d->Messages().empty());
  EXPECT_FALSE(p.pnlAddContaFlex2.Visible());
  // After confirming, no account is selected, so the info area is back on page 2.
  EXPECT_EQ(p.pgInfoContaFlex.ActivePageIndex(), 2);
  const std::string cartoes = p.SBContasFlex.Html();
  const auto nova = cartoes.find("Conta: 00003");
  ASSERT_NE(nova, std::string::npos);
  EXPECT_NE(cartoes.find("20,00", nova), std::string::npos);  // Saídas
  EXPECT_EQ(*cloud::find(Campos(Conta(3)), "sangria"), Value(20.0));
  EXPECT_EQ(Campos(Lancamento(3, "1")), (Map{{"valor", -20.0}, {"descricao", "Sangria (-)"}}));

  // The seller was unbound from the app meanwhile: refused before the panel opens.
  Sql("UPDATE TMOBILE SET USER_UID = '' WHERE CODVEN = '1'");
  d->ClearCommands();
  d->Click(kPainel, "btnAddFlex");
  ASSERT_EQ(d->Messages().size(), 1u);
  EXPECT_EQ(d->Messages()[0]["text"], "Vendedor sem conta do aplicativo vinculada.");
  EXPECT_FALSE(p.pnlAddContaFlex2.Visible());
  EXPECT_TRUE(p.btnAddFlex.Visible());

  // Seller '2' has HABFLEX 'F'.
  auto semFlex = Flex("2");
  semFlex->Click(kPainel, "btnAddFlex");
  ASSERT_EQ(semFlex->Messages().size(), 1u);
  EXPECT_EQ(semFlex->Messages()[0]["text"], "Habilite o Flex p/ utilizar esta função!");
  EXPECT_FALSE(P(*semFlex).pnlAddContaFlex2.Visible());
}

}  // namespace
}  // namespace qv::testes
