#pragma once
// A TCP relay on loopback for tests that cut a connection on purpose: every connection made to
// its port is relayed to the target until the relay is cut; while cut, new connections are
// closed as soon as they arrive, as if the server were unreachable.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::testsupport {

class ProxyTcp {
 public:
  // Listens on 127.0.0.1 on a free port; throws std::runtime_error when it cannot.
  ProxyTcp(std::string hostDestino, int portaDestino);
  ~ProxyTcp();
  ProxyTcp(const ProxyTcp&) = delete;
  ProxyTcp& operator=(const ProxyTcp&) = delete;

  int porta() const { return porta_; }
  // Closes every relayed connection at once and refuses new ones until restabelece().
  void corta();
  void restabelece();

 private:
  void aceita();
  void retransmite(int cliente, int servidor);
  int conectaDestino() const;

  std::string host_;
  int portaDestino_;
  int escuta_ = -1;
  int porta_ = 0;
  std::atomic<bool> parar_{false};
  std::atomic<bool> cortado_{false};
  std::mutex m_;
  std::vector<int> abertos_;  // the sockets of the relayed connections
  std::vector<std::thread> fios_;
  std::thread aceitador_;
};

}  // namespace qv::testsupport
