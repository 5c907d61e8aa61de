#pragma once
// The public postal-code service: GET <base>/ws/<8 digits>/json, answered with the address's
// fields. The base URL is the setting QV_CEP_URL (README); connect and read time-outs are 5 s.
#include <optional>
#include <string>
#include <string_view>

namespace qv::monitoring {

// One answer of the service (tbBuscaCEP).
struct RespostaCEP {
  std::string cep, logradouro, complemento, bairro, localidade, uf, ibge, gia, ddd, siafi;
};

// The code's digits when there are exactly 8 of them ("78.550-000" gives "78550000").
std::optional<std::string> DigitosCEP(std::string_view texto);

// The service's answer for 8 digits; nothing when the service is not set, cannot be reached,
// answers another status than 200, or its answer is not JSON with a "localidade" (the service's
// not-found answer has none).
std::optional<RespostaCEP> BuscaCEP(const std::string& digitos);

// The service's base URL: QV_CEP_URL, without a trailing "/".
std::string UrlServicoCEP();

}  // namespace qv::monitoring
