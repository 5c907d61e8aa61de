#pragma once
// The local stand-in for the external web services that the monitoring forms call: one HTTP
// port, one Servico per service (each with its own switches and request counter). Tests start it
// in-process on a free port; the demo runs it as qv-webstub.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "webstub/Servico.h"

namespace qv::webstub {

struct WebStubOptions {
  std::string host = "127.0.0.1";
  int port = 0;                // 0: any free port
  std::string chaveDistancia;  // the distance service's API key; empty: any key
};

class WebStub {
 public:
  explicit WebStub(WebStubOptions options = {});
  ~WebStub();
  WebStub(const WebStub&) = delete;
  WebStub& operator=(const WebStub&) = delete;

  // Binds and serves on threads of its own; throws std::runtime_error when the port is taken.
  void start();
  void stop();
  int port() const;
  std::string baseUrl() const;  // "http://127.0.0.1:port"

  // The services by name ("distancia", "mapa", ...); throws std::out_of_range for an unknown one.
  Servico& servico(std::string_view nome);
  const std::vector<std::unique_ptr<Servico>>& servicos() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::webstub
