/*
 * Turns two coordinates into a distance-matrix answer. LePonto parses each point, MetrosEstrada
 * takes the great-circle distance on a sphere and stretches it by the road factor, and
 * SegundosEstrada divides that by a steady speed. The two Texto functions format the numbers with
 * a decimal comma and "horas". The handler runs Atende, checks the key if one was configured, and
 * answers one row with one element. A point that fails to parse gives an element with status
 * NOT_FOUND, while the top-level status stays OK.
 */
#include "webstub/ServicoDistancia.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace qv::webstub {

namespace {

constexpr double kRaioTerraM = 6371000.0;
constexpr double kFatorEstrada = 1.3;   // roads are longer than the straight line
// 40 km/h in metres per second, about 11.11.
constexpr double kVelocidadeMs = 40.0 / 3.6;

double Radianos(double graus) { return graus * M_PI / 180.0; }

nlohmann::json Elemento(Ponto origem, Ponto destino) {
  const long long metros = MetrosEstrada(origem, destino);
  const long long segundos = SegundosEstrada(metros);
  return {{"distance", {{"text", TextoDistancia(metros)}, {"value", metros}}},
          {"duration", {{"text", TextoDuracao(segundos)}, {"value", segundos}}},
          {"status", "OK"}};
}

}  // namespace

// Quotes, bars and spaces are dropped anywhere in the text. Each half must be consumed whole by
// stod, so "10x,20" fails, and stod's exceptions on an empty half become false.
bool LePonto(std::string texto, Ponto& ponto) {
  std::string limpo;
  for (char c : texto)
    if (c != '"' && c != '|' && c != ' ') limpo += c;
  const auto virgula = limpo.find(',');
  if (virgula == std::string::npos) return false;
  try {
    std::size_t usado = 0;
    ponto.lat = std::stod(limpo.substr(0, virgula), &usado);
    if (usado != virgula) return false;
    const std::string lng = limpo.substr(virgula + 1);
    ponto.lng = std::stod(lng, &usado);
    return usado == lng.size() && std::abs(ponto.lat) <= 90 && std::abs(ponto.lng) <= 180;
  } catch (const std::exception&) {
    return false;
  }
}

long long MetrosEstrada(Ponto a, Ponto b) {
  const double dLat = Radianos(b.lat - a.lat), dLng = Radianos(b.lng - a.lng);
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(Radianos(a.lat)) * std::cos(Radianos(b.lat)) * std::sin(dLng / 2) * std::sin(dLng / 2);
  // Clamping sqrt(h) to 1 keeps asin inside its domain when rounding pushes h slightly above 1 for
  // near-antipodal points. Example: one degree of latitude gives about 111,195 m straight, times
  // 1.3 is 144,553 m.
  const double reta = 2 * kRaioTerraM * std::asin(std::min(1.0, std::sqrt(h)));
  return std::llround(reta * kFatorEstrada);
}

// 144,553 m at 11.11 m/s rounds to 13,010 s.
long long SegundosEstrada(long long metros) { return std::llround(metros / kVelocidadeMs); }

std::string TextoDistancia(long long metros) {
  if (metros < 1000) return std::to_string(metros) + " m";
  char texto[32];
  // 144,553 m becomes "144.6 km", then "144,6 km" after the loop below.
  std::snprintf(texto, sizeof texto, "%.1f km", metros / 1000.0);
  std::string s = texto;
  for (auto& c : s)
    if (c == '.') c = ',';
  return s;
}

std::string TextoDuracao(long long segundos) {
  // Adding 30 before dividing rounds to the nearest minute, with a floor of 1. So 0 s gives "1
  // min", 13,010 s gives 217 min, "3 horas 37 min", and 3,599 s gives "1 hora 0 min".
  const long long minutos = std::max(1LL, (segundos + 30) / 60);
  if (minutos < 60) return std::to_string(minutos) + " min";
  const long long horas = minutos / 60;
  return std::to_string(horas) + (horas == 1 ? " hora " : " horas ") + std::to_string(minutos % 60) + " min";
}

void ServicoDistancia::Rotas(httplib::Server& server) {
  server.Get(kCaminhoDistancia, [this](const httplib::Request& req, httplib::Response& res) {
    if (!Atende(req, res)) return;
    nlohmann::json resposta;
    // With a configured key, a missing or different key gets REQUEST_DENIED and empty rows.
    if (!chave_.empty() && req.get_param_value("key") != chave_) {
      resposta = {{"error_message", "The provided API key is invalid."}, {"rows", nlohmann::json::array()},
                  {"status", "REQUEST_DENIED"}};
    } else {
      Ponto origem, destino;
      const bool lidos = LePonto(req.get_param_value("origins"), origem) &&
                         LePonto(req.get_param_value("destinations"), destino);
      const nlohmann::json elemento = lidos ? Elemento(origem, destino) : nlohmann::json{{"status", "NOT_FOUND"}};
      // The addresses echo the raw parameters; nothing is geocoded.
      resposta = {{"destination_addresses", {req.get_param_value("destinations")}},
                  {"origin_addresses", {req.get_param_value("origins")}},
                  {"rows", {{{"elements", {elemento}}}}},
                  {"status", "OK"}};
    }
    res.set_content(resposta.dump(), "application/json; charset=UTF-8");
  });
}

}  // namespace qv::webstub
