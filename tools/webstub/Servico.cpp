/*
 * Simulates a failing web service for tests. Atende records each request's target and counts it.
 * It then waits for the configured delay and either returns true, so the caller answers normally,
 * or writes a failure itself and returns false. The failures are error statuses, truncated JSON, a
 * padded body of any size (with a declared length or chunked), nesting 100,000 levels deep, or an
 * answer held back for up to an hour. The waits end early once `liberado_` is set.
 */
#include "webstub/Servico.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <thread>

namespace qv::webstub {

namespace {

// A distance answer and a postal-code answer in one object, padded to `total` bytes.
class RespostaEnorme {
 public:
  // The size is raised to at least the head plus the tail, so Byte's `total_ - kFim.size()` cannot
  // wrap. Asking for 0 yields just the head followed by the tail.
  explicit RespostaEnorme(std::size_t total) : total_(std::max(total, kInicio.size() + kFim.size())) {}
  std::size_t Tamanho() const { return total_; }
  // The bytes from `inicio`, at most `maximo` of them.
  std::string Trecho(std::size_t inicio, std::size_t maximo) const {
    std::string trecho;
    // Each piece holds at most 64 KiB and never runs past the end. Example: total 100,000 and
    // inicio 90,000 give 10,000 bytes.
    const std::size_t fim = std::min(total_, inicio + std::min<std::size_t>(maximo, 64 * 1024));
    trecho.reserve(fim - inicio);
    for (std::size_t i = inicio; i < fim; ++i) trecho += Byte(i);
    return trecho;
  }

 private:
  static constexpr std::string_view kInicio =
      R"({"rows": [{"elements": [{"distance": {"text": "9,9 km"}, "duration": {"text": "9 min"}, "status": "OK"}]}],)"
      R"( "status": "OK", "cep": "78550-000", "localidade": "Sinop", "uf": "MT", "ibge": "5107909", "enchimento": ")";
  static constexpr std::string_view kFim = R"("})";
  char Byte(std::size_t i) const {
    if (i < kInicio.size()) return kInicio[i];
    // The last bytes close the padding string and the object; every byte between the head and the
    // tail is 'x'.
    if (i >= total_ - kFim.size()) return kFim[i - (total_ - kFim.size())];
    return 'x';
  }
  std::size_t total_;
};

// {"localidade":{"a":{"a":...1...}},"rows":[]}: both services would read the first member.
std::string RespostaProfunda() {
  constexpr int kNiveis = 100000;
  std::string corpo = "{\"localidade\":";
  for (int i = 0; i < kNiveis; ++i) corpo += "{\"a\":";
  corpo += "1";
  corpo.append(kNiveis, '}');
  return corpo + ",\"rows\":[]}";
}

void RespondeEnorme(httplib::Response& res, std::size_t tamanho, bool emPartes) {
  res.status = 200;
  // Shared so that the body outlives this call, for as long as the provider lambdas are held by
  // the response.
  const auto corpo = std::make_shared<RespostaEnorme>(tamanho);
  if (emPartes) {
    // No length is announced. The library passes the count of bytes already sent; each call writes
    // up to 64 KiB and signals the end once the count reaches the total.
    res.set_chunked_content_provider("application/json", [corpo](std::size_t inicio, httplib::DataSink& sink) {
      if (inicio >= corpo->Tamanho()) {
        sink.done();
        return true;
      }
      const std::string trecho = corpo->Trecho(inicio, corpo->Tamanho());
      return sink.write(trecho.data(), trecho.size());
    });
  } else {
    // The full length is announced up front, and the library asks for ranges of at most `maximo`
    // bytes.
    res.set_content_provider(corpo->Tamanho(), "application/json",
                             [corpo](std::size_t inicio, std::size_t maximo, httplib::DataSink& sink) {
                               const std::string trecho = corpo->Trecho(inicio, maximo);
                               return sink.write(trecho.data(), trecho.size());
                             });
  }
}

}  // namespace

std::string Servico::UltimoAlvo() const {
  std::lock_guard lock(mutex_);
  return ultimoAlvo_;
}

// Returns true when the caller should write the normal answer, and false when a simulated failure
// has been written.
bool Servico::Atende(const httplib::Request& req, httplib::Response& res) {
  {
    std::lock_guard lock(mutex_);
    // The target is recorded before any delay, so UltimoAlvo already shows a request that is still
    // being held.
    ultimoAlvo_ = req.target;
  }
  ++pedidos_;
  // Sleeping in small steps lets stop() end a delayed or held request at once.
  auto espera = [this](std::chrono::milliseconds total) {
    const auto fim = std::chrono::steady_clock::now() + total;
    while (!liberado_ && std::chrono::steady_clock::now() < fim)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  if (atrasoMs_ > 0) espera(std::chrono::milliseconds(atrasoMs_.load()));
  switch (falha_.load()) {
    case Falha::Nenhuma:
      return true;
    case Falha::Erro500:
      res.status = 500;
      res.set_content("erro interno simulado", "text/plain");
      return false;
    case Falha::Erro404:
      res.status = 404;
      res.set_content("não encontrado", "text/plain; charset=utf-8");
      return false;
    case Falha::JsonInvalido:
      res.status = 200;
      // Status 200 with JSON that breaks off in the middle.
      res.set_content("{\"rows\": [ {\"elements\": ", "application/json");
      return false;
    case Falha::Enorme:
    case Falha::EnormeEmPartes:
      RespondeEnorme(res, tamanhoEnorme_, falha_ == Falha::EnormeEmPartes);
      return false;
    case Falha::Profunda:
      res.status = 200;
      res.set_content(RespostaProfunda(), "application/json");
      return false;
    case Falha::SemResposta:
      // Holds the connection for up to an hour, ending early once released, then answers 503 with
      // no body.
      espera(std::chrono::hours(1));
      res.status = 503;
      return false;
  }
  return true;
}

}  // namespace qv::webstub
