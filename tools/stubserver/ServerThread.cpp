#include "stubserver/ServerThread.h"

#include <chrono>
#include <stdexcept>

namespace qv::stubserver {

ServerThread::ServerThread(httplib::Server& server) : server_(server) { server_.set_keep_alive_max_count(1); }

ServerThread::~ServerThread() { stop(); }

void ServerThread::start(const std::string& host, int port) {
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
