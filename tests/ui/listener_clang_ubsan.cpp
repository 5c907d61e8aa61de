// The listener built by clang with its undefined-behaviour checks (misaligned references among
// them, which g++ does not report), driven through the loop's roads: kept-alive requests, a body
// the loop waits for, pipelined requests and a client that goes away. Any report ends the run.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "HttpServer.h"

namespace {

int failures = 0;

void Expect(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "failed: %s\n", what);
  ++failures;
}

// Sends `bytes` on a new connection and, if asked, reads until the server closes it.
std::string Raw(int port, const std::string& bytes, bool read = true) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()) && read) {
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

}  // namespace

int main() {
  qv::ui::HttpServer server;
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::thread listener([&server] { server.listen_after_bind(); });

  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  for (int i = 0; i < 3; ++i) {
    auto res = client.Get("/");
    Expect(res && res->status == 200 && res->body == "ok", "kept-alive GET");
  }
  auto echoed = client.Post("/echo", std::string(100'000, 'x'), "text/plain");
  Expect(echoed && echoed->body.size() == 100'000, "body read by the loop");

  const std::string pipelined = Raw(port,
                                    "GET / HTTP/1.1\r\nHost: x\r\n\r\n"
                                    "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  Expect(pipelined.find("ok") != pipelined.rfind("ok"), "two pipelined answers");
  Raw(port, "GET / HT", false);  // goes away before its head is whole

  server.stop();
  listener.join();
  return failures == 0 ? 0 : 1;
}
