#pragma once
// The listener of the form layer. Requests are parsed, routed and answered by cpp-httplib;
// between requests the connections wait in one event loop instead of each holding a worker
// thread, as the library's own loop does. So idle browsers, clients that send their request
// slowly and clients that never send one cost a socket, not a worker, and are dropped after
// their time-out; a worker is taken only when a request's head has arrived whole, and, for a
// body of stated length within the server's payload limit, the body too (after the loop's own
// "100 Continue" when the client waits for one). The bodies being read share one memory budget,
// shared out by client address; request heads are bounded by the caps on connections instead.
// Known users (signed in) stand apart from strangers. Who may hold what, and who gives way to
// whom, is ruled by ConnectionShares.
#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv::ui {

struct ConnectionLimits {
  std::size_t workers = 64;  // requests handled at the same time
  // From a connection's opening, or from the first byte of a further request on it, until
  // the request's head has arrived.
  std::chrono::milliseconds requestTimeout{10'000};
  // From the head's arrival until the body's last byte; a slower body is refused (408).
  std::chrono::milliseconds bodyTimeout{10'000};
  // A kept-alive connection without a request.
  std::chrono::milliseconds idleTimeout{60'000};
  // A response, until its last byte is taken by the client.
  std::chrono::milliseconds writeTimeout{30'000};
  // Open at once, bounded by the process's file limit. Past it a newcomer gets in where another
  // address holds at least two more strangers' connections than the newcomer's: its idle
  // connection or unfinished head nearest its time-out gives way (a request in flight or a known
  // user's connection never does). Else the newcomer waits at the door for its head (1 s at
  // most, in the few places past the total the accept thread leaves): a known user's then gets
  // in, a stranger's connection giving way; a stranger's is judged again, else answered 503.
  std::size_t maxConnections = 10'000;
  std::size_t maxConnectionsPerAddress = 256;
  // Strangers' requests of one address in the workers at once; further complete requests wait
  // their turn in the loop (their time-out running), so clients of one address that read their
  // answers slowly, send the bodies the loop does not wait for, or merely ask without pause,
  // cannot take every worker, nor keep more threads running than the cores serve well. A
  // browser opens six connections to a server; four served at once load a page as fast.
  std::size_t maxWorkersPerAddress = 4;
  // A known user's requests (see SetKnownClient) count by session instead, however many share
  // the address (an office behind one router).
  std::size_t maxWorkersPerKnownUser = 16;
  std::size_t maxHeadBytes = 64 * 1024;  // request line and headers
  // Memory for the bodies the listener reads, all connections together (a head not yet ended
  // is bounded by the caps on connections and counts for nothing here). A body that does not
  // fit waits unread, its deadline running (a client that asked leave to send it gets the
  // leave once it fits), unless bodies still arriving from an address holding more give way to
  // it: they are answered 503 with Retry-After, and the budget is so shared out by address
  // (each address that gives way keeps at least what the newcomer's then holds). A known user's
  // body (see SetKnownClient) never waits behind strangers': their bodies still arriving give
  // way to it, whatever they hold; known users share among themselves by session. Bodies over
  // 64 KB fill at most three quarters, the rest is kept for events of ordinary size. One body
  // larger than the budget is read when nothing else is held.
  std::size_t bodyBudget = 32 * 1024 * 1024;
  std::size_t keepAliveRequests = 1000;  // requests on one connection
  int backlog = SOMAXCONN;
};

class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(ConnectionLimits limits = {});
  ~HttpServer() override;

  const ConnectionLimits& Limits() const { return limits_; }

  // As the library's, with the listen backlog of the limits instead of the library's 5.
  bool bind_to_port(const std::string& host, int port, int socket_flags = 0);
  int bind_to_any_port(const std::string& host, int socket_flags = 0);
  bool listen(const std::string& host, int port, int socket_flags = 0);

  // Accepts connections until stop(); a failed accept (a shortage of descriptors or memory, an
  // error of the new connection) is logged and passed over, so it never ends the server. False
  // only when the listening socket itself is unusable. These hide the library's, whose loop
  // ends on most failures: call them on this class.
  bool listen_after_bind();
  // For good: a server stopped before it listens returns from listen_after_bind (and listen) at
  // once, its socket closed.
  void stop();
  bool is_running() const { return accepting_.load(); }

  // Takes one connection from the listening socket: its descriptor, or -1 with errno set. The
  // system's accept unless replaced (tests put failures in its way). Set before listening.
  using AcceptFunction = std::function<int(int listener)>;
  void SetAcceptFunction(AcceptFunction accept) { accept_ = std::move(accept); }

  // Reads at most `size` bytes a connection has for the listener's loop into `into`: the
  // system's recv unless replaced (tests watch the loop's reads). Set before listening.
  using ReceiveFunction = std::function<ssize_t(int fd, char* into, std::size_t size)>;
  void SetReceiveFunction(ReceiveFunction receive) { receive_ = std::move(receive); }

  // Connections open now, in the loop or in a worker.
  std::size_t OpenConnections() const;
  // Connections holding a descriptor: open, or accepted and not yet taken by the loop. The
  // accept thread takes no further connection while these are at the total and a small margin
  // (AcceptCeiling): the descriptors kept for files, the database and the log stay free, and
  // the rest of a burst waits in the listen backlog. True while it so waits for one to close.
  std::size_t ConnectionsHeld() const;
  std::size_t AcceptCeiling() const;
  bool WaitingForRoom() const;

  // Bytes of the bodies' budget held now (for each body the loop reads, its request's room and
  // the worker's copy, until the request is answered), and the most held at once since the
  // server started.
  std::size_t BytesHeld() const;
  std::size_t PeakBytesHeld() const;

  // The largest body the route of a request target ("/ui/event?x") takes; the loop waits only
  // for bodies within it (larger ones go at once to the handler, which refuses them unread).
  // Unset: the server's payload limit. Set before the server listens.
  void SetBodyLimit(std::function<std::size_t(std::string_view target)> limit) { bodyLimit_ = std::move(limit); }

  // Who is a known user, from the Cookie header of a request whose head has arrived: a key that
  // tells the user's session from others (a live signed-in session's, a valid device token's), or
  // empty for a stranger. A known user's body never waits behind strangers' bodies, and its
  // connection is never closed to make room (see ConnectionShares). Called on the listener's
  // thread for every such head: it must answer at once. Unset: everyone is a stranger. Set
  // before the server listens.
  void SetKnownClient(std::function<std::string(std::string_view cookies)> known) { knownClient_ = std::move(known); }

  // Memory of the requests the listener holds now: heads being read, bodies and their copies.
  std::size_t BufferedBytes() const;

 private:
  class Loop;
  class Room;
  bool RaiseBacklog();
  bool AcceptUntilStopped(int listener);
  // One connection, non-blocking, and its peer's address (`len` 0 when unknown); -1 on a failure.
  int Accept(int listener, sockaddr_storage& addr, socklen_t& len);

  ConnectionLimits limits_;
  std::function<std::size_t(std::string_view)> bodyLimit_;
  std::function<std::string(std::string_view)> knownClient_;
  AcceptFunction accept_;
  ReceiveFunction receive_;
  std::mutex listenMutex_;  // the listening socket's hand-over between stop() and the loop
  bool stopped_ = false;
  std::atomic<bool> accepting_{false};
  std::unique_ptr<Room> room_;  // before the loop, which frees its room as connections close
  std::unique_ptr<Loop> loop_;
};

// Called by a handler (or a pre-routing handler) on a worker of HttpServer: the connection is
// closed once the response is written, reading and dropping what the client still sends for a
// moment, so that it receives the response. Elsewhere it does nothing.
void CloseConnectionAfterResponse();

// The length a Content-Length value states: only digits, at most 18 of them; none otherwise. The
// listener and the handlers judge a body's length by this one rule.
std::optional<std::size_t> StatedLength(std::string_view text);

}  // namespace qv::ui
