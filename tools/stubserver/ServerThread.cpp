#include "stubserver/ServerThread.h"

#include <chrono>
#include <stdexcept>

#include <sys/socket.h>

namespace qv::stubserver {

ServerThread::ServerThread(httplib::Server& server) : server_(server) { server_.set_keep_alive_max_count(1); }

ServerThread::~ServerThread() { stop(); }

void ServerThread::start(const std::string& host, int port) {
  // One stand-in per port: the library's default (SO_REUSEPORT) lets a second process bind the
  // same port and take half of the first one's connections.
  server_.set_socket_options([](socket_t s) {
    int yes = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  port_ = port == 0 ? server_.bind_to_any_port(host) : (server_.bind_to_port(host, port) ? port : -1);
  if (port_ <= 0) throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port));
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // The socket already queues connections; waiting here makes a stop() right after start() safe.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool ServerThread::running() const { return thread_.joinable(); }

void ServerThread::stop() {
  if (!thread_.joinable()) return;
  server_.stop();
  thread_.join();
}

}  // namespace qv::stubserver
