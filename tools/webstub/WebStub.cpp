/*
 * Builds the three services and the HTTP server together in Impl. The constructor gives the server
 * a pool of 16 threads and lets each service mount its routes before anything is served. Start,
 * stop, port and baseUrl are forwarded to the ServerThread. stop releases requests held by
 * SemResposta before the thread stops.
 */
#include "webstub/WebStub.h"

#include <stdexcept>

#include "stubserver/ServerThread.h"
#include "webstub/ServicoCep.h"
#include "webstub/ServicoDistancia.h"
#include "webstub/ServicoMapa.h"

namespace qv::webstub {

struct WebStub::Impl {
  explicit Impl(WebStubOptions o) : options(std::move(o)) {
    // A new service: its source file, and one line here.
    servicos.push_back(std::make_unique<ServicoDistancia>(options.chaveDistancia));
    servicos.push_back(std::make_unique<ServicoMapa>());
    servicos.push_back(std::make_unique<ServicoCep>());
    // Requests of several sessions (and a route's parallel requests) are answered side by side.
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    for (auto& s : servicos) s->Rotas(server);
  }

  WebStubOptions options;
  std::vector<std::unique_ptr<Servico>> servicos;
  httplib::Server server;
  // Declared after server, so the server exists when it is handed over and is destroyed after
  // serving.
  stubserver::ServerThread serving{server};
};

WebStub::WebStub(WebStubOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

WebStub::~WebStub() { stop(); }

void WebStub::start() { impl_->serving.start(impl_->options.host, impl_->options.port); }

void WebStub::stop() {
  // Returns early when not running, so calling stop again, or the destructor after stop, does
  // nothing more.
  if (!impl_->serving.running()) return;
  for (auto& s : impl_->servicos) s->Libera();
  impl_->serving.stop();
}

int WebStub::port() const { return impl_->serving.port(); }

std::string WebStub::baseUrl() const { return "http://" + impl_->options.host + ":" + std::to_string(port()); }

Servico& WebStub::servico(std::string_view nome) {
  for (auto& s : impl_->servicos)
    if (s->Nome() == nome) return *s;
  // A name is compared in full with Nome(), so "dist" matches nothing.
  throw std::out_of_range("no such service: " + std::string(nome));
}

const std::vector<std::unique_ptr<Servico>>& WebStub::servicos() const { return impl_->servicos; }

}  // namespace qv::webstub
