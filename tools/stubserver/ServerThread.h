#pragma once
// Serves an httplib::Server on a thread of its own, so that a test can start a stand-in in-process
// on a free port and stop it again.
#include <string>
#include <thread>

#include <httplib.h>

namespace qv::stubserver {

class ServerThread {
 public:
  // Also sets one request per connection: an idle kept-alive connection would hold stop() for seconds.
  explicit ServerThread(httplib::Server& server);
  ~ServerThread();
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // Binds (port 0: any free port) and serves; throws std::runtime_error when the port is taken.
  void start(const std::string& host, int port);
  bool running() const;
  void stop();
  int port() const { return port_; }

 private:
  httplib::Server& server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace qv::stubserver
