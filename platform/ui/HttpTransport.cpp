#include "HttpTransport.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <thread>

#include "Application.h"
#include "HttpServer.h"
#include "Pages.h"
#include "ReplyEncoding.h"
#include "StaticFiles.h"
#include "platform/os/Files.h"
#include "platform/text/JsonFromOutside.h"

namespace qv::ui {

namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";

std::string CookieValue(const httplib::Request& req, const std::string& name) {
  return CookieIn(req.get_header_value("Cookie"), name);
}

std::shared_ptr<Session> SessionOf(Application& app, const httplib::Request& req) {
  std::string id = CookieValue(req, app.Config().cookieName);
  return id.empty() ? nullptr : app.FindSession(id);
}

// The run of the server whose page sent this event (empty when it names none).
std::string PageInstance(const httplib::Request& req) {
  const Json request = qv::text::ParseJsonFromOutside<Json>(req.body);
  const auto instance = request.is_object() ? request.find("instance") : request.end();
  return instance != request.end() && instance->is_string() ? instance->get<std::string>() : std::string();
}

// The session-ended answer, with the reason the page is to tell when one is known.
void AnswerSessionEnded(Application& app, const httplib::Request& req, httplib::Response& res) {
  const std::string id = CookieValue(req, app.Config().cookieName);
  std::string reason = id.empty() ? std::string() : app.EndReason(id);
  // A page of an earlier run of the server: its session ended with that run.
  const std::string instance = PageInstance(req);
  if (reason.empty() && !instance.empty() && instance != app.InstanceId()) reason = "serverRestarted";
  Json answer = {{"invalidSession", true}};
  if (!reason.empty()) answer["reason"] = reason;
  res.status = 401;
  SetReply(req, res, answer.dump(), kJson);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Every line of a header, in order, as one comma-separated list (a proxy may add a line of its
// own rather than extend the client's).
std::string AllLines(const httplib::Request& req, const char* name) {
  std::string list;
  const auto [begin, end] = req.headers.equal_range(name);
  for (auto it = begin; it != end; ++it) list += (list.empty() ? "" : ", ") + it->second;
  return list;
}

}  // namespace

ClientInfo ClientOf(const Application& app, const httplib::Request& req) {
  ClientInfo client{req.remote_addr, req.get_header_value("User-Agent"), req.path, req.get_header_value("Host")};
  client.forwarded = req.has_header("X-Forwarded-For") || req.has_header("Forwarded") || req.has_header("X-Real-IP");
  client.forwardedFor = AllLines(req, "X-Forwarded-For");
  client.secure = req.ssl != nullptr || Lower(req.get_header_value("X-Forwarded-Proto")) == "https" ||
                  Lower(req.get_header_value("Forwarded")).find("proto=https") != std::string::npos;
  client.trustedProxy = app.Config().trustedProxy;
  client.cookies = req.get_header_value("Cookie");
  return client;
}

namespace {

void SetCookie(const ClientInfo& client, const BrowserCookie& cookie, httplib::Response& res) {
  res.set_header("Set-Cookie", cookie.name + "=" + cookie.value + "; Path=/" +
                                   (cookie.maxAge.count() > 0 ? "; Max-Age=" + std::to_string(cookie.maxAge.count()) : "") +
                                   "; HttpOnly; SameSite=Strict" + (client.secure ? "; Secure" : ""));
}

void SetSessionCookie(const Application& app, const ClientInfo& client, const Session& session,
                      httplib::Response& res) {
  SetCookie(client, {app.Config().cookieName, session.Id()}, res);
}

// Whose the request is, at the listener's door: a live signed-in session's, a browser the program
// knows by its token, or (empty) a stranger's.
std::string KnownClient(const Application& app, std::string_view cookies) {
  const std::string id = CookieIn(cookies, app.Config().cookieName);
  if (!id.empty() && app.SignedInSession(id)) return "session " + id;
  if (app.Config().knownDevice)
    if (std::string device = app.Config().knownDevice(cookies); !device.empty()) return "device " + device;
  return {};
}

std::size_t BodyLimit(const Application& app, std::string_view path) {
  return path == "/ui/event" ? app.Config().maxEventBytes : app.Config().maxRequestBytes;
}

// The status that refuses a request's body before it is read, or 0. A body must state its
// length, and that length must be within the route's limit.
int BodyRefusal(const Application& app, const httplib::Request& req) {
  if (req.has_header("Transfer-Encoding")) return 411;
  if (!req.has_header("Content-Length")) {
    const bool carriesBody = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
    return carriesBody ? 411 : 0;
  }
  const auto length = StatedLength(req.get_header_value("Content-Length"));
  if (!length) return 400;
  return *length > BodyLimit(app, req.path) ? 413 : 0;
}

void Refuse(int status, httplib::Response& res) {
  res.status = status;
  // The body was not read: the connection cannot carry another request.
  res.set_header("Connection", "close");
  CloseConnectionAfterResponse();
}

void NoStore(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
}

void ServePage(Application& app, RepeatedReply& shell, const httplib::Request& req, httplib::Response& res) {
  NoStore(res);
  try {
    if (!SessionOf(app, req)) {
      // Sessions past their time make room before a new one is counted against the caps; a
      // visitor with a session costs no sweep (the others end on time, ExpireOnTime).
      app.ExpireIdleSessions();
      const ClientInfo client = ClientOf(app, req);
      auto session = app.NewSession(client);
      if (!session) {
        res.status = 503;
        res.set_header("Retry-After", "30");
        SetReply(req, res, RenderBusyPage(app), kHtml);
        return;
      }
      SetSessionCookie(app, client, *session, res);
    }
    SetReply(req, res, RenderShellPage(app), kHtml, &shell);
  } catch (const std::exception& e) {
    res.status = 500;
    SetReply(req, res, RenderErrorPage(app, e.what(), "./"), kHtml);
  }
}

// A form's template is a file of the web folder like any other: compressed once, kept by the browser.
void ServeTemplate(Application& app, StaticFiles& files, const httplib::Request& req, httplib::Response& res) {
  const std::string name = req.matches[1];
  if (!app.IsRegistered(name) || !files.Serve(app.TemplatePath(name), kHtml, req, res)) res.status = 404;
}

void ServeEvent(Application& app, const httplib::Request& req, httplib::Response& res) {
  NoStore(res);
  // JSON only: a cross-site form cannot send it, and the cookie is SameSite=Strict besides.
  if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
    res.status = 415;
    return;
  }
  // A session past its time is ended as it is looked up; the others on time (ExpireOnTime).
  auto session = SessionOf(app, req);
  if (!session) return AnswerSessionEnded(app, req, res);
  Json request = qv::text::ParseJsonFromOutside<Json>(req.body);
  if (request.is_discarded() || !request.is_object()) {
    res.status = 400;
    return;
  }
  const std::string id = session->Id();
  const ClientInfo client = ClientOf(app, req);
  SetReply(req, res, session->Handle(request, client).dump(-1, ' ', false, Json::error_handler_t::replace), kJson);
  if (session->Id() != id) SetSessionCookie(app, client, *session, res);
  for (const auto& cookie : session->TakeCookies()) SetCookie(client, cookie, res);
}

void ServeSessionFile(Application& app, const httplib::Request& req, httplib::Response& res) {
  NoStore(res);
  auto session = SessionOf(app, req);
  auto path = session ? session->FindFile(std::string(req.matches[1])) : std::nullopt;
  auto content = path ? qv::os::ReadFile(*path) : std::nullopt;
  if (!content) {
    res.status = 404;
    return;
  }
  SetReply(req, res, std::move(*content), ContentTypeOf(*path));
}

// The web folder's files; the page's own stylesheets and scripts are compressed ahead of the first
// browser, on a thread of their own (a request meanwhile waits for that work, never repeats it).
class WebFolder {
 public:
  explicit WebFolder(const Settings& settings) : files(settings.webRoot) {
    std::vector<std::string> page = settings.stylesheets;
    page.insert(page.end(), settings.scripts.begin(), settings.scripts.end());
    preparing_ = std::thread([this, page] { files.Prepare(page, stop_); });
  }
  ~WebFolder() {
    stop_ = true;
    preparing_.join();
  }
  WebFolder(const WebFolder&) = delete;
  WebFolder& operator=(const WebFolder&) = delete;

  StaticFiles files;

 private:
  std::atomic<bool> stop_{false};
  std::thread preparing_;
};

// A file of the web folder, answered before the routes (as a mount point of the library is).
bool ServeWebFile(StaticFiles& files, const httplib::Request& req, httplib::Response& res) {
  if (req.method != "GET" && req.method != "HEAD") return false;
  const auto file = files.Resolve(req.path);
  return file && files.Serve(*file, ContentTypeOf(*file), req, res);
}

}  // namespace

void MountUi(httplib::Server& server, Application& app) {
  app.ExpireOnTime();
  server.set_payload_max_length(std::max(app.Config().maxEventBytes, app.Config().maxRequestBytes));
  if (auto* listener = dynamic_cast<HttpServer*>(&server)) {
    // Signed-in users pass the listener's door before strangers.
    listener->SetKnownClient([&app](std::string_view cookies) { return KnownClient(app, cookies); });
    // The listener reads bodies before a worker takes them only within the route's limit.
    listener->SetBodyLimit([&app](std::string_view target) { return BodyLimit(app, target.substr(0, target.find('?'))); });
  }
  auto web = std::make_shared<WebFolder>(app.Config());
  server.set_pre_routing_handler([&app, web](const httplib::Request& req, httplib::Response& res) {
    const int refusal = BodyRefusal(app, req);
    if (refusal == 0)
      return ServeWebFile(web->files, req, res) ? httplib::Server::HandlerResponse::Handled
                                            : httplib::Server::HandlerResponse::Unhandled;
    Refuse(refusal, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // A client that waits for leave to send its body is refused before it sends it.
  server.set_expect_100_continue_handler([&app](const httplib::Request& req, httplib::Response& res) {
    const int refusal = BodyRefusal(app, req);
    if (refusal == 0) return 100;
    Refuse(refusal, res);
    return refusal;
  });
  // No other site may show these pages inside a frame of its own (clickjacking); the program's
  // own frames share the origin.
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Frame-Options", "SAMEORIGIN");
  });
  auto shell = std::make_shared<RepeatedReply>();
  server.Get("/", [&app, shell](const httplib::Request& req, httplib::Response& res) { ServePage(app, *shell, req, res); });
  server.Get(R"(/ui/form/([A-Za-z0-9_]+))",
             [&app, web](const httplib::Request& req, httplib::Response& res) { ServeTemplate(app, web->files, req, res); });
  server.Post("/ui/event", [&app](const httplib::Request& req, httplib::Response& res) { ServeEvent(app, req, res); });
  server.Get(R"(/ui/file/([^/]+))",
             [&app](const httplib::Request& req, httplib::Response& res) { ServeSessionFile(app, req, res); });
  // The page names a reason only by its key; the text is the server's own.
  server.Get("/ui/invalid-session", [&app](const httplib::Request& req, httplib::Response& res) {
    NoStore(res);
    const auto& reasons = app.Config().messages.endReasons;
    auto reason = reasons.find(req.get_param_value("reason"));
    SetReply(req, res,
             RenderSessionEndPage(
                 app, reason == reasons.end() ? std::string("Sessão expirada por tempo de ausência.") : reason->second,
                 "../"),
             kHtml);
  });
  server.Get("/ui/terminated", [&app](const httplib::Request& req, httplib::Response& res) {
    NoStore(res);
    SetReply(req, res, RenderSessionEndPage(app, app.Config().messages.terminated, "../"), kHtml);
  });
}

}  // namespace qv::ui
