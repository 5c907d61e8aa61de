#pragma once
// The distance client of the check-in route: one GET of the distance matrix service per pair
// of consecutive visits, a few at a time, each answer kept in the order of the visits. The
// service's address and key, and the map page's address, are settings (see the README).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/Http.h"

namespace qv::monitoring {

struct ConfigServicosWeb {
  std::string distanciaUrl = "https://maps.googleapis.com";  // QV_DISTANCIA_URL
  std::string distanciaChave;                                // QV_DISTANCIA_CHAVE (no key is kept here)
  std::string mapaUrl = "https://www.google.com";            // QV_MAPA_PAGINA_URL
  std::chrono::milliseconds tempoLimite{5000};               // connect and answer, each request
  int simultaneas = 4;                                       // requests in flight at once

  // The defaults above, replaced by the environment variables that are set.
  static ConfigServicosWeb DoAmbiente();
};

// The process's settings of the web services: read from the environment at start-up; tests set
// their own stand-in.
ConfigServicosWeb ServicosWeb();
void DefineServicosWeb(ConfigServicosWeb config);

// A GET of one of the web services (distance, postal code): JSON asked for, and at most
// kRespostaMaximaServicoWeb bytes of answer kept; a longer answer is dropped unread and the call
// fails as when the service errs.
constexpr std::size_t kRespostaMaximaServicoWeb = 2 * 1024 * 1024;
cloud::HttpRequest PedidoServicoWeb(std::string url);

// A coordinate as the URLs carry it: a point for the decimals, no exponent ("-14.6").
std::string TextoCoordenada(double valor);

// The request of one connector, from this visit to the previous one, percent-encoded:
// /maps/api/distancematrix/json?origins="LAT,LNG"|&destinations="LAT,LNG"|&sensor=false|&key=KEY
std::string UrlDistancia(const ConfigServicosWeb& config, double lat, double lng, double latAnterior,
                         double lngAnterior);

// The map page of a point: <map page>/maps/@LAT,LNG,20.0z.
std::string UrlMapa(const ConfigServicosWeb& config, std::string_view lat, std::string_view lng);

// "|distance|duration|" from the service's answer: "|distance|" when it has no duration, the
// duration and "|" alone when it has no distance, empty when it has neither or cannot be read.
std::string fDistanciaTempo(std::string_view resposta);

struct Trecho {
  double lat = 0, lng = 0, latAnterior = 0, lngAnterior = 0;
};

struct DistanciaTempo {
  std::string distancia, duracao;  // empty when the service gave none
};

// Asks the service for every leg, `simultaneas` at a time; the answers keep the legs' order. A
// leg whose answer is unusable has empty texts. Once a request gets no answer (refused, timed
// out), the legs not yet asked stay empty: a service that is down costs one wait per listing.
std::vector<DistanciaTempo> ConsultaDistancias(const ConfigServicosWeb& config, const std::vector<Trecho>& trechos);

}  // namespace qv::monitoring
