/*
 * Relays TCP connections from a loopback port to a target, with one acceptor thread and one thread
 * per relayed pair. The acceptor connects each new client to the target and records both sockets
 * in abertos_ under m_. Each relay thread copies bytes until either side ends, then removes its
 * pair. corta shuts down every recorded socket, and parar_ stops every loop; all loops poll with a
 * 50 ms timeout so they notice it.
 */
#include "tests/support/ProxyTcp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

namespace qv::testsupport {

ProxyTcp::ProxyTcp(std::string hostDestino, int portaDestino) : host_(std::move(hostDestino)), portaDestino_(portaDestino) {
  // A write to a connection the relay has just cut must fail with an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  escuta_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t tamanho = sizeof a;
  // The zeroed port lets the kernel pick a free one, which getsockname then reads back.
  if (escuta_ < 0 || ::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(escuta_, 16) != 0 ||
      ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &tamanho) != 0) {
    // A throwing constructor runs no destructor, so the socket is closed here.
    if (escuta_ >= 0) ::close(escuta_);
    throw std::runtime_error("ProxyTcp: não foi possível escutar em 127.0.0.1");
  }
  porta_ = ntohs(a.sin_port);
  aceitador_ = std::thread([this] { aceita(); });
}

ProxyTcp::~ProxyTcp() {
  // parar_ comes first so no new pair appears; the acceptor is joined before fios_ is read, since
  // only it appends to fios_.
  parar_ = true;
  corta();
  aceitador_.join();
  for (auto& f : fios_) f.join();
  ::close(escuta_);
}

void ProxyTcp::corta() {
  cortado_ = true;
  std::lock_guard lk(m_);
  for (int s : abertos_) ::shutdown(s, SHUT_RDWR);
}

// Only new connections are affected; pairs cut earlier stay closed.
void ProxyTcp::restabelece() { cortado_ = false; }

int ProxyTcp::conectaDestino() const {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(portaDestino_));
  // inet_pton needs a numeric IPv4 address; any failure yields -1.
  if (s < 0 || ::inet_pton(AF_INET, host_.c_str(), &a.sin_addr) != 1 ||
      ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (s >= 0) ::close(s);
    return -1;
  }
  return s;
}

void ProxyTcp::aceita() {
  while (!parar_) {
    pollfd p{escuta_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int cliente = ::accept(escuta_, nullptr, nullptr);
    if (cliente < 0) continue;
    // While cut, the target is not contacted and the client is closed at once.
    const int servidor = cortado_ ? -1 : conectaDestino();
    if (servidor < 0) {
      ::close(cliente);
      continue;
    }
    std::lock_guard lk(m_);
    abertos_.push_back(cliente);
    abertos_.push_back(servidor);
    fios_.emplace_back([this, cliente, servidor] { retransmite(cliente, servidor); });
  }
}

// Copies bytes both ways until either side closes or the relay is cut.
void ProxyTcp::retransmite(int cliente, int servidor) {
  char buffer[65536];
  pollfd p[2] = {{cliente, POLLIN, 0}, {servidor, POLLIN, 0}};
  for (bool aberto = true; aberto && !parar_;) {
    // A timeout returns 0 with no revents set, so the loop only rechecks parar_.
    if (::poll(p, 2, 50) < 0) break;
    for (int k = 0; k < 2 && aberto; ++k) {
      if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(p[k].fd, buffer, sizeof buffer, 0);
      // Zero means the peer closed; checking cortado_ drops data that arrives after corta.
      if (n <= 0 || cortado_) {
        aberto = false;
        break;
      }
      // Loops over partial sends until all n bytes are out.
      for (ssize_t enviado = 0; enviado < n && aberto;) {
        const ssize_t m = ::send(p[1 - k].fd, buffer + enviado, static_cast<size_t>(n - enviado), MSG_NOSIGNAL);
        if (m <= 0) aberto = false;
        else enviado += m;
      }
    }
  }
  // Closing and erasing under m_ keeps corta from shutting down a descriptor number that has just
  // been reused.
  std::lock_guard lk(m_);
  for (int s : {cliente, servidor}) {
    ::shutdown(s, SHUT_RDWR);
    ::close(s);
    abertos_.erase(std::remove(abertos_.begin(), abertos_.end(), s), abertos_.end());
  }
}

}  // namespace qv::testsupport
