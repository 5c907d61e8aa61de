#pragma once
// The map web page: GET /maps/@LAT,LNG,ZOOMz answers a small page that names the point, so the
// demo's map links open without reaching the internet.
#include "webstub/Servico.h"

namespace qv::webstub {

class ServicoMapa : public Servico {
 public:
  ServicoMapa() : Servico("mapa") {}
  void Rotas(httplib::Server& server) override;
};

}  // namespace qv::webstub
