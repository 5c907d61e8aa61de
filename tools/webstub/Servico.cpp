#include "webstub/Servico.h"

#include <thread>

namespace qv::webstub {

std::string Servico::UltimoAlvo() const {
  std::lock_guard lock(mutex_);
  return ultimoAlvo_;
}

bool Servico::Atende(const httplib::Request& req, httplib::Response& res) {
  {
    std::lock_guard lock(mutex_);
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
      res.set_content("{\"rows\": [ {\"elements\": ", "application/json");
      return false;
    case Falha::SemResposta:
      espera(std::chrono::hours(1));
      res.status = 503;
      return false;
  }
  return true;
}

}  // namespace qv::webstub
