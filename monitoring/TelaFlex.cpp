/*
 * Renders the Flex tab's account cards as absolutely positioned HTML and adapts the vectors of
 * orders and statement lines to grid row models. Cartao lays out each card from a fixed table of
 * Rotulo entries, turned into inline CSS by Estilo. The same ajax event goes on the card and on
 * every label, so a click anywhere raises the account. Linhas is a row model that keeps only a
 * pointer to the caller's vector and formats a cell on request through a per-type text function,
 * with an optional key function.
 */
#include "monitoring/TelaFlex.h"

namespace qv::monitoring {

using qv::ui::AjaxAttributes;
using qv::ui::EscapeHtml;

namespace {

// One label of a card: where it sits, its text (already HTML) and its look.
struct Rotulo {
  int left, top, width, height;  // 0: as wide or tall as the text
  std::string html;
  std::string fonte;  // "10pt Arial": a sans-serif face stands in where the named one is missing
  const char* cor;
  bool negrito = false, riscado = false;
};

// Builds inline CSS from a label; a zero width or height leaves that property out, so the span
// sizes to its text.
std::string Estilo(const Rotulo& r) {
  std::string estilo = "position:absolute;left:" + std::to_string(r.left) + "px;top:" + std::to_string(r.top) +
                       "px;font:" + r.fonte + ", sans-serif;color:" + r.cor + ";";
  if (r.width) estilo += "width:" + std::to_string(r.width) + "px;";
  if (r.height) estilo += "height:" + std::to_string(r.height) + "px;";
  if (r.negrito) estilo += "font-weight:bold;";
  if (r.riscado) estilo += "text-decoration:line-through;";
  return estilo;
}

std::string Cartao(const CartaoContaFlex& c) {
  const std::string evento = AjaxAttributes(flex::Conta, "{\"conta\":" + std::to_string(c.id) + "}");
  const char* cinza = "#7B777B";
  // The account name is bold when the account is active and struck through when not; the three
  // icons turn grey when inactive.
  const std::vector<Rotulo> rotulos = {
      {10, 25, 0, 16, "<i class=\"fas fa-money-check-alt\"> </i> " + EscapeHtml(c.conta), "10pt Arial", "#403E40",
       c.ativa, !c.ativa},
      {158, 15, 0, 16, "Entradas", "9pt Verdana", cinza},
      {281, 15, 0, 16, "Saídas", "9pt Verdana", cinza},
      {392, 15, 0, 16, "Saldo", "9pt Verdana", cinza},
      {158, 33, 29, 22, "<i class=\"fas fa-plus-circle\"></i>", "12pt Verdana", c.ativa ? "#0B9F46" : cinza},
      {183, 35, 0, 0, EscapeHtml(c.entradas), "10pt Verdana", "#363636"},
      {281, 33, 29, 22, "<i class=\"fas fa-minus-circle\"></i>", "12pt Verdana", c.ativa ? "#F74444" : cinza},
      {307, 35, 0, 0, EscapeHtml(c.saidas), "10pt Verdana", "#363636"},
      {392, 33, 29, 22, "<i class=\"fas fa-dollar-sign\"></i>", "12pt Verdana", c.ativa ? "#2A2A2A" : cinza},
      {415, 35, 0, 0, EscapeHtml(c.saldo), "10pt Verdana", "#363636", c.ativa},
      {505, 9, 85, 28, EscapeHtml(c.dataInicio), "7pt Arial", "#414141", c.ativa},
      {505, 39, 85, 28, EscapeHtml(c.dataValidade), "7pt Arial", "#414141", c.ativa},
  };
  // Active cards get the extra class "ativa" and a different background; the card itself carries
  // the click event too.
  std::string html = "<div class=\"pnlroundLoginDesktop cartaoflex" + std::string(c.ativa ? " ativa" : "") +
                     "\" style=\"position:relative;height:69px;margin:4px 25px 0 0;cursor:pointer;background:" +
                     (c.ativa ? "#E0E0E0" : "#EFEFEF") + "\"" + evento + ">";
  // The event is repeated on each span so a click landing on a label still raises the account.
  for (const auto& r : rotulos) html += "<span style=\"" + Estilo(r) + "\"" + evento + ">" + r.html + "</span>";
  return html + "</div>";
}

// Holds a pointer, not a copy, so rows reflect the vector's current contents and the vector must
// outlive the model.
template <class Linha, class Texto>
class Linhas : public qv::ui::RowModel {
 public:
  Linhas(const std::vector<Linha>& linhas, Texto texto, std::string (*chave)(const Linha&))
      : linhas_(&linhas), texto_(texto), chave_(chave) {}
  int RowCount() const override { return static_cast<int>(linhas_->size()); }
  // An out-of-range row, or a model built without a key function, gives an empty key.
  std::string Key(int row) const override { return Dentro(row) && chave_ ? chave_((*linhas_)[row]) : std::string(); }
  // An out-of-range row gives an empty cell instead of reading past the vector.
  std::string Text(int row, int column) const override { return Dentro(row) ? texto_((*linhas_)[row], column) : std::string(); }

 private:
  bool Dentro(int row) const { return row >= 0 && row < RowCount(); }
  const std::vector<Linha>* linhas_;
  Texto texto_;
  std::string (*chave_)(const Linha&);
};

std::string TextoPedido(const PedidoFlex& p, int coluna) {
  // Column numbers follow ColunasPedidosFlex: 0 is the eye action column, 1 to 4 are visible and 5
  // and 6 are the hidden totals.
  switch (coluna) {
    case 1: return std::to_string(p.IDMov);
    case 2: return p.idpedido;
    case 3: return FormataDinheiro(p.valorflex);
    case 4: return FormataDinheiro(p.valorliquido);
    case 5: return FormataDinheiro(p.totaldesconto);
    case 6: return FormataDinheiro(p.totalacrescimo);
    default: return {};  // the eye
  }
}

std::string TextoExtrato(const ExtratoContaFlex& e, int coluna) {
  // Column 0 is the description; any other column shows the formatted amount.
  return coluna == 0 ? e.descricaoextrato : FormataDinheiro(e.valor);
}

std::string ChavePedido(const PedidoFlex& p) { return std::to_string(p.IDMov); }

}  // namespace

qv::ui::TrustedHtml HtmlCartoesFlex(const std::vector<CartaoContaFlex>& cartoes) {
  std::string html;
  for (const auto& cartao : cartoes) html += Cartao(cartao);
  return qv::ui::TrustedHtml(std::move(html));
}

std::vector<qv::ui::GridColumn> ColunasPedidosFlex() {
  using qv::ui::Align;
  qv::ui::GridColumn olho{"", 40};
  // The eye column is an action column showing only the icon, with no text.
  olho.action = true;
  olho.icon = "fas fa-eye";
  qv::ui::GridColumn idmov{"ID Mov.", 90}, idmobile{"ID Mobile", 110}, flex{"Flex Utilizado", 120};
  idmov.align = idmobile.align = Align::Center;
  flex.bold = true;
  qv::ui::GridColumn desconto{"Total Desconto R$"}, acrescimo{"Total Acréscimo R$"};
  // The two totals are hidden but still filled by TextoPedido columns 5 and 6.
  desconto.visible = acrescimo.visible = false;
  return {olho, idmov, idmobile, flex, {"Valor Líquido", 120}, desconto, acrescimo};
}

std::shared_ptr<const qv::ui::RowModel> LinhasPedidosFlex(const std::vector<PedidoFlex>& pedidos) {
  // The text function's pointer type is the template argument, so Linhas calls TextoPedido
  // directly.
  return std::make_shared<Linhas<PedidoFlex, decltype(&TextoPedido)>>(pedidos, &TextoPedido, &ChavePedido);
}

std::vector<qv::ui::GridColumn> ColunasExtratoFlex() {
  qv::ui::GridColumn valor{"Valor R$", 120};
  valor.bold = true;
  return {{"Descrição"}, valor};
}

std::shared_ptr<const qv::ui::RowModel> LinhasExtratoFlex(const std::vector<ExtratoContaFlex>& extrato) {
  // No key function is given, so every statement row's key is empty.
  return std::make_shared<Linhas<ExtratoContaFlex, decltype(&TextoExtrato)>>(extrato, &TextoExtrato, nullptr);
}

}  // namespace qv::monitoring
