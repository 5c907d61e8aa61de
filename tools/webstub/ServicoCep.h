#pragma once
// The postal-code service: GET /ws/<8 digits>/json answers the seeded addresses with the fields
// cep ... siafi, and {"erro": "true"} for a code it does not know.
#include <map>
#include <mutex>
#include <string>

#include "webstub/Servico.h"

namespace qv::webstub {

struct EnderecoCep {
  std::string cep, logradouro, complemento, bairro, localidade, uf, ibge, gia, ddd, siafi;
};

class ServicoCep : public Servico {
 public:
  ServicoCep();
  void Rotas(httplib::Server& server) override;
  // Adds or replaces an address, by the digits of its cep.
  void Semeia(const EnderecoCep& endereco);

 private:
  std::mutex mutex_;
  std::map<std::string, EnderecoCep> enderecos_;
};

}  // namespace qv::webstub
