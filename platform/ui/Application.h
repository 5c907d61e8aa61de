#pragma once
// The application: its settings, the registered form classes, the main-form rule and the live
// sessions with their idle expiry.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FolderRemovals.h"
#include "Session.h"

namespace qv::ui {

// Texts the browser shows for the server's own conditions.
struct ServerMessages {
  std::string communicationError = "Erro de comunicação";  // server unreachable
  std::string loading = "Carregando";
  std::string invalidSession = "Sessão inválida por tempo";
  std::string terminated = "Sessão terminada.";
  std::string connectionError = "Erro de Conexão";  // while reconnecting
  std::string reconnecting = "Reconectando...";
  // A new visitor while every session without a login is in use (the page answered 503).
  std::string busy = "Servidor ocupado no momento. Tente novamente em instantes.";
  // Why a session ended, by the reason its session-ended answer carries; a session ended for
  // none of these (idle, unknown) shows the idle text.
  std::map<std::string, std::string, std::less<>> endReasons = {
      {"tooManySessions", "Sessão encerrada: o mesmo usuário abriu sessões demais em outros navegadores."},
      {"serverRestarted", "Sessão encerrada porque o servidor foi reiniciado. Entre novamente."}};
};

struct Settings {
  std::string title = "Quorvo";
  // Idle time after which a session ends: a signed-in user's, and one that never got past the
  // first form (the login's).
  std::chrono::milliseconds sessionTimeout{std::chrono::minutes(60)};
  std::chrono::milliseconds anonymousSessionTimeout{std::chrono::minutes(10)};
  // How often sessions past their time are ended, whether requests arrive or not (ExpireOnTime).
  std::chrono::milliseconds expiryCheck{std::chrono::seconds(5)};
  // Sessions without a signed-in user, at most; past it they are shared out by client address:
  // the one that gives way comes from the address holding the most, idle longest first, and a
  // login page that sent an event within `loginInUse` gives way to another address only while
  // its own holds at least two more than the newcomer's. One address holds at most
  // `maxAnonymousSessionsPerAddress` (an office behind one address fits), and past that its own
  // oldest gives way. When nothing may give way, the new visitor is refused.
  std::size_t maxAnonymousSessions = 1000;
  std::size_t maxAnonymousSessionsPerAddress = 100;
  std::chrono::milliseconds loginInUse{std::chrono::minutes(5)};
  // Signed-in sessions of one user, at most; past it that user's session idle longest ends.
  std::size_t maxSessionsPerUser = 10;
  // Request bodies above these are refused before they are read: events, and every other route.
  std::size_t maxEventBytes = 1024 * 1024;
  std::size_t maxRequestBytes = 8 * 1024;
  std::filesystem::path webRoot = "web";  // static files; page templates in webRoot/forms
  std::filesystem::path templateRoot;      // page templates elsewhere (tests); empty: webRoot/forms
  // Where this instance makes its private folder of session folders; empty: the system's temp folder.
  std::filesystem::path tempRoot;
  std::string cookieName = "QVSESSION";
  // The address of a reverse proxy on a host of its own whose forwarded-for header is believed
  // (a proxy on this machine always is); empty: none.
  std::string trustedProxy;
  ServerMessages messages;
  // What the error display says of a handler's failure; empty: the exception's own text. The
  // program puts its users' wording here (an engine's text never reaches a page).
  std::function<std::string(const std::exception&)> errorText;
  // A browser the program knows by a token among its cookies (the Cookie header), though it has
  // no live signed-in session: a key that tells that browser from others, or empty. Its requests
  // then pass the listener's door as a signed-in user's do (see HttpServer::SetKnownClient).
  // Called on the listener's thread for every request head: it answers at once. Unset: none.
  std::function<std::string(std::string_view cookies)> knownDevice;
  // Files every page loads, relative to the web root, in this order.
  std::vector<std::string> stylesheets;
  std::vector<std::string> scripts;
  std::string favicon = "img/favicon.ico";

  Settings();
};

class Application {
 public:
  using Clock = std::chrono::steady_clock;
  using FormFactory = std::function<std::unique_ptr<Form>(Session&)>;
  using SessionFactory =
      std::function<std::shared_ptr<Session>(Application&, std::string id, ClientInfo client)>;

  explicit Application(Settings settings = {});
  ~Application();

  Settings& Config() { return settings_; }
  const Settings& Config() const { return settings_; }

  // Registration happens before the server starts; only registered classes can be shown.
  template <class F>
  void RegisterForm() {
    RegisterForm(F::ClassName, [](Session& s) { return std::make_unique<F>(s); });
    // Alike forms declare the one page template they share (TemplateName, inherited from their base).
    if constexpr (requires { F::TemplateName; }) ShareTemplate(F::ClassName, F::TemplateName);
  }
  // `className` is shown with the page template of `templateClass`.
  void ShareTemplate(std::string className, std::string templateClass);
  void RegisterForm(std::string className, FormFactory factory);
  bool IsRegistered(std::string_view className) const;
  std::unique_ptr<Form> CreateForm(const std::string& className, Session& session) const;
  std::filesystem::path TemplatePath(std::string_view className) const;

  // The class of the per-session main module (default: Session itself).
  template <class M>
  void SetMainModule() {
    sessionFactory_ = [](Application& app, std::string id, ClientInfo client) {
      return std::make_shared<M>(app, std::move(id), std::move(client));
    };
  }
  // The first form a new page shows: a fixed class or a rule on the browser.
  void SetMainForm(std::string className);
  void SetMainFormRule(std::function<std::string(const ClientInfo&)> rule);
  std::string MainFormFor(const ClientInfo& client) const;

  // Style rules added at run time, served with every page (each rule once).
  void AddStyleRule(const std::string& css);
  bool HasStyleRule(std::string_view fragment) const;
  std::string StyleRules() const;

  // A new session without a user; null when every session it could replace is in use.
  std::shared_ptr<Session> NewSession(ClientInfo client = {});
  // The live session with this id, or null (unknown or expired: an expired one goes now).
  std::shared_ptr<Session> FindSession(const std::string& id);
  // Whether `id` names a live session with a signed-in user (looked at only: nothing ends here).
  bool SignedInSession(std::string_view id) const;
  void RemoveSession(const std::string& id);
  // Why the session of this id ended, as a key of ServerMessages::endReasons; empty when it ended
  // for no recorded reason (idle, unknown, or long ago).
  std::string EndReason(const std::string& id) const;
  std::size_t SessionCount() const;
  // Drops every session idle for longer than its time-out; returns how many. Session folders that
  // could not be removed before are tried again.
  std::size_t ExpireIdleSessions();
  // From now on until the application goes, ExpireIdleSessions runs every Settings::expiryCheck
  // on a thread of its own: an idle session's folder (prints and all) goes on time on a quiet
  // server too. Once per application; later calls change nothing.
  void ExpireOnTime();
  // Drawn when the application starts; every page carries its run's and sends it back, so a
  // session unknown to a page of an earlier run was ended by a restart ("serverRestarted").
  const std::string& InstanceId() const { return instanceId_; }

  // This instance's folder of session folders: a new folder only the server's user can enter
  // (0700), made on first use under Settings::tempRoot and removed with the application, so no
  // other instance or local user shares it.
  const std::filesystem::path& SessionRoot();

  // How the sessions' folders are removed (tests put a failing removal in its place).
  void SetFolderRemoval(FolderRemovals::Removal removal);

  // The clock of idle expiry (tests replace it, also while the server runs).
  void SetClock(std::function<Clock::time_point()> clock);
  Clock::time_point Now() const;

 private:
  friend class Session;
  void RenewSessionId(Session& session);
  // `session` now belongs to `user`; ends that user's sessions idle longest past the cap.
  void SignedIn(Session& session, const std::string& user);
  bool Expired(const Session& session, Clock::time_point now) const;
  using SessionTest = std::function<bool(const Session&)>;
  using SessionMap = std::map<std::string, std::shared_ptr<Session>, std::less<>>;
  // Under mutex_: how many sessions are `counted`, and among them the one idle longest that is not
  // busy and `mayGiveWay` (sessions_.end() when none).
  std::pair<std::size_t, SessionMap::iterator> CountAndOldest(const SessionTest& counted,
                                                              const SessionTest& mayGiveWay);
  // Under mutex_: whether a new session without a user from `address` needs room, and then the
  // session without a user that gives way to it (sessions_.end() when none may).
  std::pair<bool, SessionMap::iterator> AnonymousGivingWayTo(const std::string& address);
  // Under mutex_: ends the session `it` names, remembering why for its page.
  std::shared_ptr<Session> EndLocked(SessionMap::iterator it, std::string reason);

  Settings settings_;
  const std::string instanceId_;
  std::map<std::string, FormFactory, std::less<>> forms_;
  std::map<std::string, std::string, std::less<>> sharedTemplates_;  // class -> class of its template
  SessionFactory sessionFactory_;
  std::function<std::string(const ClientInfo&)> mainFormRule_;
  mutable std::mutex clockMutex_;
  std::function<Clock::time_point()> clock_;  // under clockMutex_
  std::vector<std::string> styleRules_;
  mutable std::mutex mutex_;  // sessions and style rules
  SessionMap sessions_;
  // Ids of sessions ended for a reason their page must be told, the latest few thousand.
  std::map<std::string, std::string, std::less<>> endReasons_;
  std::deque<std::string> endedInOrder_;
  std::mutex rootMutex_;
  std::filesystem::path sessionRoot_;
  // Shared with the sessions, whose folders may go after the application.
  std::shared_ptr<FolderRemovals> folderRemovals_ = std::make_shared<FolderRemovals>();
  // The thread of ExpireOnTime, told to end by `stopping_` and joined before anything else goes.
  std::mutex expiryMutex_;
  std::condition_variable expiryWake_;
  bool stopping_ = false;  // under expiryMutex_
  std::thread expiry_;
};

// 2 * bytes hexadecimal digits from the system's cryptographic random source.
std::string RandomHex(std::size_t bytes);

}  // namespace qv::ui
