#include "Session.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "AddressKey.h"
#include "Application.h"
#include "platform/text/TextHelpers.h"

namespace qv::ui {

namespace {

thread_local Session* tCurrent = nullptr;

std::string StringField(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

namespace {

// An IPv4 address may arrive in its IPv6-mapped form.
std::string_view PlainAddress(std::string_view address) {
  constexpr std::string_view kMapped = "::ffff:";
  return address.starts_with(kMapped) && address.find('.') != std::string_view::npos ? address.substr(kMapped.size())
                                                                                   : address;
}

bool LoopbackAddress(std::string_view address) {
  return PlainAddress(address).starts_with("127.") || address == "::1";
}

// The name of a Host header without its port: "localhost:8080", "[::1]:8080", "127.0.0.1".
std::string LowerHostName(std::string_view host) {
  host = qv::text::TrimmedView(host);
  if (host.starts_with('[')) host = host.substr(0, host.find(']') + 1);
  else host = host.substr(0, host.find(':'));
  std::string name(host);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

bool ClientInfo::IsLoopback() const {
  const std::string name = LowerHostName(host);
  const bool loopbackName = name == "localhost" || name == "127.0.0.1" || name == "[::1]";
  return !forwarded && LoopbackAddress(remoteAddress) && loopbackName;
}

std::string ClientInfo::Address() const {
  const auto isProxy = [this](std::string_view address) {
    return LoopbackAddress(address) || (!trustedProxy.empty() && PlainAddress(address) == PlainAddress(trustedProxy));
  };
  if (!forwarded || !isProxy(remoteAddress)) return remoteAddress;
  // From the right: each trusted proxy names the one before it; the first that is not a proxy
  // is the client. A list of proxies only ends at its leftmost.
  std::string_view list = forwardedFor;
  std::string_view leftmost;
  while (!list.empty()) {
    const auto comma = list.rfind(',');
    const std::string_view entry = qv::text::TrimmedView(comma == std::string_view::npos ? list : list.substr(comma + 1));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(0, comma);
    if (entry.empty()) continue;
    if (!isProxy(entry)) return std::string(entry);
    leftmost = entry;
  }
  return leftmost.empty() ? remoteAddress : std::string(leftmost);
}

std::string ClientInfo::CountedAddress() const { return AddressKey(Address()); }

std::string ClientInfo::Cookie(std::string_view name) const { return CookieIn(cookies, name); }

std::string CookieIn(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semicolon = header.find(';');
    const std::string_view pair = header.substr(0, semicolon);
    header = semicolon == std::string_view::npos ? std::string_view() : header.substr(semicolon + 1);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && qv::text::TrimmedView(pair.substr(0, eq)) == name)
      return std::string(qv::text::TrimmedView(pair.substr(eq + 1)));
  }
  return {};
}

const char* ToString(AlertType type) {
  switch (type) {
    case AlertType::Success: return "success";
    case AlertType::Error: return "error";
    case AlertType::Warning: return "warning";
    case AlertType::Question: return "question";
    case AlertType::Info: break;
  }
  return "info";
}

const char* ToString(ToastType type) {
  switch (type) {
    case ToastType::Success: return "success";
    case ToastType::Warning: return "warning";
    case ToastType::Error: return "error";
    case ToastType::Info: break;
  }
  return "info";
}

// Holds the session for one request: one request at a time, the current session known to the
// thread, the idle clock reset at both ends.
class Session::RequestScope {
 public:
  // `activity`: the browser asked (work of the server's own does not keep a session alive).
  explicit RequestScope(Session& session, bool activity = true)
      : session_(session), activity_(activity), lock_(session.requestMutex_), previous_(tCurrent) {
    session_.busy_ = true;
    tCurrent = &session_;
    if (activity_) session_.Touch();
  }
  ~RequestScope() {
    if (activity_) session_.Touch();
    tCurrent = previous_;
    session_.busy_ = false;
  }

 private:
  Session& session_;
  bool activity_;
  std::lock_guard<std::mutex> lock_;
  Session* previous_;
};

Session::Session(Application& app, std::string id, ClientInfo client)
    : app_(app), id_(std::move(id)), client_(std::move(client)), clientAddress_(client_.CountedAddress()) {
  Touch();
}

Session::~Session() {
  forms_.clear();
  closed_.clear();
  if (!tempDir_.empty()) folderRemovals_->Remove(tempDir_);
}

Session* Session::Current() { return tCurrent; }

void Session::Touch() { lastAccess_ = app_.Now().time_since_epoch().count(); }

std::chrono::steady_clock::time_point Session::LastAccess() const {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastAccess_.load()));
}

std::chrono::steady_clock::time_point Session::LastActed() const {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(lastActed_.load()));
}

// --- forms ---

Form* Session::FindForm(std::string_view className) const {
  auto it = forms_.find(className);
  return it == forms_.end() ? nullptr : it->second.get();
}

Form& Session::GetByName(const std::string& className) {
  if (Form* existing = FindForm(className)) return *existing;
  return AdoptForm(app_.CreateForm(className, *this));
}

Form& Session::AdoptForm(std::unique_ptr<Form> form) {
  const std::string name = form->ClassName();
  if (!app_.IsRegistered(name)) throw std::logic_error("form class not registered: " + name);
  Form& ref = *form;
  forms_[name] = std::move(form);
  try {
    ref.Created();
  } catch (...) {
    forms_.erase(name);
    throw;
  }
  return ref;
}

void Session::FormShown(Form& form, bool modal) {
  shownOrder_.push_back(form.ClassName());
  if (modal) modalShownIn_[form.ClassName()] = {requestPage_, requestSeq_};
  formStates_.emplace_back(commands_.size(), &form);
  AddCommand({{"op", "showForm"}, {"form", form.ClassName()}, {"modal", modal}});
}

void Session::CloseShownFrom(const Form& opener) {
  std::vector<Form*> children;
  for (auto it = shownOrder_.rbegin(); it != shownOrder_.rend(); ++it)
    if (Form* form = FindForm(*it); form && form->Opener() == &opener) children.push_back(form);
  // Each closes its own first; a form closed meanwhile as a grandchild is left alone.
  for (Form* child : children) child->Close();
}

bool Session::Reachable(const Form& form) const {
  if (!form.Showing()) return false;
  auto front = std::find_if(shownOrder_.rbegin(), shownOrder_.rend(), [&](const std::string& name) {
    const Form* shown = FindForm(name);
    return shown && shown->Modal();
  });
  if (front == shownOrder_.rend()) return true;
  return std::find(shownOrder_.rbegin(), std::next(front), form.ClassName()) != std::next(front);
}

// The user made this request's event (and typed its values) on `form` before any modal form now
// in front of it came: each of them was shown in the answer to a later request of the same page
// than the last answer the page had applied then. A value typed, or an edit left, just as a
// timer's form opened over it is the user's own and is kept; nothing done after the page showed
// the modal form reaches the forms behind it.
bool Session::MadeBeforeModals(const Form& form) const {
  if (!requestSeen_) return false;
  auto it = std::find(shownOrder_.begin(), shownOrder_.end(), form.ClassName());
  if (it == shownOrder_.end()) return false;
  for (++it; it != shownOrder_.end(); ++it) {
    const Form* shown = FindForm(*it);
    if (!shown || !shown->Modal()) continue;
    auto in = modalShownIn_.find(*it);
    if (in == modalShownIn_.end() || in->second.page != requestPage_ || in->second.seq <= *requestSeen_) return false;
  }
  return true;
}

bool Session::ReachesForm(const Form& form) const {
  return Reachable(form) || MadeBeforeModals(form);
}

void Session::FormClosed(Form& form) {
  if (std::erase(shownOrder_, form.ClassName()) > 0) AddCommand({{"op", "closeForm"}, {"form", form.ClassName()}});
  modalShownIn_.erase(form.ClassName());
  auto it = forms_.find(form.ClassName());
  if (it == forms_.end() || it->second.get() != &form) return;
  closed_.push_back(std::move(it->second));
  forms_.erase(it);
}

void Session::ControlCreated(Control& control) {
  if (!control.Owner().Showing()) return;
  controlStates_.emplace_back(commands_.size(), &control);
  AddCommand({{"op", "createControl"}, {"form", control.Owner().ClassName()}});
}

void Session::ControlFreed(Control& control) {
  if (!control.Owner().Showing()) return;
  AddCommand({{"op", "removeControl"}, {"form", control.Owner().ClassName()}, {"control", control.Name()}});
}

// --- commands ---

void Session::AddCommand(Json command) { commands_.push_back(std::move(command)); }

void Session::ShowMessage(std::string text) { AddCommand({{"op", "message"}, {"text", std::move(text)}}); }

// One of each toast per answer: work posted by a worker (each file of a run) may ask for the same
// toast many times between two requests.
void Session::Toast(ToastType type, std::string text, std::string transition) {
  Json toast = {{"op", "toast"}, {"type", ToString(type)}, {"text", std::move(text)}, {"transition", std::move(transition)}};
  if (std::find(commands_.begin(), commands_.end(), toast) != commands_.end()) return;
  AddCommand(std::move(toast));
}

void Session::RunScript(std::string code) { AddCommand({{"op", "script"}, {"code", std::move(code)}}); }

void Session::OpenUrl(std::string url, std::string target) {
  AddCommand({{"op", "openUrl"}, {"url", std::move(url)}, {"target", std::move(target)}});
}

void Session::ShowMask(std::string text) { AddCommand({{"op", "mask"}, {"show", true}, {"text", std::move(text)}}); }

void Session::HideMask() { AddCommand({{"op", "mask"}, {"show", false}}); }

void Session::CopyToClipboard(std::string text, std::function<void(bool)> done) {
  long long ticket = NextTicket();
  clipboard_[ticket] = std::move(done);
  AddCommand({{"op", "clipboard"}, {"id", ticket}, {"text", std::move(text)}});
}

void Session::RenewId() { app_.RenewSessionId(*this); }

void Session::SignIn(const std::string& user) {
  signedIn_ = true;
  RenewId();
  app_.SignedIn(*this, user);
}

void Session::RetryLater(std::chrono::milliseconds delay) { retryAfter_ = delay; }

void Session::SetCookie(BrowserCookie cookie) {
  std::lock_guard lock(mutex_);
  cookies_.push_back(std::move(cookie));
}

std::vector<BrowserCookie> Session::TakeCookies() {
  std::lock_guard lock(mutex_);
  return std::exchange(cookies_, {});
}

void Session::Terminate() {
  terminated_ = true;
  AddCommand({{"op", "terminate"}});
}

// --- files ---

const std::filesystem::path& Session::TempDir() {
  std::lock_guard lock(mutex_);
  if (tempDir_.empty()) {
    // A name of its own: the session id is a secret and never reaches the disk.
    std::filesystem::path dir = app_.SessionRoot() / RandomHex(12);
    std::filesystem::create_directory(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    folderRemovals_ = app_.folderRemovals_;
    tempDir_ = std::move(dir);
  }
  return tempDir_;
}

// Blanks are allowed inside a name ("Movimento - 123.pdf"); separators and leading dots never.
bool Session::IsValidFileName(std::string_view name) {
  if (name.empty() || name.size() > 200 || name.front() == '.' || name.front() == ' ' || name.back() == ' ')
    return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == ' ';
  });
}

// The file route receives the path decoded, blanks included.
std::string Session::FileUrl(std::string_view fileName) {
  if (!IsValidFileName(fileName)) throw std::invalid_argument("invalid session file name: " + std::string(fileName));
  std::string url = "ui/file/";
  for (char c : fileName) url += c == ' ' ? std::string("%20") : std::string(1, c);
  return url;
}

std::optional<std::filesystem::path> Session::FindFile(std::string_view fileName) const {
  if (!IsValidFileName(fileName)) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (tempDir_.empty()) return std::nullopt;
  std::filesystem::path path = tempDir_ / std::string(fileName);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

// --- work from other threads ---

void Session::Post(std::function<void(Session&)> work) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(work));
}

void Session::RunPosted() {
  std::deque<std::function<void(Session&)>> work;
  {
    std::lock_guard lock(mutex_);
    work.swap(posted_);
  }
  for (auto& item : work) Guarded([&] { item(*this); });
}

// --- the request cycle ---

void Session::Guarded(const std::function<void()>& work) {
  // A handler's failure reaches the user through the error display; the request goes on.
  try {
    work();
  } catch (const std::exception& e) {
    const auto& errorText = app_.Config().errorText;
    AddCommand({{"op", "error"}, {"text", errorText ? errorText(e) : std::string(e.what())}});
  } catch (...) {
    AddCommand({{"op", "error"}, {"text", "Erro desconhecido"}});
  }
}

Json Session::Handle(const Json& request, const ClientInfo& requester) {
  RequestScope scope(*this);
  requester_ = &requester;
  struct Reset {
    Session& s;
    ~Reset() { s.requester_ = nullptr; }
  } reset{*this};
  return HandleLocked(request);
}

Json Session::Handle(const Json& request) {
  RequestScope scope(*this);
  return HandleLocked(request);
}

Json Session::HandleLocked(const Json& request) {
  lastActed_ = app_.Now().time_since_epoch().count();
  if (!request.is_object()) return Finish();
  const std::string page = StringField(request, "page");
  auto seqField = request.find("seq");
  const long long seq = seqField != request.end() && seqField->is_number_integer() ? seqField->get<long long>() : -1;
  // The runtime repeats a request whose answer it lost; it gets the same answer, and the event
  // does not run twice.
  if (!page.empty() && page == lastPage_ && seq == lastSeq_) return lastResponse_;
  NoteRequestOrder(page, seq, request);
  if (auto viewport = request.find("viewport"); viewport != request.end() && viewport->is_number_integer())
    viewportHeight_ = static_cast<int>(std::clamp<long long>(viewport->get<long long>(), 0, 100000));
  Guarded([&] {
    if (auto values = request.find("values"); values != request.end()) ApplyValues(*values);
    Dispatch(request);
  });
  const auto retryAfter = std::exchange(retryAfter_, std::nullopt);
  Json response = Finish();
  if (retryAfter) {
    // Not handled: the same request comes again and must run then.
    response["retryAfter"] = retryAfter->count();
    return response;
  }
  lastPage_ = page;
  lastSeq_ = seq;
  lastResponse_ = response;
  return response;
}

// The runtime stamps each event with the last answer its page had applied when the event was made
// ("seen"), and sends its events in the order they were made: a request never saw less than the
// one before it, nor its own answer.
void Session::NoteRequestOrder(const std::string& page, long long seq, const Json& request) {
  requestPage_ = page;
  requestSeq_ = seq;
  requestSeen_.reset();
  auto seen = request.find("seen");
  if (page.empty() || seq < 0 || seen == request.end() || !seen->is_number_integer()) return;
  if (page != seenPage_) {
    seenPage_ = page;
    seenFloor_ = -1;
  }
  seenFloor_ = std::min(std::max(seen->get<long long>(), seenFloor_), seq - 1);
  requestSeen_ = seenFloor_;
}

Json Session::Execute(const std::function<void(Session&)>& work) {
  RequestScope scope(*this);
  Guarded([&] { work(*this); });
  return Finish();
}

void Session::RunNow(const std::function<void(Session&)>& work) {
  RequestScope scope(*this, false);
  Guarded([&] { work(*this); });
}

void Session::ApplyValues(const Json& values) {
  if (!values.is_object()) return;
  for (const auto& [formName, controls] : values.items()) {
    Form* form = FindForm(formName);
    if (!form || !ReachesForm(*form) || !controls.is_object()) continue;
    for (const auto& [controlName, value] : controls.items()) {
      Control* control = form->FindControl(controlName);
      if (control && control != &form->Frame()) control->AcceptUserValue(value);
    }
  }
}

void Session::Dispatch(const Json& request) {
  const std::string event = StringField(request, "event");
  Json params = request.contains("params") && request["params"].is_object() ? request["params"] : Json::object();
  if (event.starts_with("$")) return DispatchSessionEvent(event, params);
  Form* form = FindForm(StringField(request, "form"));
  if (!form || !form->Showing()) return;
  Control* control = form->FindControl(StringField(request, "control"));
  if (!control || event.empty()) return;  // the form's own frame takes only its keys
  // A modal form in front holds the user's input: clicks, keys and values meant for the forms
  // behind it are refused (the browser shows them covered), unless the user made them before it
  // came. Their timers keep ticking and their open dialogs may be answered, since those sit on
  // top of everything.
  if (!ReachesForm(*form) && !control->ReachableBehindModal()) return;
  ActingScope acting(*this, form);
  control->Dispatch(Event{event, std::move(params)});
}

void Session::DispatchSessionEvent(const std::string& event, const Json& params) {
  if (event == "$start") return StartPage();
  if (event == "$values") return;  // only carries typed values (applied before the event)
  if (event == "$clipboard") {
    auto id = params.find("id");
    if (id == params.end() || !id->is_number_integer()) return;
    auto it = clipboard_.find(id->get<long long>());
    if (it == clipboard_.end()) return;
    auto done = std::move(it->second);
    clipboard_.erase(it);
    if (done) done(params.value("ok", false) == true);
  }
}

void Session::StartPage() {
  // A new page (first visit or reload) gets every shown form again, with its whole state.
  if (shownOrder_.empty()) {
    const std::string mainForm = app_.MainFormFor(client_);
    if (!mainForm.empty()) GetByName(mainForm).Show();
    return;
  }
  for (const auto& name : shownOrder_) {
    Form* form = FindForm(name);
    formStates_.emplace_back(commands_.size(), form);
    AddCommand({{"op", "showForm"}, {"form", name}, {"modal", form->Modal()}});
  }
}

Json Session::BuildResponse() {
  std::set<const Form*> rendered;
  for (auto [index, form] : formStates_) {
    Json command = form->State();
    command["op"] = "showForm";
    commands_[index] = std::move(command);
    for (Control* c : form->Controls()) c->ClearDirty();
    rendered.insert(form);
  }
  for (auto [index, control] : controlStates_) {
    if (rendered.contains(&control->Owner())) {
      commands_[index] = nullptr;  // already inside its form's state
      continue;
    }
    commands_[index]["control"] = control->State();
    control->ClearDirty();
  }
  Json updates = Json::array();
  for (const auto& [name, form] : forms_) {
    if (!form->Showing() || rendered.contains(form.get())) continue;
    for (Control* c : form->Controls()) {
      if (!c->IsDirty()) continue;
      if (!c->SentToBrowser()) {
        c->ClearDirty();
        continue;
      }
      Json update = {{"form", name}, {"control", c->Name()}, {"props", c->TakeDirtyProps()}};
      if (Json added = c->TakeAppended(); !added.empty()) update["append"] = std::move(added);
      updates.push_back(std::move(update));
    }
  }
  Json commands = Json::array();
  for (auto& command : commands_)
    if (!command.is_null()) commands.push_back(std::move(command));
  return {{"updates", std::move(updates)}, {"commands", std::move(commands)}};
}

void Session::EndRequest() {
  retryAfter_.reset();
  requestPage_.clear();
  requestSeq_ = -1;
  requestSeen_.reset();
  commands_ = Json::array();
  formStates_.clear();
  controlStates_.clear();
  closed_.clear();
  for (auto& [name, form] : forms_) form->ReleaseFreedControls();
  if (terminated_) app_.RemoveSession(id_);
}

Json Session::Finish() {
  RunPosted();
  Json response = BuildResponse();
  EndRequest();
  return response;
}

}  // namespace qv::ui
