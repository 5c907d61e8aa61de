#pragma once
// One browser session: the base of the per-session main module. It owns the session's form
// instances, handles one request at a time, collects the commands of a request and answers with
// the dirty properties of its forms, owns a temporary folder for generated files, and takes
// work posted by other threads for its next response.
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "Control.h"
#include "Form.h"

namespace qv::ui {

class Application;
class FolderRemovals;

// What the server knows of the browser behind a request.
struct ClientInfo {
  std::string remoteAddress;  // the peer of the connection
  std::string userAgent;
  std::string path;  // the path of the request
  std::string host;  // the Host header: the name the browser used for this server
  bool forwarded = false;  // a proxy passed the request on (a forwarded-for header)
  // Every address of the forwarded-for header lines, in order, comma-separated: the client's own
  // say first, then each proxy's addition.
  std::string forwardedFor;
  bool secure = false;       // HTTPS, directly or as the proxy says
  std::string trustedProxy;  // the proxy on a host of its own the settings name (empty: none)
  std::string cookies;       // the Cookie header: "name=value; name=value"
  // A browser on the server machine itself: a loopback peer, no proxy in between (a proxy on this
  // machine would make every browser look local) and a loopback name in Host (a page of another
  // site whose name was made to point at this machine sends its own name).
  bool IsLoopback() const;
  // The client's address for limits. Behind a proxy on this machine or the trusted proxy, the
  // rightmost forwarded-for address that is not itself such a proxy (what a trusted proxy added);
  // else the peer. Addresses further left, and the header from anyone else, are the client's own
  // say and are not believed.
  std::string Address() const;
  // The key Address() counts by (AddressKey): an IPv6 client by its /64 network.
  std::string CountedAddress() const;
  // The value of the cookie `name` the browser sent (empty when none).
  std::string Cookie(std::string_view name) const;
};

// The value of the cookie `name` in a Cookie header (empty when none).
std::string CookieIn(std::string_view header, std::string_view name);

// A cookie a response hands the browser: kept for `maxAge`, sent back to every path of the
// server, never readable by the page's scripts and never sent by another site's pages.
struct BrowserCookie {
  std::string name;
  std::string value;
  std::chrono::seconds maxAge{0};  // 0: for the browser's session only
};

enum class AlertType { Info, Success, Error, Warning, Question };
enum class ToastType { Info, Success, Warning, Error };
const char* ToString(AlertType type);
const char* ToString(ToastType type);

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Application& app, std::string id, ClientInfo client);
  virtual ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& Id() const { return id_; }
  Application& App() const { return app_; }
  // The browser as it was when the session started.
  const ClientInfo& Client() const { return client_; }
  // Client().CountedAddress(), worked out once: the address the session counts against.
  const std::string& ClientAddress() const { return clientAddress_; }
  // The browser as the request being served shows it (Client() outside a request).
  const ClientInfo& Requester() const { return requester_ ? *requester_ : client_; }

  // A new id for the session; the old one stops working at once and the response of this
  // request hands the new one to the browser. For every change of the signed-in user, so that
  // an id known before cannot follow the user in.
  void RenewId();
  // The session now belongs to the signed-in `user` (a new id, and the longer idle time-out).
  // A user holds at most Settings::maxSessionsPerUser of them: past it the user's session idle
  // longest ends, and its page is told why.
  void SignIn(const std::string& user);
  bool SignedIn() const { return signedIn_.load(); }
  // This request is not handled now: the browser sends it again after `delay`. Nothing waits
  // on the server meanwhile.
  void RetryLater(std::chrono::milliseconds delay);
  // The browser keeps `cookie`; it goes out with the response of the request being served.
  void SetCookie(BrowserCookie cookie);
  // Thread-safe: the cookies set since the last call, for the response that carries them.
  std::vector<BrowserCookie> TakeCookies();
  // The height in pixels of the browser window, as its last request reported it (0: unknown).
  int ViewportHeight() const { return viewportHeight_; }

  // The session whose request the calling thread is serving (null elsewhere).
  static Session* Current();

  template <class M>
  M& As() {
    auto* module = dynamic_cast<M*>(this);
    if (!module) throw std::logic_error("session is not a " + std::string(typeid(M).name()));
    return *module;
  }

  // The session's instance of form class F, created (and OnCreate run) on first use.
  template <class F>
  F& Get() {
    if (F* existing = Find<F>()) return *existing;
    return static_cast<F&>(AdoptForm(std::make_unique<F>(*this)));
  }
  template <class F>
  F* Find() const {
    return dynamic_cast<F*>(FindForm(F::ClassName));
  }
  Form* FindForm(std::string_view className) const;
  // The instance of a registered form class named at run time (the main-form rule).
  Form& GetByName(const std::string& className);

  // Commands carried by the response of the current request.
  void ShowMessage(std::string text);
  void Toast(ToastType type, std::string text, std::string transition = "slideLeftRightFade");
  void RunScript(std::string code);
  void OpenUrl(std::string url, std::string target = "_blank");
  void ShowMask(std::string text);
  void HideMask();
  // Copies text to the browser's clipboard; `done` runs with the outcome in a later request.
  void CopyToClipboard(std::string text, std::function<void(bool copied)> done);
  // Ends the session after this request; the browser shows the terminated page.
  void Terminate();
  bool Terminated() const { return terminated_; }
  void AddCommand(Json command);
  // Ids handed out with commands whose answer comes back as an event (dialogs, clipboard).
  long long NextTicket() { return ++lastTicket_; }

  // The session's folder for generated files (0700, inside the application's SessionRoot()),
  // created on first use and removed with the session.
  const std::filesystem::path& TempDir();
  // The address under which the browser of this session (and only it) gets a file of TempDir().
  static std::string FileUrl(std::string_view fileName);
  static bool IsValidFileName(std::string_view fileName);
  // Thread-safe: the path of an existing file of TempDir(), for the file route.
  std::optional<std::filesystem::path> FindFile(std::string_view fileName) const;

  // Thread-safe: work for this session posted by any thread, run on the session's thread at its
  // next request, before that request's response is built.
  void Post(std::function<void(Session&)> work);

  // --- the request cycle ---
  // Handles one browser request {form, control, event, params, values, page, seq, seen} and returns
  // {updates, commands}. Unknown forms, controls and events change nothing.
  Json Handle(const Json& request);
  Json Handle(const Json& request, const ClientInfo& requester);
  // Runs `work` as one request of this session (tests and tools) and returns the response.
  Json Execute(const std::function<void(Session&)>& work);
  // Thread-safe: runs `work` now, on the calling thread, as the session's own (after the request
  // in progress, before the next one); what it changes goes out with the browser's next answer.
  // For a thread that must act on the session's forms although the browser may never ask again.
  void RunNow(const std::function<void(Session&)>& work);

  std::chrono::steady_clock::time_point LastAccess() const;
  // When the page last sent an event (the epoch: never). A new session that only fetched the
  // page has not acted.
  std::chrono::steady_clock::time_point LastActed() const;
  // True while a request of this session runs (it is then never expired).
  bool Busy() const { return busy_.load(); }

  // --- which form is acting ---
  // The form whose handler (or bound callback) is running now; null outside them. A form shown
  // meanwhile counts as shown from it.
  Form* ActingForm() const { return acting_; }
  // Makes `form` the acting form for the scope's lifetime (a callback runs as the form that
  // bound it).
  class ActingScope {
   public:
    ActingScope(Session& session, Form* form) : session_(session), previous_(session.acting_) { session.acting_ = form; }
    ~ActingScope() { session_.acting_ = previous_; }
    ActingScope(const ActingScope&) = delete;
    ActingScope& operator=(const ActingScope&) = delete;

   private:
    Session& session_;
    Form* previous_;
  };
  // The forms the browser may reach now: from the front-most modal form on (every shown form
  // when none is modal). The forms behind a modal one take only timer ticks and dialog answers,
  // and what the user did on them before the modal came (see MadeBeforeModals).
  bool Reachable(const Form& form) const;

  // --- used by forms ---
  void FormShown(Form& form, bool modal);
  // Closes, front-most first, every shown form that `opener` showed.
  void CloseShownFrom(const Form& opener);
  void FormClosed(Form& form);
  void ControlCreated(Control& control);
  void ControlFreed(Control& control);

 private:
  class RequestScope;
  Json HandleLocked(const Json& request);
  Form& AdoptForm(std::unique_ptr<Form> form);
  void NoteRequestOrder(const std::string& page, long long seq, const Json& request);
  bool MadeBeforeModals(const Form& form) const;
  bool ReachesForm(const Form& form) const;
  void ApplyValues(const Json& values);
  void Dispatch(const Json& request);
  void DispatchSessionEvent(const std::string& event, const Json& params);
  void StartPage();
  void RunPosted();
  Json BuildResponse();
  void EndRequest();
  Json Finish();
  void Guarded(const std::function<void()>& work);
  void Touch();

  friend class Application;

  Application& app_;
  std::string id_;
  ClientInfo client_;
  const std::string clientAddress_;
  const ClientInfo* requester_ = nullptr;
  std::atomic<bool> signedIn_{false};
  std::optional<std::chrono::milliseconds> retryAfter_;
  std::mutex requestMutex_;
  std::atomic<bool> busy_{false};
  std::atomic<std::chrono::steady_clock::rep> lastAccess_;
  std::atomic<std::chrono::steady_clock::rep> lastActed_{0};
  std::string user_;  // the signed-in user; under the application's lock

  std::map<std::string, std::unique_ptr<Form>, std::less<>> forms_;
  std::vector<std::string> shownOrder_;
  // The request of the page whose answer showed each modal form (an empty page: shown outside a
  // browser's request).
  struct ShownIn {
    std::string page;
    long long seq = -1;
  };
  std::map<std::string, ShownIn, std::less<>> modalShownIn_;
  std::vector<std::unique_ptr<Form>> closed_;  // freed when the request ends
  Form* acting_ = nullptr;

  Json commands_ = Json::array();
  std::vector<std::pair<std::size_t, Form*>> formStates_;        // showForm commands to fill
  std::vector<std::pair<std::size_t, Control*>> controlStates_;  // createControl commands to fill
  std::map<long long, std::function<void(bool)>> clipboard_;
  long long lastTicket_ = 0;
  bool terminated_ = false;
  int viewportHeight_ = 0;

  mutable std::mutex mutex_;  // posted work, the temporary folder and cookies, shared with other threads
  std::deque<std::function<void(Session&)>> posted_;
  std::vector<BrowserCookie> cookies_;  // set by handlers, taken by the transport
  std::filesystem::path tempDir_;
  std::shared_ptr<FolderRemovals> folderRemovals_;  // the application's, which removes tempDir_
  std::string lastPage_;
  long long lastSeq_ = -1;
  Json lastResponse_;
  // The order of the request being handled: its page and number, and the last answer that page
  // had applied when the user made the event (none: unknown, nothing counts as made earlier).
  std::string requestPage_;
  long long requestSeq_ = -1;
  std::optional<long long> requestSeen_;
  std::string seenPage_;  // the page whose requests raised seenFloor_
  long long seenFloor_ = -1;
};

}  // namespace qv::ui
