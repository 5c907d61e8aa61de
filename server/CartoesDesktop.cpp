/*
 * Builds the desktop's card HTML as plain strings. Each card is a front face holding a square
 * picture and a heading, and a back face holding a paragraph and a row of links. Each link is a
 * non-navigating anchor whose AJAX attributes name an event and its JSON parameters. The menu
 * cards come from a fixed table built on the first call. The seller cards come from the list
 * passed in, with the code and name escaped and the code sent as JSON. fPrimeiraMaiuscula is a
 * separate title-casing helper.
 */
#include "server/CartoesDesktop.h"

#include <nlohmann/json.hpp>

#include "platform/text/TextHelpers.h"
#include "platform/text/Utf8.h"

namespace qv::server {

using qv::ui::AjaxAttributes;
using qv::ui::EscapeHtml;

namespace {

// The cut is made by FirstChars before escaping, so entities that EscapeHtml adds later do not
// count toward the 22.
constexpr int kNomeVersoCartao = 22;  // characters of the name on a seller card's back

struct LinkMenu {
  // HtmlMenuCartoes tests only the first character, and an empty text shows a cog icon instead of
  // words; the Vendedores card's first link uses this.
  const char* texto;  // empty: the cog icon
  const char* evento;
};

struct CartaoMenu {
  const char* imagem;
  const char* titulo;
  const char* verso1;
  const char* verso2;
  std::vector<LinkMenu> links;
};

// conteudo and estilo are inserted as given, so callers pass fixed markup or text they have
// already escaped; only the event and its parameters go through AjaxAttributes.
std::string LinkEvento(std::string_view evento, std::string_view params, std::string_view conteudo,
                       std::string_view estilo = {}) {
  std::string html = "<a class=\"press\" href=\"javascript:void(0)\"";
  if (!estilo.empty()) html += " style=\"" + std::string(estilo) + "\"";
  return html + AjaxAttributes(evento, params) + ">" + std::string(conteudo) + "</a>";
}

// A card: the front face with a picture and a heading, the back face with a paragraph and links.
std::string Cartao(std::string_view imagem, std::string_view alturaImagem, std::string_view titulo,
                   std::string_view verso, std::string_view links) {
  // alturaImagem sets both width and height, so the picture is always square. The "\r" pieces only
  // separate the markup lines.
  return "\r<div class=\"card\">"
         "\r<div class=\"face face1\">\r<div class=\"content\">"
         "\r<img style=\"width:" + std::string(alturaImagem) + ";height:" + std::string(alturaImagem) +
         "\" src=\"" + std::string(imagem) + "\" alt=\"\">"
         "\r<h3>" + std::string(titulo) + "</h3>\r</div>\r</div>"
         "\r<div class=\"face face2\">\r<div class=\"content\">" + std::string(verso) +
         "\r<div class=\"links\">" + std::string(links) + "</div>\r</div>\r</div>\r</div>";
}

}  // namespace

qv::ui::TrustedHtml HtmlMenuCartoes() {
  // A function-local static, built once on the first call; its eight links use the eight menu
  // events, one pair per card.
  static const std::vector<CartaoMenu> cartoes = {
      {"img/desktop/sincronize.svg", "Sincronização", "[Sincronização]", " Opções",
       {{"Enviar", menu::SincronizeEnviar}, {"Receber", menu::SincronizeReceber}}},
      {"img/desktop/clientes.svg", "Clientes", "[Clientes]", " Opções de Carga",
       {{"Completa", menu::ClientesComp}, {"Alterados", menu::ClientesAlt}}},
      {"img/desktop/produto.svg", "Produtos", "[Produtos]", "Opções de Carga",
       {{"Completa", menu::ProdutosComp}, {"Alterados", menu::ProdutosAlt}}},
      {"img/desktop/vendedor.svg", "Vendedores", "[Vendedores]", "Opções",
       {{"", menu::VendedoresCad}, {"Completa", menu::VendedoresComp}}},
  };
  std::string html = "<div class=\"container\">";
  for (const auto& c : cartoes) {
    std::string links;
    for (const auto& l : c.links) {
      // *l.texto is true for any non-empty text.
      const std::string conteudo = *l.texto ? l.texto : "<i class=\"fa fa-cog\" style=\"cursor:pointer\"></i>";
      links += LinkEvento(l.evento, "{}", conteudo);
    }
    // verso1 and verso2 come from the fixed table above and are joined by a line break without
    // escaping.
    const std::string verso = "<p>" + std::string(c.verso1) + "<br>" + c.verso2 + "</p>";
    html += Cartao(c.imagem, "48px", c.titulo, verso, links);
  }
  return qv::ui::TrustedHtml(html + "\r</div>");
}

qv::ui::TrustedHtml HtmlCartoesVendedores(const std::vector<VendedorCartao>& vendedores) {
  std::string html = " <div class =\"containervend\">";
  for (const auto& v : vendedores) {
    // The JSON dump escapes quotes and backslashes in the code, so the seller code reaches the
    // event exactly, e.g. {"codven":"V01"}.
    const std::string params = nlohmann::json{{"codven", v.codven}}.dump();
    const std::string verso = "<p style=\"color:#333\">" + EscapeHtml(v.codven) + " - " +
                              EscapeHtml(qv::text::FirstChars(v.nome, kNomeVersoCartao)) + "</p>";
    // Both links carry the same parameters and differ only in their event.
    const std::string links = LinkEvento(cartao::Venda, params, " Movimentações ", "margin-right:3px;") +
                              LinkEvento(cartao::Carga, params, " Sincronizar ");
    // The heading shows the full escaped name, while the back face shows the code and at most 22
    // characters of the name.
    html += Cartao(img::Vendedor, "45px", EscapeHtml(v.nome), verso, links);
  }
  return qv::ui::TrustedHtml(html + "\r</div>");
}

// Only ASCII letters change case, so accented letters and other UTF-8 bytes pass through
// untouched. Only a blank starts a word, so "sao-paulo" becomes "Sao-paulo". For example, "
// ATACADO CENTRO SUL " is trimmed, then lowered to "atacado centro sul", then capitalised at
// positions 0, 8 and 15.
std::string fPrimeiraMaiuscula(std::string_view texto) {
  std::string s = qv::text::Trim(texto);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (size_t i = 0; i < s.size(); ++i) {
    const bool inicioPalavra = i == 0 || s[i - 1] == ' ';
    if (inicioPalavra && s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 'a' + 'A');
  }
  return s;
}

}  // namespace qv::server
