/*
 * Builds the map entries that each writer hands to the desktop, looks up rows of tbMapa, formats
 * money and coordinate texts, and picks the map's tile layers from environment variables. Order
 * and customer entries start from two private builders that set identity, type, position and the
 * follow-up line; the public writers then add a popup, icon, title or suffix. Each layer keeps the
 * built-in street server unless its prefix's URL variable is set and non-empty.
 */
#include "server/MapaDesktop.h"

#include <charconv>

#include "platform/os/Environment.h"
#include "platform/text/Numbers.h"
#include "platform/text/Utf8.h"
#include "server/CartoesDesktop.h"

namespace qv::server {

using qv::db::Currency;
using qv::ui::EscapeHtml;
using qv::ui::TrustedHtml;

namespace {

constexpr int kNomeLinha = 20;        // characters of a customer's name in its line and popup
constexpr int kNomePopupPreCad = 15;  // of a pre-registration's trade name in its popup

constexpr const char* kTilesRuas = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
constexpr const char* kAtribuicaoRuas = "&copy; OpenStreetMap";
constexpr int kZoomRuas = 19;

// Example: number "1024" with a net value of 1234.5 gives the line "|1024|  R$1.234,50", and the
// popup shows the same value in bold.
EntradaMapa Pedido(std::string_view idmov, std::string_view numeroMov, Currency liquido, double latitude,
                   double longitude) {
  EntradaMapa e;
  e.identificador = idmov;
  e.tipo = kTipoPedido;
  e.latitude = latitude;
  e.longitude = longitude;
  e.popup = TrustedHtml("<b> R$" + TextoValor(liquido) + "</b>");
  e.linha = "|" + std::string(numeroMov) + "|  R$" + TextoValor(liquido);
  return e;
}

// Sets no popup or icon; the callers add those. The line cuts the name to 20 characters, so code
// "C001" gives "|C001| " followed by at most 20 characters.
EntradaMapa Cliente(std::string_view codcfo, std::string_view nomeFantasia, double latitude, double longitude) {
  EntradaMapa e;
  e.identificador = codcfo;
  e.tipo = kTipoCliente;
  e.latitude = latitude;
  e.longitude = longitude;
  e.linha = "|" + std::string(codcfo) + "| " + qv::text::FirstChars(nomeFantasia, kNomeLinha);
  return e;
}

// Accepts only text that is entirely digits and lies between 1 and 22. "18" gives 18, while "18a",
// "0", "23" or an empty or missing value give nothing, so the caller's default applies.
std::optional<int> Inteiro(const std::optional<std::string>& texto) {
  if (!texto || texto->empty()) return std::nullopt;
  int valor = 0;
  const char* fim = texto->data() + texto->size();
  const auto [ptr, ec] = std::from_chars(texto->data(), fim, valor);
  if (ec != std::errc() || ptr != fim || valor < 1 || valor > 22) return std::nullopt;
  return valor;
}

// Without a non-empty URL variable, the attribution, subdomain and zoom variables are ignored and
// the built-in street layer is kept.
qv::ui::TileLayer Camada(const LeAmbiente& ambiente, const std::string& prefixo, std::string legenda) {
  qv::ui::TileLayer camada{std::move(legenda), kTilesRuas, kAtribuicaoRuas, kZoomRuas, ""};
  const auto url = ambiente((prefixo + "_URL").c_str());
  if (!url || url->empty()) return camada;
  // A configured server brings its own attribution, subdomains and depth (22 unless told).
  camada.url = *url;
  // Attribution and subdomains fall back to empty, not to the built-in layer's values.
  camada.attribution = ambiente((prefixo + "_ATRIBUICAO").c_str()).value_or("");
  camada.subdomains = ambiente((prefixo + "_SUBDOMINIOS").c_str()).value_or("");
  camada.maxZoom = Inteiro(ambiente((prefixo + "_ZOOM").c_str())).value_or(22);
  return camada;
}

}  // namespace

EntradaMapa EntradaPedidoPesquisa(std::string_view idmov, std::string_view numeroMov, Currency liquido,
                                  double latitude, double longitude, bool semLocalizacao) {
  EntradaMapa e = Pedido(idmov, numeroMov, liquido, latitude, longitude);
  if (semLocalizacao) e.linha += " | SEM LOCALIZAÇÃO";
  return e;
}

EntradaMapa EntradaPedidoImportado(std::string_view idmov, std::string_view numeroMov, Currency liquido,
                                   double latitude, double longitude) {
  return Pedido(idmov, numeroMov, liquido, latitude, longitude);
}

EntradaMapa EntradaClientePesquisa(std::string_view codcfo, std::string_view nomeFantasia, double latitude,
                                   double longitude) {
  EntradaMapa e = Cliente(codcfo, nomeFantasia, latitude, longitude);
  e.icone = img::Cliente;
  // The popup escapes the name and cuts it to the same 20 characters as the line.
  e.popup = TrustedHtml("<b> " + EscapeHtml(qv::text::FirstChars(nomeFantasia, kNomeLinha)) + " </b>");
  return e;
}

EntradaMapa EntradaPreCadastroImportado(std::string_view codcfo, std::string_view nomeFantasia,
                                        std::string_view contato, double latitude, double longitude) {
  EntradaMapa e = Cliente(codcfo, nomeFantasia, latitude, longitude);
  // The title keeps the whole trade name. The popup prefers the contact, escaped and not
  // shortened.
  e.titulo = "|" + std::string(codcfo) + "|" + std::string(nomeFantasia) + "|";
  const std::string destaque = contato.empty() ? qv::text::FirstChars(nomeFantasia, kNomePopupPreCad)
                                               : std::string(contato);
  e.popup = TrustedHtml("<b>" + EscapeHtml(destaque) + "</b>");
  return e;
}

// Scans in the order rows were added and returns a copy of the first match, so a repeated number
// only finds its earliest row.
std::optional<LinhaMapa> TabelaMapa::Procura(const std::function<bool(const LinhaMapa&)>& criterio) const {
  for (const auto& l : linhas_)
    if (criterio(l)) return l;
  return std::nullopt;
}

std::optional<LinhaMapa> TabelaMapa::PorLinhaFollowUp(std::string_view tipo, int indexFollowUp) const {
  return Procura([&](const LinhaMapa& l) { return l.tipo == tipo && l.indexFollowUp == indexFollowUp; });
}

std::optional<LinhaMapa> TabelaMapa::PorMarcador(std::string_view tipo, int idMapa) const {
  return Procura([&](const LinhaMapa& l) { return l.tipo == tipo && l.idMapa == idMapa; });
}

std::string TextoValor(Currency valor) {
  // Currency holds four decimal places: raw 12345000 reads as 1234.5000 and is formatted as
  // "1.234,50".
  return qv::text::FormatMoney(qv::text::Decimal::FromScaled(valor.raw(), 4));
}

std::string TextoTotal(Currency valor) { return "R$ " + TextoValor(valor); }

std::string TextoCoordenada(double valor) {
  char buf[64];
  // If the conversion fails, the text is empty; otherwise -14.6279 becomes "-14,6279".
  const auto [fim, ec] = std::to_chars(buf, buf + sizeof buf, valor);
  std::string texto(buf, ec == std::errc() ? fim : buf);
  for (char& c : texto)
    if (c == '.') c = ',';
  return texto;
}

std::vector<qv::ui::TileLayer> CamadasMapa(const LeAmbiente& ambiente) {
  // "Sintético" comes first and "Analítico" second. Each prefix is read on its own, so one layer
  // can be configured while the other keeps the default.
  return {Camada(ambiente, "QV_MAPA_SINTETICO", "Sintético"), Camada(ambiente, "QV_MAPA_ANALITICO", "Analítico")};
}

std::vector<qv::ui::TileLayer> CamadasMapa() {
  // Reads the running process's environment.
  return CamadasMapa(qv::os::ProcessEnv);
}

}  // namespace qv::server
