#include "HttpServer.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "AddressKey.h"
#include "ConnectionShares.h"
#include "platform/os/Memory.h"
#include "platform/text/TextHelpers.h"

namespace qv::ui {

namespace {

using Clock = std::chrono::steady_clock;

thread_local bool tCloseAfterResponse = false;

constexpr std::string_view kEndOfHead = "\r\n\r\n";
// How long a closing connection is read and dropped, so that the client receives the
// response before the socket goes (closing with unread data would reset the connection).
constexpr std::chrono::milliseconds kDrainTime{2'000};
constexpr std::size_t kDrainBytes = 16 * 1024 * 1024;  // past this the client is not waited for
// Reads of one connection per wake-up of the loop, so that one fast sender cannot hold it. A
// head not yet ended gets one: the loop then serves every other ready connection before it
// reads on (epoll puts one still ready at the back of the line), so thousands of long heads
// arriving at once delay another client's request by a piece each, not by a whole head each.
constexpr int kReadsPerWakeUp = 16;
constexpr int kHeadReadsPerWakeUp = 1;
// A head is read in small pieces, so that little of a body behind it is taken before the body
// has room in the budget; a body in larger ones, only its own bytes.
constexpr std::size_t kHeadPiece = 4 * 1024;
constexpr std::size_t kBodyPiece = 16 * 1024;
// Once this much was held at once and most of it is gone, the freed memory goes back to the
// system, at most once per interval (it walks the whole heap).
constexpr std::size_t kFlood = 4 * 1024 * 1024;
constexpr std::chrono::seconds kReturnMemoryInterval{1};
constexpr std::size_t kReserveFiles = 128;  // descriptors kept for files, the database, the log
// Connections the accept thread may hold past the total, out of the reserve. The loop lets a
// newcomer past the total in (another address's connection giving way) only once it was
// accepted, so the accept thread must be able to hand it some; a few suffice, as the loop
// refuses or admits them at once, and the rest of the reserve stays free.
constexpr std::size_t kAcceptMargin = 16;
// A newcomer past the total waits at the door this long at most for its head: a browser sends
// it at once, and the door's few places are not to be held by clients that send nothing.
constexpr std::chrono::milliseconds kHeadTimeAtTheDoor{1'000};
// A newcomer of an address holding fewer connections than this (a lone visitor's last one may
// still be closing) is taken ahead of the loop's other chores.
constexpr std::size_t kAheadBelow = 2;
constexpr std::string_view kBodyTooSlow =
    "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// To a body that gave way to another address's: the client sends it again a moment later.
constexpr std::string_view kComeBackLater =
    "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

using qv::text::SameLetters;

// A header line of a request head: where it starts, where the next one does, and its value.
struct HeaderLine {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view value;
};

// The first line of a header in a request head (its first line, as a parser would), if present.
std::optional<HeaderLine> FindHeader(std::string_view head, std::string_view name) {
  for (std::size_t line = head.find("\r\n"); line != std::string_view::npos && line + 2 < head.size();) {
    const std::size_t start = line + 2;
    const std::size_t end = head.find("\r\n", start);
    const std::string_view text = head.substr(start, end == std::string_view::npos ? head.npos : end - start);
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && SameLetters(text.substr(0, colon), name)) {
      std::string_view value = text.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      return HeaderLine{start, end == std::string_view::npos ? head.size() : end + 2, value};
    }
    line = end;
  }
  return std::nullopt;
}

std::optional<std::string_view> HeadHeader(std::string_view head, std::string_view name) {
  const auto line = FindHeader(head, name);
  return line ? std::optional(line->value) : std::nullopt;
}

// The heap memory a string takes (none while it fits in the string itself).
std::size_t HeapBytes(const std::string& s) { return s.capacity() > std::string().capacity() ? s.capacity() : 0; }

// The string in a block of exactly `capacity` bytes (a string's own growth at least doubles).
void Regrow(std::string& s, std::size_t capacity) {
  std::string grown;
  grown.reserve(capacity);
  grown.append(s);
  s.swap(grown);
}

int MillisUntil(Clock::time_point deadline) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// Waits until the socket is ready for `events` or the deadline passes.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, MillisUntil(deadline));
    if (r > 0) return true;  // errors and hang-ups too: the next call reports them
    if (r == 0 || errno != EINTR) return false;
  }
}

std::string NumericAddress(const sockaddr_storage& addr, socklen_t len, int& port) {
  char host[NI_MAXHOST] = "";
  char serv[NI_MAXSERV] = "";
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return {};
  port = std::atoi(serv);
  return host;
}

// Every connection is a descriptor: the soft limit goes up to the hard one.
std::size_t RaiseFileLimit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 1024;
  if (rl.rlim_cur < rl.rlim_max) {
    rlimit raised = rl;
    raised.rlim_cur = rl.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) rl = raised;
  }
  return rl.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(rl.rlim_cur);
}

// What a failed accept calls for. The new connection's own failures (aborted, refused by a
// firewall rule, the network errors Linux passes on from it) and interrupted calls are passed
// over; a shortage of descriptors or memory gets a pause too, as the connection still waits.
enum class AcceptFailure { PassOver, Shortage, ListenerGone };

AcceptFailure JudgeAcceptFailure(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return AcceptFailure::Shortage;
    case EBADF:
    case ENOTSOCK:
    case EINVAL:
    case EFAULT:
      return AcceptFailure::ListenerGone;
    default:
      return AcceptFailure::PassOver;
  }
}

// Time for workers and time-outs to free what is short, instead of spinning on the waiting connection.
constexpr std::chrono::milliseconds kShortagePause{50};

// Failed accepts in the server log: each kind at once the first time, then at most once a minute
// with the count left unsaid meanwhile, so failures that last (or alternate) write a few lines a minute.
class AcceptFailureLog {
 public:
  void Failed(int error) {
    const auto now = Clock::now();
    auto [it, first] = kinds_.try_emplace(error);
    Kind& kind = it->second;
    if (!first && now - kind.lastSaid < std::chrono::minutes(1)) {
      ++kind.unsaid;
      return;
    }
    std::cerr << "[conexões] Falha ao aceitar conexão: " << std::strerror(error);
    if (kind.unsaid > 0) std::cerr << " (" << kind.unsaid << " falhas omitidas desde o último aviso)";
    std::cerr << std::endl;
    kind.lastSaid = now;
    kind.unsaid = 0;
  }

 private:
  struct Kind {
    Clock::time_point lastSaid{};
    std::size_t unsaid = 0;
  };
  std::unordered_map<int, Kind> kinds_;
};

struct Connection {
  enum class State { Head, Body, Idle, Waiting, Working, Draining };

  int fd = -1;
  std::uint64_t id = 0;
  std::string address;  // the key the peer counts by (AddressKey)
  std::string peer;     // the peer's address as the system gives it
  int port = 0;
  std::string buffer;    // received, not yet taken by the parser from `taken` on
  std::size_t taken = 0;
  std::size_t headSearched = 0;  // no head ends before this
  State state = State::Head;
  Clock::time_point deadline;      // of the state, while in the loop
  Clock::time_point requestStart;  // the request's clock
  Clock::time_point bodyDeadline;  // of the request's body, from its head's arrival
  std::size_t requestBytes = 0;    // head and body, while the loop waits for the body
  std::size_t served = 0;
  std::size_t drained = 0;
  std::size_t counted = 0;   // the buffer's memory in the listener's memory count
  std::size_t copy = 0;      // room kept in the memory count for the worker's copy of the body
  bool admitted = false;     // the body has room in the budget (else it waits unread)
  bool known = false;        // its request is a known user's (its head's cookies said so)
  std::string holder;        // whose share the request's body counts in: a known user's session, else the address
  bool leaveAsked = false;   // the client sends the body after "100 Continue"
  bool watched = false;      // in the loop's epoll set

  std::size_t Pending() const { return buffer.size() - taken; }
  // Looks only at what came since the last look: a head is read in many pieces.
  bool HasHead() {
    const std::size_t from = std::max(taken, headSearched);
    if (buffer.find(kEndOfHead, from) != std::string::npos) return true;
    headSearched = std::max(from, buffer.size() - std::min(buffer.size(), kEndOfHead.size() - 1));
    return false;
  }
  std::string_view Head() const {
    const std::size_t end = buffer.find(kEndOfHead, taken);
    return end == std::string::npos ? std::string_view() : std::string_view(buffer).substr(taken, end + 2 - taken);
  }
  // Drops what the parser took, and with it the memory of a large body: what is left (a
  // further request) goes to a block of its own size.
  void Compact() {
    std::string rest = buffer.substr(taken);
    buffer.swap(rest);
    taken = 0;
    headSearched = 0;
  }
};

// The library's view of a connection during one request: reads come first from what the
// loop has already received, then from the socket until the request's deadline.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(Connection& c, Clock::time_point readDeadline, std::chrono::milliseconds writeTimeout)
      : c_(c), readDeadline_(readDeadline), writeTimeout_(writeTimeout) {}

  bool is_readable() const override { return c_.Pending() > 0 || WaitFor(c_.fd, POLLIN, readDeadline_); }
  bool is_writable() const override { return WaitFor(c_.fd, POLLOUT, WriteDeadline()); }

  ssize_t read(char* ptr, size_t size) override {
    if (c_.Pending() == 0) {
      c_.buffer.clear();
      c_.taken = 0;
      c_.headSearched = 0;
      const ssize_t got = Receive();
      if (got <= 0) return got;
    }
    const std::size_t n = std::min(size, c_.Pending());
    std::memcpy(ptr, c_.buffer.data() + c_.taken, n);
    c_.taken += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitFor(c_.fd, POLLOUT, WriteDeadline())) return -1;
      } else {
        return -1;
      }
    }
    return static_cast<ssize_t>(done);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.peer;
    port = c_.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    port = 0;
    ip.clear();
    if (::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) ip = NumericAddress(addr, len, port);
  }
  socket_t socket() const override { return c_.fd; }

 private:
  // Appends what the socket has; 0 at the end of the stream, -1 on an error or the deadline.
  ssize_t Receive() {
    char chunk[16 * 1024];
    for (;;) {
      const ssize_t n = ::recv(c_.fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        c_.buffer.append(chunk, static_cast<std::size_t>(n));
        return n;
      }
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !WaitFor(c_.fd, POLLIN, readDeadline_)) return -1;
    }
  }

  Clock::time_point WriteDeadline() const {
    if (!writeStart_) writeStart_ = Clock::now();
    return *writeStart_ + writeTimeout_;
  }

  Connection& c_;
  Clock::time_point readDeadline_;
  std::chrono::milliseconds writeTimeout_;
  mutable std::optional<Clock::time_point> writeStart_;
};

}  // namespace

void CloseConnectionAfterResponse() { tCloseAfterResponse = true; }

std::optional<std::size_t> StatedLength(std::string_view text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::size_t length = 0;
  for (char digit : text) length = length * 10 + static_cast<std::size_t>(digit - '0');
  return length;
}

// The connections holding a descriptor (open, or accepted and not yet taken by the loop) and
// their ceiling: the accept thread waits for room before it takes one, the loop frees the room
// of each connection it closes.
class HttpServer::Room {
 public:
  explicit Room(std::size_t ceiling) : ceiling_(ceiling) {}

  // Until a connection may be taken (then counted as held), or false once stopped.
  bool Take() {
    std::unique_lock lock(mutex_);
    if (held_ >= ceiling_ && !stopped_) {
      waiting_ = true;
      freed_.wait(lock, [this] { return held_ < ceiling_ || stopped_; });
      waiting_ = false;
    }
    if (stopped_) return false;
    ++held_;
    return true;
  }

  // A connection taken was closed (or failed to be taken).
  void Free() {
    std::lock_guard lock(mutex_);
    --held_;
    if (waiting_) freed_.notify_one();
  }

  void Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    freed_.notify_all();
  }

  std::size_t Held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }
  std::size_t Ceiling() const { return ceiling_; }
  bool Waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  const std::size_t ceiling_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t held_ = 0;
  bool waiting_ = false;
  bool stopped_ = false;
};

namespace {

// A connection as the accept thread hands it to the loop: made non-blocking, its peer read. The
// accept thread does this, so that the loop, which every connection waits on, makes fewer calls.
struct Accepted {
  int fd = -1;
  std::string peer;     // numeric address
  int port = 0;
  std::string address;  // the key the peer counts by (AddressKey)
};

// A connection the accept made non-blocking, with its peer's address as the accept gave it
// (`len` 0: unknown).
Accepted Prepare(int fd, const sockaddr_storage& addr, socklen_t len) {
  Accepted a;
  a.fd = fd;
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  if (len > 0) a.peer = NumericAddress(addr, len, a.port);
  a.address = AddressKey(a.peer);
  return a;
}

}  // namespace

// One thread waits on every connection between requests (epoll); a fixed set of workers
// runs the requests whose heads have arrived. A connection belongs to the loop or to one
// worker at a time; the loop alone opens, counts and closes them.
class HttpServer::Loop {
 public:
  Loop(HttpServer& server, const ConnectionLimits& limits)
      : server_(server), limits_(limits), bodies_(limits.bodyBudget) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ < 0 || wake_ < 0) throw std::runtime_error("epoll: " + std::string(std::strerror(errno)));
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    thread_ = std::thread([this] { Run(); });
    for (std::size_t i = 0; i < std::max<std::size_t>(1, limits_.workers); ++i)
      workers_.emplace_back([this] { Work(); });
  }

  ~Loop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    Wake();
    thread_.join();
    {
      std::lock_guard lock(workMutex_);
      workStop_ = true;
    }
    workReady_.notify_all();
    for (auto& w : workers_) w.join();
    for (auto& [id, c] : connections_) ::close(c->fd);
    for (const auto* waiting : {&incoming_, &afterChores_})
      for (const Accepted& a : *waiting) ::close(a.fd);
    ::close(wake_);
    ::close(epoll_);
  }

  // From the accept loop.
  void Adopt(Accepted a) {
    {
      std::lock_guard lock(mutex_);
      if (!stop_) {
        incoming_.push_back(std::move(a));
        incomingWaiting_.store(true, std::memory_order_release);
        a.fd = -1;
      }
    }
    if (a.fd >= 0) CloseTaken(a.fd);
    Wake();
  }

  std::size_t Open() const { return open_.load(); }
  std::size_t Held() const { return held_.load(); }
  std::size_t PeakHeld() const { return peak_.load(); }
  std::size_t Buffered() const { return memory_.load(); }

 private:
  enum class Outcome { Park, Close };

  // Closes a connection the accept thread took, freeing its room.
  void CloseTaken(int fd) {
    ::close(fd);
    server_.room_->Free();
  }

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wake_, &one, sizeof one);
  }

  void Run() {
    std::vector<epoll_event> events(256);
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stop_) return;
      }
      const auto wakeUp = NextWakeUp();
      const int timeout = wakeUp ? MillisUntil(*wakeUp) : -1;
      const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);
      TakeIncoming();
      for (int i = 0; i < n; ++i) {
        // Copied out: epoll_event is packed, so its member is not aligned for a reference.
        const std::uint64_t id = events[i].data.u64;
        if (id == 0) {
          std::uint64_t count = 0;
          [[maybe_unused]] auto ignored = ::read(wake_, &count, sizeof count);
          continue;
        }
        if (auto it = connections_.find(id); it != connections_.end()) OnReadable(*it->second);
        TakeLoneNewcomers();
      }
      TakeHandedOver();
      Expire();
      AdmitWaiting();
      ReturnMemoryAfterFlood();
    }
  }

  std::optional<Clock::time_point> NextWakeUp() const {
    if (roomFreed_) return Clock::now();  // bodies that gave way left room for others
    std::optional<Clock::time_point> next = MemoryReturnDue();
    if (!deadlines_.empty() && (!next || deadlines_.begin()->first < *next)) next = deadlines_.begin()->first;
    return next;
  }

  // New connections are taken as the loop wakes and again once its chores are done.
  void TakeIncoming() {
    std::vector<Accepted> taken = std::exchange(afterChores_, {});
    for (Accepted& a : Incoming()) taken.push_back(std::move(a));
    for (Accepted& a : taken) Register(std::move(a));
  }

  // Between the chores, a newcomer of an address holding hardly any connection is taken too, so
  // that a lone visitor's request is not held behind the tidying of others' connections; a
  // crowd's newcomers wait for the end of the chores, as they would without it.
  void TakeLoneNewcomers() {
    for (Accepted& a : Incoming()) {
      if (addresses_.Count(a.address) < kAheadBelow) Register(std::move(a));
      else afterChores_.push_back(std::move(a));
    }
  }

  // What the accept thread handed over since the last look (the flag spares the lock).
  std::vector<Accepted> Incoming() {
    std::vector<Accepted> incoming;
    if (!incomingWaiting_.load(std::memory_order_acquire)) return incoming;
    std::lock_guard lock(mutex_);
    incoming.swap(incoming_);
    incomingWaiting_.store(false, std::memory_order_relaxed);
    return incoming;
  }

  void TakeHandedOver() {
    std::vector<std::pair<Connection*, Outcome>> returned;
    {
      std::lock_guard lock(mutex_);
      returned.swap(returned_);
    }
    for (auto& [c, outcome] : returned) {
      ReleaseCharge(*c);
      Recount(*c);
      const std::string holder = c->holder;  // still the served request's: the next head is judged in Park
      if (auto it = working_.find(holder); it != working_.end() && --it->second == 0) working_.erase(it);
      if (outcome == Outcome::Close) AwaitPeerClose(*c);  // the worker told the peer
      else Park(*c);
      NextInLine(holder);
      TakeLoneNewcomers();
    }
    TakeIncoming();
  }

  void Register(Accepted a) {
    const int fd = a.fd;
    std::string address = std::move(a.address);
    // One address cannot take every connection, and past the total they are shared out: a
    // newcomer nobody gives way to waits at the door for its head, to be judged by who it is.
    if (addresses_.Count(address) >= limits_.maxConnectionsPerAddress) {
      CloseTaken(fd);
      return;
    }
    const bool atTheDoor = addresses_.In() >= limits_.maxConnections && !MakeRoomForConnection(address);
    if (atTheDoor) MakeRoomAtTheDoor();
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->id = ++lastId_;
    c->address = std::move(address);
    c->peer = std::move(a.peer);
    c->port = a.port;
    c->requestStart = Clock::now();
    if (atTheDoor) addresses_.OpenedAtTheDoor(c->id, c->address);
    else addresses_.Opened(c->id, c->address);
    ++open_;
    Connection& ref = *c;
    connections_[c->id] = std::move(c);
    const auto headTime = atTheDoor ? std::min(limits_.requestTimeout, kHeadTimeAtTheDoor) : limits_.requestTimeout;
    ReadFirstHead(ref, ref.requestStart + headTime);
  }

  // A new connection's head has mostly come with it: it is read at once, and the connection
  // goes into the epoll set only while its head is still to come.
  void ReadFirstHead(Connection& c, Clock::time_point deadline) {
    const std::uint64_t id = c.id;
    c.state = Connection::State::Head;
    SetDeadline(c, deadline);
    OnReadable(c);
    const auto it = connections_.find(id);
    if (it != connections_.end() && it->second->state == Connection::State::Head) AddToEpoll(*it->second);
  }

  // The door's places are what the accept thread's margin leaves past the connections in (known
  // users' may be in past the total), less one so that it can always hand the loop one more
  // newcomer: when they are all taken, the newcomer there the longest goes (it had its turn to
  // send its head), and the descriptors kept for files stay free.
  void MakeRoomAtTheDoor() {
    const std::size_t in = std::max(addresses_.In(), limits_.maxConnections);
    const std::size_t ceiling = server_.room_->Ceiling();
    const std::size_t places = ceiling > in + 1 ? ceiling - in - 1 : 1;
    while (addresses_.AtTheDoor() >= places) Close(*connections_.at(*addresses_.AtTheDoorLongest()));
  }

  // A newcomer that waited at the door sent its head: a known user's gets in, a stranger's
  // connection giving way where one may (else it holds one of the door's places until it ends);
  // a stranger's only where the shares let it in now, else it is told to come back later and
  // closed. False when it was closed.
  bool LetInAtTheDoor(Connection& c) {
    if (!addresses_.AtTheDoor(c.id)) return true;
    if (addresses_.In() >= limits_.maxConnections) {
      const auto givingWay = addresses_.GivingWayTo(c.address, c.known);
      if (!givingWay && !c.known) {
        [[maybe_unused]] auto ignored = ::send(c.fd, kComeBackLater.data(), kComeBackLater.size(), MSG_NOSIGNAL);
        Close(c);
        return false;
      }
      if (givingWay) Close(*connections_.at(*givingWay));
    }
    addresses_.LetIn(c.id);
    return true;
  }

  // Past the total, connections are shared out by address as the sessions without a user are
  // (see ConnectionShares): an idle connection or an unfinished head of the address holding the
  // most gives way, never a request in flight nor a known user's connection; else the newcomer
  // is refused before anything of it is read.
  bool MakeRoomForConnection(const std::string& address) {
    const auto givingWay = addresses_.GivingWayTo(address);
    if (!givingWay) return false;
    Close(*connections_.at(*givingWay));
    return true;
  }

  // The connection waits in the loop until `deadline` (or its state ends first).
  void SetDeadline(Connection& c, Clock::time_point deadline) {
    c.deadline = deadline;
    deadlines_.emplace(deadline, c.id);
    // Idle, or its request's head unfinished, it may be closed to make room; in flight, never.
    const bool mayGo = c.state == Connection::State::Head || c.state == Connection::State::Idle;
    addresses_.Parked(c.id, deadline, mayGo);
  }

  void ClearDeadline(Connection& c) {
    deadlines_.erase({c.deadline, c.id});
    addresses_.Unparked(c.id);
  }

  void Watch(Connection& c, Connection::State state, Clock::time_point deadline) {
    c.state = state;
    SetDeadline(c, deadline);
    AddToEpoll(c);
  }

  void AddToEpoll(Connection& c) {
    if (c.watched) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = c.id;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &ev);
    c.watched = true;
  }

  void Unwatch(Connection& c) {
    ClearDeadline(c);
    if (c.watched) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
    c.watched = false;
  }

  void OnReadable(Connection& c) {
    // Not read while its body waits for room: only a hang-up or an error wakes it.
    if (c.state == Connection::State::Body && !c.admitted) return Close(c);
    char chunk[kBodyPiece];
    const int readsNow = c.state == Connection::State::Head ? kHeadReadsPerWakeUp : kReadsPerWakeUp;
    for (int reads = 0; reads < readsNow; ++reads) {
      const std::size_t piece = ReadPiece(c);
      const ssize_t n = server_.receive_ ? server_.receive_(c.fd, chunk, piece) : ::recv(c.fd, chunk, piece, 0);
      if (n == 0) return Close(c);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return Close(c);
      }
      if (c.state == Connection::State::Draining) {
        c.drained += static_cast<std::size_t>(n);
        if (c.drained > kDrainBytes) return Close(c);
        continue;
      }
      Append(c, chunk, static_cast<std::size_t>(n));
      Recount(c);
      BodyRead(c);
      if (c.state == Connection::State::Body ? c.Pending() >= c.requestBytes
                                             : c.HasHead() || c.Pending() > limits_.maxHeadBytes)
        break;
    }
    if (c.state == Connection::State::Draining) return;
    if (c.state == Connection::State::Body) {
      if (c.Pending() < c.requestBytes) return;
      Unwatch(c);
      BodyArrived(c);
      return Dispatch(c);
    }
    if (c.state == Connection::State::Idle && c.Pending() > 0) {
      // A further request: its own clock starts with its first byte.
      Unwatch(c);
      c.requestStart = Clock::now();
      Watch(c, Connection::State::Head, c.requestStart + limits_.requestTimeout);
    }
    if (c.HasHead()) {
      Unwatch(c);
      return HeadArrived(c);
    }
    if (c.Pending() > limits_.maxHeadBytes) Close(c);
  }

  // A head's buffer grows by doubling, but never past what a head and one piece more may take,
  // so the caps on connections bound the memory of heads (a body's room is made at admission).
  void Append(Connection& c, const char* bytes, std::size_t n) {
    const std::size_t needed = c.buffer.size() + n;
    if (needed > c.buffer.capacity()) {
      const std::size_t ceiling = std::max(needed, c.taken + limits_.maxHeadBytes + kHeadPiece);
      Regrow(c.buffer, std::min(std::max(2 * c.buffer.capacity(), needed), ceiling));
    }
    c.buffer.append(bytes, n);
  }

  // How much of the connection to read at once: a body only its own bytes.
  static std::size_t ReadPiece(const Connection& c) {
    switch (c.state) {
      case Connection::State::Body:
        return std::min(kBodyPiece, c.requestBytes - c.Pending());
      case Connection::State::Draining:
        return kBodyPiece;
      default:
        return kHeadPiece;
    }
  }

  // The body the loop waits for before a worker takes the request: one of stated length within
  // the server's payload limit (after "100 Continue" if the client waits for it). Others go at
  // once: the handler refuses them unread, or the worker reads them, within the body's deadline.
  std::size_t BodyToAwait(std::string_view head) const {
    if (HeadHeader(head, "Transfer-Encoding")) return 0;
    if (const auto expect = HeadHeader(head, "Expect"); expect && !SameLetters(*expect, "100-continue")) return 0;
    const auto length = HeadHeader(head, "Content-Length");
    const auto stated = length ? StatedLength(*length) : std::nullopt;
    if (!stated) return 0;
    const std::size_t bytes = *stated;
    const std::string_view line = head.substr(0, head.find("\r\n"));
    const std::size_t targetStart = std::min(line.size(), line.find(' ') + 1);
    const std::string_view target = line.substr(targetStart, line.find(' ', targetStart) - targetStart);
    const std::size_t limit = server_.bodyLimit_ ? server_.bodyLimit_(target) : server_.payload_max_length_;
    return bytes <= std::min(limit, server_.payload_max_length_) ? bytes : 0;
  }

  // A request's head is in (not watched): its body, if the loop waits for one, is read here
  // before a worker is taken, so slow senders hold no worker. It is read once it has room in
  // the budget; until then it waits unread, its deadline running.
  void HeadArrived(Connection& c) {
    JudgeKnown(c);
    if (!LetInAtTheDoor(c)) return;
    c.bodyDeadline = Clock::now() + limits_.bodyTimeout;
    c.admitted = false;
    const std::size_t body = BodyToAwait(c.Head());
    c.leaveAsked = body > 0 && TakeLeaveRequest(c);
    c.requestBytes = c.Head().size() + 2 + body;
    if (c.Pending() >= c.requestBytes) return Dispatch(c);
    Watch(c, Connection::State::Body, c.bodyDeadline);
    if (Admit(c)) GiveLeave(c);
    else WaitForRoom(c);
  }

  // The client waits for "100 Continue" before it sends the body: the loop answers it, so the
  // header leaves the head (the library would answer it again).
  bool TakeLeaveRequest(Connection& c) {
    const auto expect = FindHeader(c.Head(), "Expect");
    if (!expect) return false;
    c.buffer.erase(c.taken + expect->start, expect->end - expect->start);
    c.headSearched = 0;
    return true;
  }

  void GiveLeave(Connection& c) {
    if (!c.leaveAsked) return;
    c.leaveAsked = false;
    [[maybe_unused]] auto ignored = ::send(c.fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL);
  }

  // Whether the request is a known user's: its head carries the cookie of a live signed-in
  // session or a valid device token (the application says). Its body then counts in its
  // session's share, and the connection is not closed to make room while it carries it.
  void JudgeKnown(Connection& c) {
    std::string key;
    if (server_.knownClient_)
      if (const auto cookies = HeadHeader(c.Head(), "Cookie")) key = server_.knownClient_(*cookies);
    c.known = !key.empty();
    c.holder = c.known ? std::move(key) : c.address;
    addresses_.Known(c.id, c.known);
  }

  BodyShares::Claim ClaimOf(const Connection& c) const { return {c.id, c.holder, c.known, c.requestBytes}; }

  // Room in the budget for the whole request: its buffer grows to hold it at once, and the
  // worker that serves it reads the body into a string of its own, so that much is kept too.
  // Where it does not fit, bodies of others give way to it as the shares allow (see BodyShares).
  bool Admit(Connection& c) {
    const std::size_t whole = c.taken + c.requestBytes;
    const std::size_t need = std::max(whole, HeapBytes(c.buffer)) + c.requestBytes;
    const BodyShares::Claim claim = ClaimOf(c);
    const auto givingWay = bodies_.Room(claim, need);
    if (!givingWay) return false;
    for (const std::uint64_t id : *givingWay) Refuse(*connections_.at(id), kComeBackLater);
    if (whole > HeapBytes(c.buffer)) Regrow(c.buffer, whole);
    Recount(c);
    c.copy = c.requestBytes;
    AddMemory(c.copy);
    bodies_.Charge(claim, HeapBytes(c.buffer) + c.copy, Clock::now());
    held_ = bodies_.Held();
    peak_ = std::max(peak_.load(), held_.load());
    c.admitted = true;
    return true;
  }

  // A body admitted read more: it is no longer the idlest of its holder's.
  void BodyRead(Connection& c) {
    if (c.state == Connection::State::Body && c.admitted) bodies_.Read(c.id, Clock::now());
  }

  // The body is in whole (or let go): it no longer gives way.
  void BodyArrived(Connection& c) { bodies_.Arrived(c.id); }

  void WaitForRoom(Connection& c) {
    epoll_event ev{};
    ev.data.u64 = c.id;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
    bodies_.Waits(ClaimOf(c));
    waitingRoom_.push_back(c.id);
  }

  // Memory was freed: the bodies waiting for room that now fit are read, known users' first,
  // each in their order.
  void AdmitWaiting() {
    if (!roomFreed_) return;
    roomFreed_ = false;
    std::deque<std::uint64_t> waiting;
    waiting.swap(waitingRoom_);
    std::stable_partition(waiting.begin(), waiting.end(), [this](std::uint64_t id) {
      const auto it = connections_.find(id);
      return it != connections_.end() && it->second->known;
    });
    std::deque<std::uint64_t> still;
    for (const std::uint64_t id : waiting) {
      auto it = connections_.find(id);
      if (it == connections_.end() || it->second->state != Connection::State::Body || it->second->admitted) continue;
      Connection& c = *it->second;
      if (!Admit(c)) {
        still.push_back(id);
        continue;
      }
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = c.id;
      ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
      GiveLeave(c);
    }
    waitingRoom_.swap(still);
  }

  // The connection's buffer in the memory count (heads too: they are bounded by the caps on
  // connections, not by the bodies' budget).
  void Recount(Connection& c) {
    const std::size_t bytes = HeapBytes(c.buffer);
    memory_ -= c.counted;
    c.counted = bytes;
    AddMemory(bytes);
  }

  void AddMemory(std::size_t bytes) {
    memory_ += bytes;
    peakSinceReturn_ = std::max(peakSinceReturn_, memory_.load());
  }

  void ReleaseBuffer(Connection& c) {
    std::string().swap(c.buffer);
    c.taken = 0;
    c.headSearched = 0;
    ReleaseCharge(c);
    Recount(c);
  }

  // The request is answered (or let go): its room in the budget, and the worker's copy, are free.
  void ReleaseCharge(Connection& c) {
    memory_ -= c.copy;
    c.copy = 0;
    // A known user's body waiting for room no longer holds strangers' back.
    const bool waited = bodies_.StopsWaiting(c.id);
    const bool held = bodies_.Release(c.id) > 0;
    if (held) held_ = bodies_.Held();
    if (waited || held) roomFreed_ = true;
  }

  // When the memory of a flood of requests, now mostly gone, is to go back to the system; what
  // was still held at that moment goes back too once it is all gone.
  std::optional<Clock::time_point> MemoryReturnDue() const {
    const bool floodGone = peakSinceReturn_ >= kFlood && memory_ <= peakSinceReturn_ / 4;
    const bool restGone = memoryAtReturn_ > 0 && memory_ == 0;
    if (!floodGone && !restGone) return std::nullopt;
    return lastReturn_ + kReturnMemoryInterval;
  }

  void ReturnMemoryAfterFlood() {
    const auto due = MemoryReturnDue();
    if (!due || Clock::now() < *due) return;
    qv::os::ReturnFreedMemory();
    lastReturn_ = Clock::now();
    peakSinceReturn_ = memory_;
    memoryAtReturn_ = memory_;
  }

  // A request in whole (or one a worker must read on): to a worker, or in line for one. The
  // workers are shared by holder: a known user's session, else the address.
  void Dispatch(Connection& c) {
    std::size_t& busy = working_[c.holder];
    if (busy >= WorkersAllowed(c)) {
      c.state = Connection::State::Waiting;
      SetDeadline(c, Clock::now() + limits_.requestTimeout);
      inLine_[c.holder].push_back(c.id);
      return;
    }
    ++busy;
    c.state = Connection::State::Working;
    {
      std::lock_guard lock(workMutex_);
      work_.push_back(&c);
    }
    workReady_.notify_one();
  }

  std::size_t WorkersAllowed(const Connection& c) const {
    return c.known ? limits_.maxWorkersPerKnownUser : limits_.maxWorkersPerAddress;
  }

  // Back from a worker with nothing more to do now.
  void Park(Connection& c) {
    if (c.HasHead()) return HeadArrived(c);
    if (c.Pending() > 0) return Watch(c, Connection::State::Head, c.requestStart + limits_.requestTimeout);
    Watch(c, Connection::State::Idle, Clock::now() + limits_.idleTimeout);
  }

  // A request of `holder` ended: the next one of that holder waiting its turn goes.
  void NextInLine(const std::string& holder) {
    auto line = inLine_.find(holder);
    while (line != inLine_.end() && !line->second.empty()) {
      auto it = connections_.find(line->second.front());
      if (it == connections_.end() || it->second->state != Connection::State::Waiting) {
        line->second.pop_front();
        continue;
      }
      if (auto w = working_.find(holder); w != working_.end() && w->second >= WorkersAllowed(*it->second)) return;
      line->second.pop_front();
      ClearDeadline(*it->second);  // its time-out in line
      Dispatch(*it->second);
    }
    if (line != inLine_.end()) inLine_.erase(line);
  }

  // Nothing more is sent: the peer is told (our FIN), and the connection waits for its close.
  void Drain(Connection& c) {
    ::shutdown(c.fd, SHUT_WR);
    AwaitPeerClose(c);
  }

  void AwaitPeerClose(Connection& c) {
    ReleaseBuffer(c);
    Watch(c, Connection::State::Draining, Clock::now() + kDrainTime);
  }

  void Close(Connection& c) {
    // Closing the descriptor takes it out of the epoll set.
    if (c.state != Connection::State::Working) ClearDeadline(c);
    CloseTaken(c.fd);
    memory_ -= c.counted;
    ReleaseCharge(c);
    addresses_.Closed(c.id);
    --open_;
    connections_.erase(c.id);
  }

  void Expire() {
    const auto now = Clock::now();
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
      Connection& c = *connections_.at(deadlines_.begin()->second);
      if (c.state == Connection::State::Body) Refuse(c, kBodyTooSlow);
      else Close(c);
    }
  }

  // The body is not read (too slow, or it gave way): the client is told so (the answer fits the
  // socket's buffer; a client that does not read it loses it) and the connection closes.
  void Refuse(Connection& c, std::string_view answer) {
    Unwatch(c);
    [[maybe_unused]] auto ignored = ::send(c.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    Drain(c);
  }

  void Work() {
    for (;;) {
      Connection* c = nullptr;
      {
        std::unique_lock lock(workMutex_);
        workReady_.wait(lock, [this] { return workStop_ || !work_.empty(); });
        if (work_.empty()) return;
        c = work_.front();
        work_.pop_front();
      }
      const Outcome outcome = Serve(*c);
      {
        std::lock_guard lock(mutex_);
        returned_.emplace_back(c, outcome);
      }
      Wake();
    }
  }

  // Runs the request at hand; the connection then goes back to the loop, which waits for the
  // body of a further request before it comes back here.
  Outcome Serve(Connection& c) {
    tCloseAfterResponse = false;
    const bool last = c.served + 1 >= limits_.keepAliveRequests || Stopping();
    bool closedByClient = false;
    ConnectionStream stream(c, c.bodyDeadline, limits_.writeTimeout);
    const bool written = server_.process_request(stream, last, closedByClient, nullptr);
    ++c.served;
    if (!written || closedByClient || last || tCloseAfterResponse) {
      // Told here rather than on the loop: the FIN wakes the peer, and a wake-up costs the thread
      // that makes it, which on the loop delayed every other connection.
      ::shutdown(c.fd, SHUT_WR);
      return Outcome::Close;
    }
    c.Compact();
    if (c.Pending() > 0) c.requestStart = Clock::now();  // the next request's clock
    return Outcome::Park;
  }

  bool Stopping() {
    std::lock_guard lock(mutex_);
    return stop_;
  }

  HttpServer& server_;
  const ConnectionLimits limits_;
  int epoll_ = -1;
  int wake_ = -1;
  std::thread thread_;

  std::mutex mutex_;  // what other threads hand to the loop
  bool stop_ = false;
  std::vector<Accepted> incoming_;
  std::atomic<bool> incomingWaiting_{false};  // incoming_ has some: the loop looks without the lock
  std::vector<std::pair<Connection*, Outcome>> returned_;

  // The loop thread's own.
  std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::set<std::pair<Clock::time_point, std::uint64_t>> deadlines_;
  ConnectionShares addresses_;  // connections open, by address, and which may make room
  std::unordered_map<std::string, std::size_t> working_;              // in the workers, per holder
  std::unordered_map<std::string, std::deque<std::uint64_t>> inLine_;  // waiting for a worker, per holder
  std::uint64_t lastId_ = 0;
  std::vector<Accepted> afterChores_;  // newcomers taken from incoming_, registered after the chores
  std::atomic<std::size_t> open_{0};
  // The bodies' budget: changed by the loop alone, read by anyone.
  std::atomic<std::size_t> held_{0};
  std::atomic<std::size_t> peak_{0};
  BodyShares bodies_;  // who holds the budget, and who gives way to whom
  std::deque<std::uint64_t> waitingRoom_;  // bodies waiting for room in the budget, in order
  bool roomFreed_ = false;
  // Memory of requests, heads and bodies: when to give it back to the system.
  std::atomic<std::size_t> memory_{0};  // changed by the loop alone, read by anyone
  std::size_t peakSinceReturn_ = 0;
  std::size_t memoryAtReturn_ = 0;  // what the last return of memory left held
  Clock::time_point lastReturn_;

  std::mutex workMutex_;
  std::condition_variable workReady_;
  std::deque<Connection*> work_;
  bool workStop_ = false;
  std::vector<std::thread> workers_;
};

HttpServer::HttpServer(ConnectionLimits limits) : limits_(limits) {
  // Bodies of up to a megabyte come and go by the thousand: freed, they leave no memory held.
  qv::os::KeepLittleFreedMemory();
  const std::size_t files = RaiseFileLimit();
  const std::size_t usable = files > 2 * kReserveFiles ? files - kReserveFiles : files / 2;
  limits_.maxConnections = std::max<std::size_t>(1, std::min(limits_.maxConnections, usable));
  const std::size_t kept = files - std::min(files, limits_.maxConnections);
  room_ = std::make_unique<Room>(limits_.maxConnections + std::clamp<std::size_t>(kept / 8, 1, kAcceptMargin));
  set_tcp_nodelay(true);
  set_keep_alive_max_count(limits_.keepAliveRequests);
  set_keep_alive_timeout(std::max<time_t>(1, std::chrono::duration_cast<std::chrono::seconds>(limits_.idleTimeout).count()));
  loop_ = std::make_unique<Loop>(*this, limits_);
}

HttpServer::~HttpServer() {
  stop();
  loop_.reset();
}

bool HttpServer::RaiseBacklog() { return ::listen(svr_sock_, limits_.backlog) == 0; }

bool HttpServer::bind_to_port(const std::string& host, int port, int socket_flags) {
  return httplib::Server::bind_to_port(host, port, socket_flags) && RaiseBacklog();
}

int HttpServer::bind_to_any_port(const std::string& host, int socket_flags) {
  const int port = httplib::Server::bind_to_any_port(host, socket_flags);
  if (port > 0) RaiseBacklog();
  return port;
}

bool HttpServer::listen(const std::string& host, int port, int socket_flags) {
  return bind_to_port(host, port, socket_flags) && listen_after_bind();
}

bool HttpServer::listen_after_bind() {
  int listener = INVALID_SOCKET;
  {
    std::lock_guard lock(listenMutex_);
    if (stopped_) {
      // Bound after the stop (listen binds first): nothing is to wait in its backlog.
      if (svr_sock_ != INVALID_SOCKET) ::close(svr_sock_);
      svr_sock_ = INVALID_SOCKET;
      return true;
    }
    listener = svr_sock_;
    if (listener == INVALID_SOCKET) return false;
    accepting_ = true;
  }
  const bool ok = AcceptUntilStopped(listener);
  std::lock_guard lock(listenMutex_);
  accepting_ = false;
  ::close(listener);
  svr_sock_ = INVALID_SOCKET;
  return ok;
}

void HttpServer::stop() {
  std::lock_guard lock(listenMutex_);
  stopped_ = true;
  room_->Stop();
  const int listener = svr_sock_;
  if (listener == INVALID_SOCKET) return;
  if (accepting_) {
    ::shutdown(listener, SHUT_RDWR);  // wakes the accept; the loop closes the socket as it ends
  } else {
    ::close(listener);
    svr_sock_ = INVALID_SOCKET;
  }
}

int HttpServer::Accept(int listener, sockaddr_storage& addr, socklen_t& len) {
  if (!accept_) return ::accept4(listener, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
  // A test's accept stands in: it gives neither the peer nor a non-blocking socket.
  const int fd = accept_(listener);
  if (fd < 0) return fd;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) len = 0;
  return fd;
}

bool HttpServer::AcceptUntilStopped(int listener) {
  const auto stopping = [this] {
    std::lock_guard lock(listenMutex_);
    return stopped_;
  };
  AcceptFailureLog log;
  // A connection is taken only once it has room: past the ceiling the burst waits in the backlog,
  // and the descriptors kept for files stay free.
  while (room_->Take()) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int fd = Accept(listener, addr, len);
    if (fd >= 0) {
      loop_->Adopt(Prepare(fd, addr, len));
      continue;
    }
    const int error = errno;
    room_->Free();
    if (stopping()) break;
    if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK) continue;
    log.Failed(error);
    switch (JudgeAcceptFailure(error)) {
      case AcceptFailure::PassOver:
        break;
      case AcceptFailure::Shortage:
        std::this_thread::sleep_for(kShortagePause);
        break;
      case AcceptFailure::ListenerGone:
        return false;
    }
  }
  return true;
}

std::size_t HttpServer::OpenConnections() const { return loop_->Open(); }
std::size_t HttpServer::ConnectionsHeld() const { return room_->Held(); }
std::size_t HttpServer::AcceptCeiling() const { return room_->Ceiling(); }
bool HttpServer::WaitingForRoom() const { return room_->Waiting(); }
std::size_t HttpServer::BytesHeld() const { return loop_->Held(); }
std::size_t HttpServer::PeakBytesHeld() const { return loop_->PeakHeld(); }
std::size_t HttpServer::BufferedBytes() const { return loop_->Buffered(); }

}  // namespace qv::ui
