#pragma once
// The distance matrix service: GET /maps/api/distancematrix/json?origins=..&destinations=..&key=..
// answers one element with the road distance and driving time between the two points, computed
// from their coordinates (straight line times a road factor, at a steady town speed).
#include <string>

#include "webstub/Servico.h"

namespace qv::webstub {

inline constexpr const char* kCaminhoDistancia = "/maps/api/distancematrix/json";

class ServicoDistancia : public Servico {
 public:
  // `chave` empty: any key is taken.
  explicit ServicoDistancia(std::string chave = {}) : Servico("distancia"), chave_(std::move(chave)) {}
  void Rotas(httplib::Server& server) override;

 private:
  std::string chave_;
};

struct Ponto {
  double lat = 0, lng = 0;
};
// A point as the clients write it: "lat,lng", quotes and trailing bars around it allowed.
bool LePonto(std::string texto, Ponto& ponto);
// Road metres and seconds between two points, as the stand-in computes them.
long long MetrosEstrada(Ponto a, Ponto b);
long long SegundosEstrada(long long metros);
// "850 m", "12,3 km"; "1 min", "2 horas 5 min".
std::string TextoDistancia(long long metros);
std::string TextoDuracao(long long segundos);

}  // namespace qv::webstub
