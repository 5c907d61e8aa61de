/*
 * Looks a postal code up in the web service named by QV_CEP_URL. The argument is checked for eight
 * digits, fetched with a 5-second limit, parsed as outside JSON and copied field by field into a
 * RespostaCEP. Every failure along the way gives nothing.
 */
#include "monitoring/BuscaCep.h"

#include <chrono>
#include <cstdlib>

#include "cloud/Http.h"
#include "monitoring/Distancia.h"
#include "platform/text/JsonFromOutside.h"

namespace qv::monitoring {

namespace {

// Used for both the connect limit and the total limit of the one request.
constexpr auto kTempoLimite = std::chrono::milliseconds(5000);

std::string Campo(const qv::cloud::Json& j, const char* nome) {
  const auto it = j.find(nome);
  if (it == j.end() || it->is_null()) return {};
  // A non-string value keeps its JSON text, so the number 51 becomes "51"; every field is then cut
  // to 255 bytes.
  const std::string texto = it->is_string() ? it->get<std::string>() : it->dump();
  return texto.substr(0, 255);
}

}  // namespace

std::optional<std::string> DigitosCEP(std::string_view texto) {
  std::string digitos;
  for (char c : texto)
    if (c >= '0' && c <= '9') digitos += c;
  if (digitos.size() != 8) return std::nullopt;
  return digitos;
}

std::string UrlServicoCEP() {
  const char* url = std::getenv("QV_CEP_URL");
  std::string base = url ? url : "";
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

std::optional<RespostaCEP> BuscaCEP(const std::string& digitos) {
  const std::string base = UrlServicoCEP();
  // An unset service and an argument without exactly eight digits both give nothing before any
  // request is made.
  if (base.empty() || !DigitosCEP(digitos)) return std::nullopt;
  qv::cloud::Timeouts tempos;
  tempos.connect = kTempoLimite;
  tempos.total = kTempoLimite;
  const auto resposta = qv::cloud::HttpClient(tempos).send(PedidoServicoWeb(base + "/ws/" + digitos + "/json"));
  if (!resposta || resposta->status != 200) return std::nullopt;
  const auto j = qv::text::ParseJsonFromOutside<qv::cloud::Json>(resposta->body);
  if (j.is_discarded() || !j.is_object() || !j.contains("localidade")) return std::nullopt;
  return RespostaCEP{Campo(j, "cep"),        Campo(j, "logradouro"), Campo(j, "complemento"), Campo(j, "bairro"),
                     Campo(j, "localidade"), Campo(j, "uf"),         Campo(j, "ibge"),        Campo(j, "gia"),
                     Campo(j, "ddd"),        Campo(j, "siafi")};
}

}  // namespace qv::monitoring
