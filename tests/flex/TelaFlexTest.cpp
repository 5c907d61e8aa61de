/*
 * Checks the Flex tab's pure builders without a session. It checks the card HTML for two accounts:
 * each card's click targets, the styles for active and old cards, and the escaping of texts. It
 * also checks the column set and text of the orders grid, and that the statement model reads its
 * vector in place.
 */
#include <gtest/gtest.h>

#include "monitoring/TelaFlex.h"

namespace qv::monitoring {
namespace {

std::size_t Conta(const std::string& texto, const std::string& parte) {
  std::size_t n = 0;
  // The search restarts one character past each hit, so overlapping matches are counted too.
  for (auto at = texto.find(parte); at != std::string::npos; at = texto.find(parte, at + 1)) ++n;
  return n;
}

TEST(TelaFlex, CardsNameTheirAccountOnEveryLabelAndMarkTheActiveOne) {
  CartaoContaFlex velha{1, false, "Conta: 00001", "0,00", "0,00", "10,00", "Data Início --/--/--", "Data Validade --/--/--"};
  CartaoContaFlex ativa{12, true, "Conta: 00012", "1.234,50", "50,00", "-20,00", "Data Início 01/12/2026",
                        "Data Validade <b>31/12/2026</b>"};
  const std::string html = HtmlCartoesFlex({velha, ativa}).html;
  // The search starts at 1 to skip the first card's opening tag. The split is right only while a
  // card has no inner div.
  const auto corte = html.find("<div", 1);  // where the second card begins
  ASSERT_NE(corte, std::string::npos);
  const std::string primeiro = html.substr(0, corte), segundo = html.substr(corte);
  // Each card counts 13 times: once for itself and once for each of its twelve labels, which gives
  // 2 × 13 = 26.
  EXPECT_EQ(Conta(html, "data-qv-event=\"conta\""), 26u);  // the two cards and their twelve labels each
  EXPECT_EQ(Conta(primeiro, "conta&quot;:1}"), 13u);
  EXPECT_EQ(Conta(segundo, "conta&quot;:12}"), 13u);
  EXPECT_NE(primeiro.find("line-through"), std::string::npos);
  EXPECT_NE(primeiro.find("#EFEFEF"), std::string::npos);
  // The green mark belongs only to the active card.
  EXPECT_EQ(primeiro.find("#0B9F46"), std::string::npos);
  EXPECT_EQ(segundo.find("line-through"), std::string::npos);
  for (const char* marca : {"#0B9F46", "#F74444", "#2A2A2A", "1.234,50", "-20,00"}) {
    EXPECT_NE(html.find(marca), std::string::npos) << marca;
  }
  EXPECT_NE(html.find("#E0E0E0"), std::string::npos);
  EXPECT_EQ(html.find("<b>31"), std::string::npos);  // texts are escaped
  EXPECT_NE(html.find("&lt;b&gt;31"), std::string::npos);
}

TEST(TelaFlex, GridsReadTheTablesInPlace) {
  // The order has number "000000057", value 120.5, flex -12.5 and ERP id 5001; the two middle
  // fields are empty.
  std::vector<PedidoFlex> pedidos = {{"000000057", {}, {}, Currency::fromDouble(120.5), Currency::fromDouble(-12.5), 5001}};
  const auto linhas = LinhasPedidosFlex(pedidos);
  const auto colunas = ColunasPedidosFlex();
  ASSERT_EQ(colunas.size(), 7u);
  EXPECT_TRUE(colunas[0].action);
  EXPECT_FALSE(colunas[5].visible);
  EXPECT_FALSE(colunas[6].visible);
  EXPECT_TRUE(colunas[3].bold);
  EXPECT_EQ(linhas->Text(0, 1), "5001");
  EXPECT_EQ(linhas->Text(0, 2), "000000057");
  EXPECT_EQ(linhas->Text(0, 3), "-12,50");
  EXPECT_EQ(linhas->Text(0, 4), "120,50");
  // Rows are keyed by the ERP id, not by the order number.
  EXPECT_EQ(linhas->Key(0), "5001");

  std::vector<ExtratoContaFlex> extrato;
  const auto lancamentos = LinhasExtratoFlex(extrato);
  EXPECT_EQ(lancamentos->RowCount(), 0);
  extrato.push_back({std::nullopt, "<b>Suprimento</b>", Currency::fromDouble(-20), "1"});
  // The model was built before the push and still sees the new row, because it reads the vector
  // itself.
  ASSERT_EQ(lancamentos->RowCount(), 1);  // a posting shows without a new model
  EXPECT_EQ(lancamentos->Text(0, 0), "<b>Suprimento</b>");  // plain text: the grid shows it as text
  EXPECT_EQ(lancamentos->Text(0, 1), "-20,00");
  // A row outside the table reads as empty text.
  EXPECT_EQ(lancamentos->Text(5, 1), "");
}

}  // namespace
}  // namespace qv::monitoring
