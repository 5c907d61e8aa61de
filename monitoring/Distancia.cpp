/*
 * Builds and sends the distance-service requests for a route's legs and reads each answer into a
 * distance text and a duration text. ConsultaDistancias hands leg indexes to up to `simultaneas`
 * workers through an atomic counter. Each worker calls Pergunta, which builds the URL with
 * UrlDistancia and the request with PedidoServicoWeb, then splits the "|distance|duration|" text
 * of fDistanciaTempo. The settings are one process-wide ConfigServicosWeb behind a mutex: it is
 * read from the environment at static initialisation, can be replaced with DefineServicosWeb, and
 * readers get a copy.
 */
#include "monitoring/Distancia.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "cloud/Http.h"
#include "platform/text/JsonFromOutside.h"
#include "platform/text/TextHelpers.h"

namespace qv::monitoring {

namespace {

// Keeps letters, digits, "-", ".", "_" and "~" and writes every other byte as "%" plus two
// upper-case hex digits, so '"' becomes "%22", ',' becomes "%2C" and '|' becomes "%7C".
std::string PercentEncode(std::string_view texto) {
  static const char* hex = "0123456789ABCDEF";
  std::string saida;
  for (unsigned char c : texto) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      saida += static_cast<char>(c);
    } else {
      saida += '%';
      saida += hex[c >> 4];
      saida += hex[c & 15];
    }
  }
  return saida;
}

std::string SemBarraFinal(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The member "text" of the object `chave` of the element, when there is one.
std::optional<std::string> TextoDe(const nlohmann::json& elemento, const char* chave) {
  if (!elemento.is_object()) return std::nullopt;
  const auto it = elemento.find(chave);
  if (it == elemento.end() || !it->is_object()) return std::nullopt;
  const auto texto = it->find("text");
  if (texto == it->end() || !texto->is_string()) return std::nullopt;
  return texto->get<std::string>();
}

DistanciaTempo Pergunta(const cloud::HttpClient& http, const ConfigServicosWeb& config, const Trecho& t,
                        bool& semResposta) {
  const auto resposta = http.send(PedidoServicoWeb(UrlDistancia(config, t.lat, t.lng, t.latAnterior, t.lngAnterior)));
  // A failed send raises the flag that makes ConsultaDistancias skip the legs not yet asked; this
  // leg keeps two empty texts.
  if (!resposta) {
    semResposta = true;
    return {};
  }
  const std::string campos = fDistanciaTempo(resposta->body);
  // Fields 1 and 2 of "|distance|duration|", counting the empty text before the first "|" as field
  // 0.
  return {text::ExtrairRegistro(campos, 1, "|"), text::ExtrairRegistro(campos, 2, "|")};
}

}  // namespace

namespace {
std::mutex mutexServicos;
ConfigServicosWeb servicos = ConfigServicosWeb::DoAmbiente();
}  // namespace

// Returns a copy taken under the lock, so the caller keeps one consistent set even if
// DefineServicosWeb replaces it meanwhile.
ConfigServicosWeb ServicosWeb() {
  std::lock_guard lock(mutexServicos);
  return servicos;
}

void DefineServicosWeb(ConfigServicosWeb config) {
  std::lock_guard lock(mutexServicos);
  servicos = std::move(config);
}

ConfigServicosWeb ConfigServicosWeb::DoAmbiente() {
  ConfigServicosWeb config;
  auto le = [](const char* nome, std::string& destino) {
    // A variable that is unset or empty leaves the default in place.
    if (const char* valor = std::getenv(nome); valor && *valor) destino = valor;
  };
  le("QV_DISTANCIA_URL", config.distanciaUrl);
  le("QV_DISTANCIA_CHAVE", config.distanciaChave);
  le("QV_MAPA_PAGINA_URL", config.mapaUrl);
  return config;
}

cloud::HttpRequest PedidoServicoWeb(std::string url) {
  cloud::HttpRequest pedido;
  pedido.url = std::move(url);
  pedido.headers = {{"Accept", "application/json, text/plain; q=0.9, text/html;q=0.8,"},
                    {"Accept-Charset", "utf-8, *;q=0.8"}};
  pedido.maxAnswerBytes = kRespostaMaximaServicoWeb;
  return pedido;
}

std::string TextoCoordenada(double valor) {
  char texto[40];
  // "%.10f" always prints a point and ten decimals, so the trimming below stops at the point. For
  // example, -14.6 prints "-14.6000000000" and ends as "-14.6", and 100.0 ends as "100." and then
  // "100".
  std::snprintf(texto, sizeof texto, "%.10f", valor);
  std::string s = texto;
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A negative value that rounds to zero prints "-0.0000000000" and trims to "-0", which becomes
  // "0".
  return s == "-0" ? "0" : s;
}

std::string UrlDistancia(const ConfigServicosWeb& config, double lat, double lng, double latAnterior,
                         double lngAnterior) {
  // Each point is quoted and followed by "|". Lat -14.6 and lng -52 give "\"-14.6,-52\"|", which
  // is sent as %22-14.6%2C-52%22%7C.
  const auto ponto = [](double a, double b) { return "\"" + TextoCoordenada(a) + "," + TextoCoordenada(b) + "\"|"; };
  return SemBarraFinal(config.distanciaUrl) + "/maps/api/distancematrix/json?origins=" +
         PercentEncode(ponto(lat, lng)) + "&destinations=" + PercentEncode(ponto(latAnterior, lngAnterior)) +
         "&sensor=" + PercentEncode("false|") + "&key=" + PercentEncode(config.distanciaChave);
}

std::string UrlMapa(const ConfigServicosWeb& config, std::string_view lat, std::string_view lng) {
  return SemBarraFinal(config.mapaUrl) + "/maps/@" + std::string(lat) + "," + std::string(lng) + ",20.0z";
}

std::string fDistanciaTempo(std::string_view resposta) {
  const auto json = qv::text::ParseJsonFromOutside<nlohmann::json>(resposta);
  if (!json.is_object()) return {};
  const auto rows = json.find("rows");
  // Only the first row's first element is read; a missing or empty array gives the empty text.
  if (rows == json.end() || !rows->is_array() || rows->empty()) return {};
  const auto& linha = (*rows)[0];
  if (!linha.is_object()) return {};
  const auto elements = linha.find("elements");
  if (elements == linha.end() || !elements->is_array() || elements->empty()) return {};
  const auto& elemento = (*elements)[0];
  std::string resultado;
  // A duration without a distance yields "duration|" with no leading "|".
  if (const auto distancia = TextoDe(elemento, "distance")) resultado = "|" + *distancia + "|";
  if (const auto duracao = TextoDe(elemento, "duration")) resultado += *duracao + "|";
  return resultado;
}

std::vector<DistanciaTempo> ConsultaDistancias(const ConfigServicosWeb& config, const std::vector<Trecho>& trechos) {
  // Sized up front so the answers keep the legs' order; the atomic counter gives each index to one
  // worker, so no two workers write the same slot.
  std::vector<DistanciaTempo> respostas(trechos.size());
  if (trechos.empty()) return respostas;
  cloud::Timeouts tempos;
  tempos.connect = tempos.total = config.tempoLimite;
  const cloud::HttpClient http(tempos);
  std::atomic<std::size_t> proximo{0};
  std::atomic<bool> foraDoAr{false};
  auto trabalha = [&] {
    for (std::size_t i = proximo++; i < trechos.size(); i = proximo++) {
      // After a failure the loop still draws indexes without sending, so every worker runs out of
      // them and returns.
      if (foraDoAr) continue;
      bool semResposta = false;
      respostas[i] = Pergunta(http, config, trechos[i], semResposta);
      if (semResposta) foraDoAr = true;
    }
  };
  // With simultaneas 4 and 2 legs, 2 workers run; 0 or below gives 1. The calling thread is one of
  // the workers, so n - 1 threads are started.
  const std::size_t n = std::min<std::size_t>(std::max(1, config.simultaneas), trechos.size());
  std::vector<std::thread> linhas;
  for (std::size_t k = 1; k < n; ++k) linhas.emplace_back(trabalha);
  trabalha();
  for (auto& t : linhas) t.join();
  return respostas;
}

}  // namespace qv::monitoring
