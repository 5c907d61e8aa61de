/*
 * Holds the server-wide state. This covers the settings, the form factories and template names,
 * shared style rules, and the session map with its end reasons and an optional background expiry
 * thread. mutex_ guards sessions, end reasons and style rules; expiryMutex_ guards the thread's
 * start and stop, clockMutex_ the clock and rootMutex_ the session folder. NewSession admits
 * anonymous sessions within the caps and SignedIn ties a session to a user within the per-user
 * cap. FindSession, ExpireIdleSessions and the expiry thread drop sessions idle past their
 * timeout, moving them into locals destroyed after mutex_ is released.
 */
#include "Application.h"

#include <openssl/rand.h>
#include <stdlib.h>

#include <cerrno>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "platform/text/Hmac.h"

namespace qv::ui {

// Hex text of `bytes` random bytes from OpenSSL. Throws rather than returning a weaker value when
// the generator fails.
std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1)
    throw std::runtime_error("no random bytes from the system");
  return qv::text::LowerHex({reinterpret_cast<const char*>(buffer.data()), buffer.size()});
}

Settings::Settings()
    : stylesheets{"vendor/bootstrap/css/bootstrap.min.css",
                  "vendor/fontawesome/css/all.min.css",
                  "vendor/animate.css/animate.min.css",
                  "vendor/sweetalert2/sweetalert2.min.css",
                  "vendor/leaflet/leaflet.css",
                  "vendor/leaflet-draw/leaflet.draw.css",
                  "js/toasty/dist/toasty.css",
                  "js/toasty/assets/style.css",
                  "js/toasty/assets/toasty-custom-styles.css",
                  "css/app.css"},
      scripts{"vendor/jquery/jquery.min.js",
              "vendor/popper.js/popper.min.js",
              "vendor/bootstrap/js/bootstrap.min.js",
              "vendor/sweetalert2/sweetalert2.min.js",
              "vendor/leaflet/leaflet.js",
              "vendor/leaflet-draw/leaflet.draw.js",
              "js/leaflet.draw.pt-BR.js",
              "vendor/jquery-mask-plugin/jquery.mask.min.js",
              "js/toasty/dist/toasty.js",
              "js/runtime.js"} {}

// The default factory builds a plain Session and the default clock reads Clock::now. SetClock can
// replace the clock later; session ids and the instance id come from RandomHex.
Application::Application(Settings settings)
    : settings_(std::move(settings)),
      instanceId_(RandomHex(8)),
      sessionFactory_([](Application& app, std::string id, ClientInfo client) {
        return std::make_shared<Session>(app, std::move(id), std::move(client));
      }),
      clock_([] { return Clock::now(); }) {}

// The expiry thread is stopped and joined first, so it no longer touches sessions_ while they are
// cleared. The sessions go before their root folder is removed.
Application::~Application() {
  {
    // stopping_ is set under expiryMutex_ so the thread's wait predicate sees it. notify_all then
    // cuts its wait short.
    std::lock_guard lock(expiryMutex_);
    stopping_ = true;
  }
  expiryWake_.notify_all();
  if (expiry_.joinable()) expiry_.join();
  {
    std::lock_guard lock(mutex_);
    sessions_.clear();
  }
  if (sessionRoot_.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(sessionRoot_, error);
  if (error)
    std::cerr << "[sessões] Pasta das sessões não removida (" << error.message() << "): " << sessionRoot_.string()
              << std::endl;
}

// Creates the folder on first call only and returns the same path afterwards. If mkdtemp throws,
// sessionRoot_ stays empty and the next call tries again.
const std::filesystem::path& Application::SessionRoot() {
  std::lock_guard lock(rootMutex_);
  if (sessionRoot_.empty()) {
    const std::filesystem::path base =
        settings_.tempRoot.empty() ? std::filesystem::temp_directory_path() : settings_.tempRoot;
    std::filesystem::create_directories(base);
    // mkdtemp makes the folder 0700 under a name nobody could take before.
    std::string folder = (base / "quorvo-sessions-XXXXXX").string();
    if (!::mkdtemp(folder.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + folder);
    sessionRoot_ = folder;
  }
  return sessionRoot_;
}

// A second registration under the same name replaces the first factory.
void Application::RegisterForm(std::string className, FormFactory factory) {
  forms_[std::move(className)] = std::move(factory);
}

bool Application::IsRegistered(std::string_view className) const { return forms_.contains(className); }

// Throws std::logic_error for a name never registered.
std::unique_ptr<Form> Application::CreateForm(const std::string& className, Session& session) const {
  auto it = forms_.find(className);
  if (it == forms_.end()) throw std::logic_error("form class not registered: " + className);
  return it->second(session);
}

void Application::ShareTemplate(std::string className, std::string templateClass) {
  sharedTemplates_[std::move(className)] = std::move(templateClass);
}

// The mapping is followed one step only: after ShareTemplate("B", "A"), B uses root/A.html even if
// A itself shares another template.
std::filesystem::path Application::TemplatePath(std::string_view className) const {
  auto shared = sharedTemplates_.find(className);
  const std::string_view name = shared == sharedTemplates_.end() ? className : std::string_view(shared->second);
  const auto& root = settings_.templateRoot.empty() ? settings_.webRoot / "forms" : settings_.templateRoot;
  return root / (std::string(name) + ".html");
}

void Application::SetMainForm(std::string className) {
  // The rule ignores the client; MainFormFor returns "" while no rule has been set.
  mainFormRule_ = [className = std::move(className)](const ClientInfo&) { return className; };
}

void Application::SetMainFormRule(std::function<std::string(const ClientInfo&)> rule) {
  mainFormRule_ = std::move(rule);
}

std::string Application::MainFormFor(const ClientInfo& client) const {
  return mainFormRule_ ? mainFormRule_(client) : std::string();
}

void Application::AddStyleRule(const std::string& css) {
  std::lock_guard lock(mutex_);
  // An identical rule is kept once, and StyleRules writes them in the order first added.
  if (std::find(styleRules_.begin(), styleRules_.end(), css) == styleRules_.end()) styleRules_.push_back(css);
}

bool Application::HasStyleRule(std::string_view fragment) const {
  std::lock_guard lock(mutex_);
  return std::any_of(styleRules_.begin(), styleRules_.end(),
                     [&](const std::string& rule) { return rule.find(fragment) != std::string::npos; });
}

std::string Application::StyleRules() const {
  std::lock_guard lock(mutex_);
  std::string all;
  for (const auto& rule : styleRules_) all += rule + "\n";
  return all;
}

// The id and the session are made before the lock is taken. A refused session is never put in the
// map and is returned as nullptr.
std::shared_ptr<Session> Application::NewSession(ClientInfo client) {
  auto session = sessionFactory_(*this, RandomHex(16), std::move(client));
  std::vector<std::shared_ptr<Session>> dropped;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  // The loop ends when AnonymousGivingWayTo reports room. It returns nullptr when the caps are
  // reached and no session may give way.
  for (;;) {  // each turn ends one session, so it stops
    const auto [full, givesWay] = AnonymousGivingWayTo(session->ClientAddress());
    if (!full) break;
    if (givesWay == sessions_.end()) return nullptr;
    dropped.push_back(std::move(givesWay->second));
    sessions_.erase(givesWay);
  }
  sessions_[session->Id()] = session;
  return session;
}

// Every new session starts without a user. Past the per-address cap, that address's own session
// idle longest gives way. Past the total cap, the sessions are shared out by address: the one that
// gives way comes from the address holding the most, idle longest first. A login page that acted
// lately gives way to another address only when its address holds at least two more than the
// newcomer's (it is over its fair share), so a few addresses never turn everyone else away, and
// the newcomer is refused only when every address holds no more than its share. A session whose
// request is running never gives way. One pass over the sessions.
std::pair<bool, Application::SessionMap::iterator> Application::AnonymousGivingWayTo(const std::string& address) {
  // total counts only sessions not signed in, so signed-in sessions never take anonymous places
  // nor give way to them.
  const auto none = sessions_.end();
  // Against `none` any session counts as idler, so the first candidate is always taken.
  const auto idler = [&](SessionMap::iterator it, SessionMap::iterator than) {
    return than == none || it->second->LastAccess() < than->second->LastAccess();
  };
  struct Held {
    std::size_t count = 0;
    SessionMap::iterator idlest, idlestLeft;  // not busy; and not acted lately
  };
  // A session that last acted before this moment counts as left, not in use.
  const auto inUseSince = Now() - settings_.loginInUse;
  std::unordered_map<std::string_view, Held> byAddress;
  std::size_t total = 0;
  for (auto it = sessions_.begin(); it != none; ++it) {
    const Session& s = *it->second;
    if (s.SignedIn()) continue;
    ++total;
    Held& held = byAddress.try_emplace(s.ClientAddress(), Held{0, none, none}).first->second;
    ++held.count;
    if (s.Busy()) continue;
    if (idler(it, held.idlest)) held.idlest = it;
    if (s.LastActed() < inUseSince && idler(it, held.idlestLeft)) held.idlestLeft = it;
  }
  const auto ownEntry = byAddress.find(address);
  const Held own = ownEntry == byAddress.end() ? Held{0, none, none} : ownEntry->second;
  // The per-address cap is checked before the total cap. If every session of the address is busy,
  // own.idlest is `none` and the newcomer is refused.
  if (own.count >= settings_.maxAnonymousSessionsPerAddress) return {true, own.idlest};
  if (total < settings_.maxAnonymousSessions) return {false, none};
  std::size_t chosenCount = 0;
  auto chosen = none;
  for (const auto& [from, held] : byAddress) {
    // Example with the newcomer's address holding 1: an address holding 3 (3 >= 1 + 2) may give up
    // even a recently active session. One holding 2 offers only a session left idle.
    const bool overShare = from == address || held.count >= own.count + 2;
    const auto candidate = overShare ? held.idlest : held.idlestLeft;
    if (candidate == none) continue;
    // The address holding most wins; between equal counts, the idler candidate wins.
    if (chosen == none || held.count > chosenCount || (held.count == chosenCount && idler(candidate, chosen))) {
      chosen = candidate;
      chosenCount = held.count;
    }
  }
  return {true, chosen};
}

// user_ is set under mutex_, then the user's idlest other sessions are ended until the cap holds.
// If every other one is busy, the user stays over the cap.
void Application::SignedIn(Session& session, const std::string& user) {
  std::vector<std::shared_ptr<Session>> ended;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  session.user_ = user;
  const auto usersOwn = [&](const Session& s) { return s.SignedIn() && s.user_ == user; };
  const auto another = [&](const Session& s) { return &s != &session; };
  for (;;) {
    // `another` keeps the session just signed in from ever being chosen.
    const auto [held, oldest] = CountAndOldest(usersOwn, another);
    if (held <= settings_.maxSessionsPerUser || oldest == sessions_.end()) return;
    ended.push_back(EndLocked(oldest, "tooManySessions"));
  }
}

// Counts every session passing `counted`, busy ones included. The returned iterator is the one
// idle longest among those not busy that pass `mayGiveWay`, or end() when none does.
std::pair<std::size_t, Application::SessionMap::iterator> Application::CountAndOldest(
    const SessionTest& counted, const SessionTest& mayGiveWay) {
  std::size_t count = 0;
  auto oldest = sessions_.end();
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    const Session& s = *it->second;
    if (!counted(s)) continue;
    ++count;
    if (!s.Busy() && mayGiveWay(s) && (oldest == sessions_.end() || s.LastAccess() < oldest->second->LastAccess()))
      oldest = it;
  }
  return {count, oldest};
}

// The caller holds mutex_. The reason stays readable through EndReason for the last 4096 ended
// ids. The session is returned so the caller destroys it after unlocking.
std::shared_ptr<Session> Application::EndLocked(SessionMap::iterator it, std::string reason) {
  constexpr std::size_t kRemembered = 4096;
  auto ended = std::move(it->second);
  endReasons_[it->first] = std::move(reason);
  endedInOrder_.push_back(it->first);
  sessions_.erase(it);
  while (endedInOrder_.size() > kRemembered) {
    endReasons_.erase(endedInOrder_.front());
    endedInOrder_.pop_front();
  }
  return ended;
}

// "" for an id never ended this way or already forgotten past the 4096 kept.
std::string Application::EndReason(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = endReasons_.find(id);
  return it == endReasons_.end() ? std::string() : it->second;
}

// A busy session never expires. Example: timeout 30 min, last access 10:00, now 10:31 gives
// expired.
bool Application::Expired(const Session& session, Clock::time_point now) const {
  const auto timeout = session.SignedIn() ? settings_.sessionTimeout : settings_.anonymousSessionTimeout;
  return !session.Busy() && session.LastAccess() < now - timeout;
}

// An expired session still in the map counts as not signed in; it is removed later by FindSession
// or ExpireIdleSessions.
bool Application::SignedInSession(std::string_view id) const {
  std::lock_guard lock(mutex_);
  const auto it = sessions_.find(id);
  return it != sessions_.end() && it->second->SignedIn() && !Expired(*it->second, Now());
}

// Expiry is also checked here, so a session past its timeout is dropped on first lookup even
// without the thread.
std::shared_ptr<Session> Application::FindSession(const std::string& id) {
  std::shared_ptr<Session> expired;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  if (!Expired(*it->second, Now())) return it->second;
  expired = std::move(it->second);
  sessions_.erase(it);
  return nullptr;
}

// The new id is drawn outside the lock. The session is re-keyed only if the map still holds this
// very object under its current id; the old id then finds nothing.
void Application::RenewSessionId(Session& session) {
  std::string id = RandomHex(16);
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session.id_);
  if (it == sessions_.end() || it->second.get() != &session) return;
  auto held = std::move(it->second);
  sessions_.erase(it);
  session.id_ = id;
  sessions_[std::move(id)] = std::move(held);
}

void Application::RemoveSession(const std::string& id) {
  std::shared_ptr<Session> removed;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  removed = std::move(it->second);
  sessions_.erase(it);
}

std::size_t Application::SessionCount() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

std::size_t Application::ExpireIdleSessions() {
  std::vector<std::shared_ptr<Session>> expired;  // destroyed after the lock is released
  {
    std::lock_guard lock(mutex_);
    const auto now = Now();
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (Expired(*it->second, now)) {
        expired.push_back(std::move(it->second));
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The sessions are destroyed by clear() outside the lock. Folder removals are retried only after
  // that.
  const std::size_t count = expired.size();
  expired.clear();
  folderRemovals_->Retry();
  return count;
}

void Application::SetFolderRemoval(FolderRemovals::Removal removal) { folderRemovals_->SetRemoval(std::move(removal)); }

// Starts at most one thread. Later calls, and calls once stopping, do nothing.
void Application::ExpireOnTime() {
  std::lock_guard lock(expiryMutex_);
  if (expiry_.joinable() || stopping_) return;
  expiry_ = std::thread([this] {
    std::unique_lock wait(expiryMutex_);
    // wait_for returns true only when stopping_ is set, ending the loop; a timeout returns false
    // and runs one expiry pass.
    while (!expiryWake_.wait_for(wait, settings_.expiryCheck, [this] { return stopping_; })) {
      // expiryMutex_ is released during the pass, so the destructor can set stopping_ without
      // waiting on it. An exception is logged and the loop carries on.
      wait.unlock();
      try {
        ExpireIdleSessions();
      } catch (const std::exception& e) {
        std::cerr << "[sessões] Sessões expiradas não encerradas: " << e.what() << std::endl;
      }
      wait.lock();
    }
  });
}

// Now, and with it every expiry and in-use decision, reads whichever clock was set last.
void Application::SetClock(std::function<Clock::time_point()> clock) {
  std::lock_guard lock(clockMutex_);
  clock_ = std::move(clock);
}

Application::Clock::time_point Application::Now() const {
  std::lock_guard lock(clockMutex_);
  return clock_();
}

}  // namespace qv::ui
