/*
 * Serves postal-code lookups from an in-memory map whose keys are the eight digits of each code.
 * The constructor fills the map with the demo addresses, and Semeia can add more. The route
 * handler passes through Atende first, then checks the path segment, then reads the map under the
 * same mutex that Semeia takes, so seeding while serving is possible. There are three answers: 400
 * with HTML for a malformed code, {"erro": "true"} for an unknown one, and an indented JSON object
 * for a known one.
 */
#include "webstub/ServicoCep.h"

#include <nlohmann/json.hpp>

namespace qv::webstub {

namespace {

// Keeps only ASCII digits, so "90010-000" becomes "90010000", the form of both the map keys and
// the accepted path segment.
std::string Digitos(const std::string& texto) {
  std::string d;
  for (char c : texto)
    if (c >= '0' && c <= '9') d += c;
  return d;
}

// Addresses of the demo's pre-registrations: Rio Grande do Sul, São Paulo and Mato Grosso.
const EnderecoCep kSemeados[] = {
    {"90010-000", "Rua dos Andradas", "", "Centro Histórico", "Porto Alegre", "RS", "4314902", "", "51", "8801"},
    {"95020-190", "Rua Sinimbu", "até 1099 - lado ímpar", "Centro", "Caxias do Sul", "RS", "4305108", "", "54", "8599"},
    {"01001-000", "Praça da Sé", "lado ímpar", "Sé", "São Paulo", "SP", "3550308", "1004", "11", "7107"},
    {"13015-000", "Avenida Francisco Glicério", "", "Centro", "Campinas", "SP", "3509502", "2446", "19", "6291"},
    {"78550-000", "", "", "", "Sinop", "MT", "5107909", "", "66", "8985"},
};

}  // namespace

ServicoCep::ServicoCep() : Servico("cep") {
  for (const auto& e : kSemeados) Semeia(e);
}

void ServicoCep::Semeia(const EnderecoCep& e) {
  std::lock_guard lock(mutex_);
  enderecos_[Digitos(e.cep)] = e;
}

void ServicoCep::Rotas(httplib::Server& server) {
  server.Get(R"(/ws/([^/]*)/json)", [this](const httplib::Request& req, httplib::Response& res) {
    if (!Atende(req, res)) return;
    const std::string codigo = req.matches[1];
    // "9001000a" is eight characters long, but Digitos drops the letter and the comparison fails;
    // "90010-000" fails on length.
    if (codigo.size() != 8 || Digitos(codigo) != codigo) {
      res.status = 400;
      res.set_content("<h1>Bad Request</h1>", "text/html; charset=utf-8");
      return;
    }
    std::lock_guard lock(mutex_);
    const auto it = enderecos_.find(codigo);
    if (it == enderecos_.end()) {
      res.set_content(R"({"erro": "true"})", "application/json; charset=utf-8");
      return;
    }
    const EnderecoCep& e = it->second;
    // ordered_json keeps this insertion order in the dump. "unidade" is always empty.
    const nlohmann::ordered_json j = {{"cep", e.cep},       {"logradouro", e.logradouro}, {"complemento", e.complemento},
                                      {"unidade", ""},      {"bairro", e.bairro},         {"localidade", e.localidade},
                                      {"uf", e.uf},         {"ibge", e.ibge},             {"gia", e.gia},
                                      {"ddd", e.ddd},       {"siafi", e.siafi}};
    res.set_content(j.dump(2), "application/json; charset=utf-8");
  });
}

}  // namespace qv::webstub
