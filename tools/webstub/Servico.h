#pragma once
// One service of the web stand-in: its routes, its switches (delay, failure kind) and the count
// of the requests it got. A service's source file derives from Servico and mounts its routes in
// Rotas(); every handler starts with Atende(), which counts and applies the switches.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

#include <httplib.h>

namespace qv::webstub {

enum class Falha {
  Nenhuma,       // answers normally
  Erro500,       // status 500 with an error text
  Erro404,       // status 404, as a path the service does not know
  JsonInvalido,  // status 200 with a body that is not JSON
  SemResposta,   // holds the request without answering until the stand-in stops
  // Status 200 with a JSON answer of TamanhoEnorme() bytes that both services could read, streamed
  // as it is sent (never held whole): with its length announced, or in chunks of unknown total.
  Enorme,
  EnormeEmPartes,
  // Status 200 with an object whose members nest 100,000 levels deep, then a sibling (0.6 MB).
  Profunda,
};

class Servico {
 public:
  explicit Servico(std::string nome) : nome_(std::move(nome)) {}
  virtual ~Servico() = default;
  Servico(const Servico&) = delete;
  Servico& operator=(const Servico&) = delete;

  const std::string& Nome() const { return nome_; }
  virtual void Rotas(httplib::Server& server) = 0;

  // Switches, safe to change while serving.
  void SetAtraso(std::chrono::milliseconds atraso) { atrasoMs_ = atraso.count(); }
  void SetFalha(Falha falha) { falha_ = falha; }
  Falha FalhaAtual() const { return falha_; }
  void SetTamanhoEnorme(std::size_t bytes) { tamanhoEnorme_ = bytes; }
  std::size_t TamanhoEnorme() const { return tamanhoEnorme_; }
  // The requests received since the start or the last ZeraPedidos().
  long Pedidos() const { return pedidos_; }
  void ZeraPedidos() { pedidos_ = 0; }
  // The path and query of the last request, as received (still percent-encoded).
  std::string UltimoAlvo() const;

  // Ends the requests held by SemResposta (the stand-in calls it when stopping).
  void Libera() { liberado_ = true; }

 protected:
  // Counts the request and applies the switches. True when the handler answers normally; false
  // when the switch has answered (or held) it already.
  bool Atende(const httplib::Request& req, httplib::Response& res);

 private:
  std::string nome_;
  std::atomic<long long> atrasoMs_{0};
  std::atomic<Falha> falha_{Falha::Nenhuma};
  std::atomic<std::size_t> tamanhoEnorme_{100u * 1024 * 1024};
  std::atomic<long> pedidos_{0};
  std::atomic<bool> liberado_{false};
  mutable std::mutex mutex_;
  std::string ultimoAlvo_;
};

}  // namespace qv::webstub
