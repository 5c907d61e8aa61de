#include "webstub/WebStub.h"

#include <stdexcept>
#include <thread>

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
    // One request per connection: an idle kept-alive connection would hold stop() for seconds.
    server.set_keep_alive_max_count(1);
    // Requests of several sessions (and a route's parallel requests) are answered side by side.
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    for (auto& s : servicos) s->Rotas(server);
  }

  WebStubOptions options;
  std::vector<std::unique_ptr<Servico>> servicos;
  httplib::Server server;
  std::thread thread;
  int port = 0;
};

WebStub::WebStub(WebStubOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

WebStub::~WebStub() { stop(); }

void WebStub::start() {
  auto& server = impl_->server;
  const auto& o = impl_->options;
  // One stand-in per port: the library's default (SO_REUSEPORT) lets a second process bind the
  // same port and take half of the first one's connections.
  server.set_socket_options([](socket_t s) { int yes = 1; ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes); });
  impl_->port = o.port == 0 ? server.bind_to_any_port(o.host) : (server.bind_to_port(o.host, o.port) ? o.port : -1);
  if (impl_->port <= 0) throw std::runtime_error("cannot listen on " + o.host + ":" + std::to_string(o.port));
  impl_->thread = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void WebStub::stop() {
  if (!impl_->thread.joinable()) return;
  for (auto& s : impl_->servicos) s->Libera();
  impl_->server.stop();
  impl_->thread.join();
}

int WebStub::port() const { return impl_->port; }

std::string WebStub::baseUrl() const { return "http://" + impl_->options.host + ":" + std::to_string(impl_->port); }

Servico& WebStub::servico(std::string_view nome) {
  for (auto& s : impl_->servicos)
    if (s->Nome() == nome) return *s;
  throw std::out_of_range("no such service: " + std::string(nome));
}

const std::vector<std::unique_ptr<Servico>>& WebStub::servicos() const { return impl_->servicos; }

}  // namespace qv::webstub
