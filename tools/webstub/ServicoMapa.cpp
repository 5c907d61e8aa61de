#include "webstub/ServicoMapa.h"

#include <string>

namespace qv::webstub {

namespace {

// Only digits, signs, dots, commas and the zoom letter are kept: the page shows nothing else.
std::string SoCoordenadas(const std::string& texto) {
  std::string limpo;
  for (char c : texto)
    if ((c >= '0' && c <= '9') || c == '-' || c == '.' || c == ',' || c == 'z') limpo += c;
  return limpo;
}

}  // namespace

void ServicoMapa::Rotas(httplib::Server& server) {
  server.Get(R"(/maps/@([^/]*))", [this](const httplib::Request& req, httplib::Response& res) {
    if (!Atende(req, res)) return;
    const std::string ponto = SoCoordenadas(req.matches[1]);
    res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><title>Mapa " + ponto +
                        "</title></head><body><h1>Mapa</h1><p id=\"ponto\">" + ponto + "</p></body></html>",
                    "text/html; charset=UTF-8");
  });
}

}  // namespace qv::webstub
