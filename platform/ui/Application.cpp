#include "Application.h"

#include <openssl/rand.h>
#include <stdlib.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace qv::ui {

std::string RandomHex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1)
    throw std::runtime_error("no random bytes from the system");
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : buffer) {
    out += digits[b >> 4];
    out += digits[b & 0x0f];
  }
  return out;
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

Application::Application(Settings settings)
    : settings_(std::move(settings)),
      instanceId_(RandomHex(8)),
      sessionFactory_([](Application& app, std::string id, ClientInfo client) {
        return std::make_shared<Session>(app, std::move(id), std::move(client));
      }),
      clock_([] { return Clock::now(); }) {}

Application::~Application() {
  {
    std::lock_guard lock(mutex_);
    sessions_.clear();
  }
  std::error_code ignored;
  if (!sessionRoot_.empty()) std::filesystem::remove_all(sessionRoot_, ignored);
}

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

void Application::RegisterForm(std::string className, FormFactory factory) {
  forms_[std::move(className)] = std::move(factory);
}

bool Application::IsRegistered(std::string_view className) const { return forms_.contains(className); }

std::unique_ptr<Form> Application::CreateForm(const std::string& className, Session& session) const {
  auto it = forms_.find(className);
  if (it == forms_.end()) throw std::logic_error("form class not registered: " + className);
  return it->second(session);
}

void Application::ShareTemplate(std::string className, std::string templateClass) {
  sharedTemplates_[std::move(className)] = std::move(templateClass);
}

std::filesystem::path Application::TemplatePath(std::string_view className) const {
  auto shared = sharedTemplates_.find(className);
  const std::string_view name = shared == sharedTemplates_.end() ? className : std::string_view(shared->second);
  const auto& root = settings_.templateRoot.empty() ? settings_.webRoot / "forms" : settings_.templateRoot;
  return root / (std::string(name) + ".html");
}

void Application::SetMainForm(std::string className) {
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

std::shared_ptr<Session> Application::NewSession(ClientInfo client) {
  const std::string address = client.Address();
  auto session = sessionFactory_(*this, RandomHex(16), std::move(client));
  std::shared_ptr<Session> ownDropped, dropped;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  const auto sameAddress = [&](const Session& s) { return s.Client().Address() == address; };
  const auto anyone = [](const Session&) { return true; };
  // A person on another address's login page who acted lately stays; only sessions that were
  // opened and left, or this address's own, give way.
  const auto inUseSince = Now() - settings_.loginInUse;
  const auto mayGiveWay = [&](const Session& s) { return sameAddress(s) || s.LastActed() < inUseSince; };
  if (!MakeRoomForAnonymous(settings_.maxAnonymousSessionsPerAddress, sameAddress, sameAddress, ownDropped) ||
      !MakeRoomForAnonymous(settings_.maxAnonymousSessions, anyone, mayGiveWay, dropped))
    return nullptr;
  sessions_[session->Id()] = session;
  return session;
}

// Every new session starts without a user: past a cap, the anonymous session idle longest that
// may give way ends (never one whose request is running).
bool Application::MakeRoomForAnonymous(std::size_t cap, const SessionTest& counted, const SessionTest& mayGiveWay,
                                       std::shared_ptr<Session>& dropped) {
  const auto [anonymous, oldest] =
      CountAndOldest([&](const Session& s) { return !s.SignedIn() && counted(s); }, mayGiveWay);
  if (anonymous < cap) return true;
  if (oldest == sessions_.end()) return false;
  dropped = std::move(oldest->second);
  sessions_.erase(oldest);
  return true;
}

void Application::SignedIn(Session& session, const std::string& user) {
  std::vector<std::shared_ptr<Session>> ended;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  session.user_ = user;
  const auto usersOwn = [&](const Session& s) { return s.SignedIn() && s.user_ == user; };
  const auto another = [&](const Session& s) { return &s != &session; };
  for (;;) {
    const auto [held, oldest] = CountAndOldest(usersOwn, another);
    if (held <= settings_.maxSessionsPerUser || oldest == sessions_.end()) return;
    ended.push_back(EndLocked(oldest, "tooManySessions"));
  }
}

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

std::string Application::EndReason(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = endReasons_.find(id);
  return it == endReasons_.end() ? std::string() : it->second;
}

bool Application::Expired(const Session& session, Clock::time_point now) const {
  const auto timeout = session.SignedIn() ? settings_.sessionTimeout : settings_.anonymousSessionTimeout;
  return !session.Busy() && session.LastAccess() < now - timeout;
}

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
  return expired.size();
}

void Application::SetClock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

Application::Clock::time_point Application::Now() const { return clock_(); }

}  // namespace qv::ui
