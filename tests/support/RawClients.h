#pragma once
// Plain TCP clients for the listener's tests and benchmarks, as a hostile client would behave:
// connections that never send a request, requests sent a header line at a time, bodies that
// are announced but not sent, each from a chosen loopback address (Linux routes all of 127/8).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv::testsupport {

// A socket connected from `from` to 127.0.0.1:port, or -1. A `receiveBuffer` above 0 makes
// its receive buffer that small (a client that takes in little).
inline int Connect(int port, const std::string& from = "127.0.0.1", int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  // The port is chosen by connect, as for a client that binds nothing: choosing it at bind
  // searches every port in use, slow once many connections have come and gone.
  const int noPort = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &noPort, sizeof noPort);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The n-th of `spread` client addresses, 127.0.0.2 onwards.
inline std::string LoopbackAddress(std::size_t n, std::size_t spread) {
  return "127.0.0." + std::to_string(2 + n % spread);
}

inline bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads what is there once `fd` is readable before `end`: the bytes read (0 at the peer's
// close), or -1 when nothing came in time.
inline ssize_t ReadBefore(int fd, std::chrono::steady_clock::time_point end, std::string& into) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  pollfd p{fd, POLLIN, 0};
  if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return -1;
  char buf[16384];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  if (n > 0) into.append(buf, static_cast<std::size_t>(n));
  return n < 0 ? 0 : n;
}

// What arrives until the peer closes, the head and `Content-Length` bytes are in, or `timeout`.
inline std::string Receive(int fd, std::chrono::milliseconds timeout) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto head = got.find("\r\n\r\n");
    if (head != std::string::npos) {
      const auto cl = got.find("Content-Length: ");
      const std::size_t length = cl != std::string::npos && cl < head ? std::stoul(got.substr(cl + 16)) : 0;
      if (got.size() >= head + 4 + length) return got;
    }
    if (ReadBefore(fd, end, got) <= 0) return got;
  }
}

// The status of a response's first line ("HTTP/1.1 413 ..."), or 0.
inline int Status(const std::string& response) {
  int status = 0;
  return std::sscanf(response.c_str(), "HTTP/1.%*d %d", &status) == 1 ? status : 0;
}

// Whether the peer closes the connection within `timeout` (what it sent first is dropped).
inline bool ClosedByPeer(int fd, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::string dropped;
  for (;;) {
    const ssize_t n = ReadBefore(fd, end, dropped);
    if (n < 0) return false;
    if (n == 0) return true;
    dropped.clear();
  }
}

// The resident memory of this process, in bytes.
inline long ResidentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * ::sysconf(_SC_PAGESIZE);
}

// What the slow clients of a HostileCrowd send slowly.
enum class Slowly {
  Heads,              // a request, one header line every interval, never finishing it
  Bodies,             // a whole head announcing a 50,000-byte event, then one byte of the body every interval
  BodiesAfterLeave,   // the same after asking leave to send (`Expect: 100-continue`)
};

// Connections held open against a server while it is in use: `idle` ones that never send a
// byte and `slow` ones that send what `slowly` says. Whatever the server closes is opened again
// at once. The clients come from `spread` loopback addresses other than 127.0.0.1.
class HostileCrowd {
 public:
  HostileCrowd(int port, std::size_t idle, std::size_t slow, std::chrono::milliseconds interval, std::size_t spread,
               Slowly slowly = Slowly::Heads)
      : port_(port), interval_(interval), spread_(spread), slowly_(slowly), clients_(idle + slow) {
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      clients_[i].slow = i >= idle;
      Open(i);
    }
    thread_ = std::thread([this] { Keep(); });
  }
  ~HostileCrowd() {
    stop_ = true;
    thread_.join();
    for (auto& c : clients_)
      if (c.fd >= 0) ::close(c.fd);
  }
  // Clients connected now, and how often the server closed one of them.
  std::size_t Connected() const { return connected_.load(); }
  std::size_t Reopened() const { return reopened_.load(); }

 private:
  struct Client {
    int fd = -1;
    bool slow = false;
    std::chrono::steady_clock::time_point nextLine;
    int lines = 0;
  };

  void Open(std::size_t i) {
    Client& c = clients_[i];
    c.fd = Connect(port_, LoopbackAddress(i, spread_));
    c.lines = 0;
    c.nextLine = std::chrono::steady_clock::now();
    const std::string body = "POST /ui/event HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 50000\r\n";
    const std::string start = slowly_ == Slowly::Heads    ? "GET / HTTP/1.1\r\n"
                              : slowly_ == Slowly::Bodies ? body + "\r\n"
                                                          : body + "Expect: 100-continue\r\n\r\n";
    if (c.fd >= 0 && c.slow && !SendAll(c.fd, start)) Drop(c);
  }

  // Reads what came: whether it was the leave to send a body.
  bool LeaveToSend(Client& c) {
    char got[64];
    const ssize_t n = ::recv(c.fd, got, sizeof got, 0);
    return slowly_ == Slowly::BodiesAfterLeave && n > 0 && std::string_view(got, static_cast<std::size_t>(n)).find(" 100 ") != std::string_view::npos;
  }

  void Drop(Client& c) {
    ::close(c.fd);
    c.fd = -1;
  }

  void Keep() {
    while (!stop_) {
      std::vector<pollfd> fds;
      std::vector<std::size_t> index;
      for (std::size_t i = 0; i < clients_.size(); ++i)
        if (clients_[i].fd >= 0) {
          fds.push_back({clients_[i].fd, POLLIN, 0});
          index.push_back(i);
        }
      connected_ = fds.size();
      ::poll(fds.data(), fds.size(), 50);
      const auto now = std::chrono::steady_clock::now();
      for (std::size_t k = 0; k < fds.size(); ++k) {
        Client& c = clients_[index[k]];
        if (fds[k].revents != 0 && !LeaveToSend(c)) {  // anything else from the server here is its closing
          Drop(c);
          continue;
        }
        if (c.slow && now >= c.nextLine) {
          const std::string piece =
              slowly_ == Slowly::Heads ? "X-Linha-" + std::to_string(++c.lines) + ": devagar\r\n" : std::string(" ");
          if (!SendAll(c.fd, piece)) Drop(c);
          c.nextLine = now + interval_;
        }
      }
      for (std::size_t i = 0; i < clients_.size() && !stop_; ++i)
        if (clients_[i].fd < 0) {
          ++reopened_;
          Open(i);
        }
    }
  }

  int port_;
  std::chrono::milliseconds interval_;
  std::size_t spread_;
  Slowly slowly_;
  std::vector<Client> clients_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> connected_{0};
  std::atomic<std::size_t> reopened_{0};
  std::thread thread_;
};

}  // namespace qv::testsupport
