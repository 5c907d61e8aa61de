// The HTTP transport on the form layer's listener: a real server on a free port, driven with
// httplib::Client and with raw sockets behaving as hostile clients do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "HttpServer.h"
#include "HttpTransport.h"
#include "Pages.h"
#include "TestForms.h"
#include "tests/support/JoinedThread.h"
#include "tests/support/JsonProfundo.h"
#include "tests/support/RawClients.h"

namespace qv::ui::test {
namespace {

using namespace std::chrono_literals;
using qv::testsupport::ClosedByPeer;
using qv::testsupport::Connect;
using qv::testsupport::Receive;
using qv::testsupport::SendAll;
using qv::testsupport::Status;

// A form whose button signs the session in.
class TfrmEntrada : public Form {
 public:
  static constexpr const char* ClassName = "TfrmEntrada";
  explicit TfrmEntrada(Session& s) : Form(s, ClassName) {
    On(btnEntrar, ev::Click, &TfrmEntrada::btnEntrarClick);
    On(btnLembrar, ev::Click, &TfrmEntrada::btnLembrarClick);
  }
  Button btnEntrar{*this, "btnEntrar"};
  Button btnLembrar{*this, "btnLembrar"};

 private:
  void btnEntrarClick() { GetSession().SignIn("ana"); }
  // The browser keeps a cookie that adds a mark to the one it sent.
  void btnLembrarClick() {
    GetSession().SetCookie({"QVMARCA", GetSession().Requester().Cookie("QVMARCA") + "x", std::chrono::hours(1)});
  }
};

class HttpTest : public ::testing::Test {
 protected:
  explicit HttpTest(ConnectionLimits limits = {}, const std::function<void(Settings&)>& adjust = {})
      : server(limits) {
    Settings settings;
    settings.webRoot = root / "web";
    settings.tempRoot = root / "sessions";
    std::filesystem::create_directories(settings.webRoot / "forms");
    std::filesystem::create_directories(settings.webRoot / "css");
    std::ofstream(settings.webRoot / "forms" / "TfrmTeste.html") << "<span id=\"lblMensagem\"></span>";
    std::ofstream(settings.webRoot / "forms" / "TfrmSemClasse.html") << "<p>não registrado</p>";
    std::ofstream(settings.webRoot / "css" / "app.css") << ".clsRoundPanel{}";
    if (adjust) adjust(settings);
    app = std::make_unique<Application>(settings);
    RegisterTestForms(*app);
    app->RegisterForm<TfrmEntrada>();
    MountUi(server, *app);
    port = server.bind_to_any_port("127.0.0.1");
    // The socket listens from the bind on, so clients may connect before the loop starts.
    listener = std::thread([this] { server.listen_after_bind(); });
  }
  ~HttpTest() override {
    server.stop();
    listener.join();
    app.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

  // Opens the page as a browser does and returns the session cookie ("NAME=id").
  std::string OpenPage() {
    auto res = Client().Get("/");
    if (!res || res->status != 200) return {};
    std::string cookie = res->get_header_value("Set-Cookie");
    return cookie.substr(0, cookie.find(';'));
  }

  httplib::Result PostEvent(const std::string& cookie, const Json& event) {
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return Client().Post("/ui/event", headers, event.dump(), "application/json");
  }

  httplib::Result Get(const std::string& path, const std::string& cookie = {}) {
    httplib::Headers headers;
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return Client().Get(path.c_str(), headers);
  }

  httplib::Client Client() { return httplib::Client("127.0.0.1", port); }

  // A session signed in, as the browser holds it after the login ("QVSESSION=id").
  std::string SignedIn() {
    const std::string before = OpenPage();
    auto session = before.empty() ? nullptr : app->FindSession(before.substr(before.find('=') + 1));
    if (!session) return {};
    session->Execute([](Session& s) { s.Get<TfrmEntrada>().Show(); });
    auto signIn = PostEvent(before, {{"form", "TfrmEntrada"}, {"control", "btnEntrar"}, {"event", "click"}});
    if (!signIn || signIn->status != 200) return {};
    const std::string setCookie = signIn->get_header_value("Set-Cookie");
    return setCookie.substr(0, setCookie.find(';'));
  }

  // Waits until the server holds `count` connections.
  bool OpenFallsTo(std::size_t count, std::chrono::milliseconds timeout = 2s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (server.OpenConnections() != count && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(5ms);
    return server.OpenConnections() == count;
  }

  // Sends `bytes` on a new connection and returns the answer.
  std::string Raw(const std::string& bytes, std::chrono::milliseconds timeout = 1s) {
    const int fd = Connect(port);
    if (fd < 0 || !SendAll(fd, bytes)) return {};
    std::string answer = Receive(fd, timeout);
    ::close(fd);
    return answer;
  }

  // One folder per process, gone with the test: the tests of this suite run side by side and
  // rewrite these files.
  const std::filesystem::path root =
      std::filesystem::path(::testing::TempDir()) / ("qv-ui-http-" + std::to_string(::getpid()));
  std::unique_ptr<Application> app;
  HttpServer server;
  int port = 0;
  std::thread listener;
};

// The server looking for sessions past their time every few milliseconds.
class HttpTestExpiringOften : public HttpTest {
 protected:
  HttpTestExpiringOften() : HttpTest({}, [](Settings& s) { s.expiryCheck = 20ms; }) {}
};

// A session past its time ends on a quiet server, its folder and the prints in it with it: no
// request has to come.
TEST_F(HttpTestExpiringOften, EndedSessionsGoWithoutWaitingForARequest) {
  std::atomic<Application::Clock::time_point> now{Application::Clock::now()};
  app->SetClock([&now] { return now.load(); });
  const std::string cookie = OpenPage();
  ASSERT_FALSE(cookie.empty());
  std::filesystem::path folder;
  {
    auto session = app->FindSession(cookie.substr(cookie.find('=') + 1));
    ASSERT_TRUE(session);
    folder = session->TempDir();
    std::ofstream(folder / "Pedido_12.pdf") << "%PDF";
  }
  now = now.load() + app->Config().anonymousSessionTimeout + 1s;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (std::filesystem::exists(folder) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(app->SessionCount(), 0u);
  app->SetClock([] { return Application::Clock::now(); });  // `now` goes before the application
}

TEST_F(HttpTest, PageThenEventsRoundTrip) {
  auto page = Client().Get("/");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  const std::string setCookie = page->get_header_value("Set-Cookie");
  EXPECT_TRUE(std::regex_search(setCookie, std::regex("^QVSESSION=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict$")))
      << setCookie;
  EXPECT_NE(page->body.find("<title>Quorvo</title>"), std::string::npos);
  EXPECT_NE(page->body.find(R"("communicationError":"Erro de comunica\u00e7\u00e3o")"), std::string::npos);
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));

  auto start = PostEvent(cookie, {{"event", "$start"}});
  ASSERT_TRUE(start);
  ASSERT_EQ(start->status, 200);
  Json shown = Json::parse(start->body);
  EXPECT_EQ(shown["commands"][0]["op"], "showForm");
  EXPECT_EQ(shown["commands"][0]["form"], "TfrmTeste");

  auto click = PostEvent(cookie, {{"form", "TfrmTeste"},
                                  {"control", "btnOk"},
                                  {"event", "click"},
                                  {"values", {{"TfrmTeste", {{"edtNome", "Ana"}}}}}});
  ASSERT_TRUE(click);
  EXPECT_EQ(Json::parse(click->body)["updates"],
            Json::parse(R"([{"form":"TfrmTeste","control":"lblMensagem","props":{"caption":"Olá, Ana"}}])"));

  auto again = Client().Get("/", httplib::Headers{{"Cookie", cookie}});
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->has_header("Set-Cookie"));  // the same session goes on
}

// A proxy on this machine that adds a header line of its own, after the line the client wrote.
TEST_F(HttpTest, EveryForwardedForLineIsRead) {
  const std::string answer = Raw("GET / HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 203.0.113.66\r\n"
                                 "X-Forwarded-For: 198.51.100.7\r\nConnection: close\r\n\r\n");
  std::smatch id;
  ASSERT_TRUE(std::regex_search(answer, id, std::regex("QVSESSION=([0-9a-f]{32})"))) << answer;
  auto session = app->FindSession(id[1]);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->Client().Address(), "198.51.100.7");
}

// The page names the run of the server that made it: a session unknown to a page of an earlier
// run was ended by a restart, and its end page says so; otherwise it expired.
TEST_F(HttpTest, EventsWithoutALiveSessionAskForTheInvalidSessionPage) {
  const auto page = Client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("\"instance\":\"" + app->InstanceId() + "\""), std::string::npos);
  struct Caso {
    std::string cookie;
    Json instance;
    const char* reason;
  };
  const std::string sessaoDesconhecida = "QVSESSION=00112233445566778899aabbccddeeff";
  for (const auto& c : std::vector<Caso>{{"", nullptr, ""},
                                         {sessaoDesconhecida, app->InstanceId(), ""},
                                         {sessaoDesconhecida, "0011223344556677", "serverRestarted"},
                                         {sessaoDesconhecida, 42, ""}}) {
    SCOPED_TRACE(c.instance.dump());
    Json event = {{"event", "$start"}};
    if (!c.instance.is_null()) event["instance"] = c.instance;
    auto res = PostEvent(c.cookie, event);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    Json esperado = {{"invalidSession", true}};
    if (*c.reason) esperado["reason"] = c.reason;
    EXPECT_EQ(Json::parse(res->body), esperado);
  }
  for (const auto& [address, text] : std::vector<std::pair<std::string, std::string>>{
           {"/ui/invalid-session", "Sessão expirada por tempo de ausência."},
           {"/ui/invalid-session?reason=%3Cb%3Ex", "Sessão expirada por tempo de ausência."},
           {"/ui/invalid-session?reason=serverRestarted",
            "Sessão encerrada porque o servidor foi reiniciado. Entre novamente."}}) {
    SCOPED_TRACE(address);
    auto endPage = Get(address);
    ASSERT_TRUE(endPage);
    EXPECT_NE(endPage->body.find(text), std::string::npos);
    EXPECT_EQ(endPage->body.find("<b>x"), std::string::npos);
  }
}

TEST_F(HttpTest, EventsMustBeJson) {
  const std::string cookie = OpenPage();
  auto res = Client().Post("/ui/event", httplib::Headers{{"Cookie", cookie}}, "event=%24start",
                           "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 415);
  res = Client().Post("/ui/event", httplib::Headers{{"Cookie", cookie}}, "{nada", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
}

// An event nested far deeper than the runtime writes is refused as unreadable; the server and the
// session go on.
TEST_F(HttpTest, DeepEventsAreRefusedAndTheSessionGoesOn) {
  const std::string cookie = OpenPage();
  for (const auto& forma : qv::testes::FormasProfundas("params")) {
    auto res = Client().Post("/ui/event", httplib::Headers{{"Cookie", cookie}}, forma.json, "application/json");
    ASSERT_TRUE(res) << forma.nome;
    EXPECT_EQ(res->status, 400) << forma.nome;
  }
  auto start = PostEvent(cookie, {{"event", "$start"}});
  ASSERT_TRUE(start);
  EXPECT_EQ(start->status, 200);
}

TEST_F(HttpTest, SessionFileIsServedOnlyToItsSession) {
  const std::string owner = OpenPage();
  const std::string other = OpenPage();
  auto session = app->FindSession(owner.substr(owner.find('=') + 1));
  ASSERT_TRUE(session);
  std::ofstream(session->TempDir() / "Pedido_1.pdf") << "%PDF-1.4 teste";

  auto mine = Get("/ui/file/Pedido_1.pdf", owner);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->status, 200);
  EXPECT_EQ(mine->body, "%PDF-1.4 teste");
  EXPECT_EQ(mine->get_header_value("Content-Type"), "application/pdf");
  std::ofstream(session->TempDir() / "Movimento - 123.pdf") << "%PDF-1.4 movimento";
  auto blanks = Get("/" + Session::FileUrl("Movimento - 123.pdf"), owner);
  ASSERT_TRUE(blanks);
  EXPECT_EQ(blanks->status, 200);
  EXPECT_EQ(blanks->body, "%PDF-1.4 movimento");
  for (const auto& [path, cookie] : std::vector<std::pair<std::string, std::string>>{
           {"/ui/file/Pedido_1.pdf", other},
           {"/ui/file/Pedido_1.pdf", ""},
           {"/ui/file/..%2FPedido_1.pdf", owner},
           {"/ui/file/%20Pedido_1.pdf", owner},
           {"/ui/file/Movimento%20-%20123.pdf%2F", owner},
           {"/ui/file/nada.pdf", owner}}) {
    auto res = Get(path, cookie);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path << " " << cookie;
  }
}

TEST_F(HttpTest, TemplatesOfRegisteredFormsAndStaticFiles) {
  auto form = Get("/ui/form/TfrmTeste");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 200);
  EXPECT_EQ(form->body, "<span id=\"lblMensagem\"></span>");
  for (const char* path : {"/ui/form/TfrmSemClasse", "/ui/form/TfrmOutro", "/ui/form/..%2Fcss%2Fapp"}) {
    auto res = Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
  }
  auto css = Get("/css/app.css");
  ASSERT_TRUE(css);
  EXPECT_EQ(css->body, ".clsRoundPanel{}");
  // Nothing outside the web folder.
  std::ofstream(root / "segredo.txt") << "segredo";
  for (const char* path : {"/..%2Fsegredo.txt", "/css/..%2F..%2Fsegredo.txt", "/css/%2E%2E/%2E%2E/segredo.txt"}) {
    auto res = Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
  }
}

// A browser's Accept-Encoding.
constexpr const char* kBrowserEncodings = "gzip, deflate, br";

// A GET as `headers` ask, its body as it came over the wire (not decompressed).
httplib::Result GetAsSent(httplib::Client client, const std::string& path, const httplib::Headers& headers) {
  client.set_decompress(false);
  return client.Get(path.c_str(), headers);
}

// A script of the web folder of some size; `mark` tells its versions apart.
std::string Script(const std::string& mark) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "function f" + std::to_string(i) + "() { return '" + mark + "'; }\n";
  return text;
}

// Each encoding a browser may take gets its own variant and tag; a request naming the tag it
// holds gets 304 and no body, for files of the folder and form templates alike.
TEST_F(HttpTest, WebFilesCarryAValidatorAndABrowserAsksOnlyWhetherTheyChanged) {
  const std::string script = Script("v1");
  std::ofstream(app->Config().webRoot / "css" / "app.js") << script;
  struct Case {
    const char* acceptEncoding;
    const char* coding;
  };
  std::set<std::string> tags;
  for (const Case& c : {Case{kBrowserEncodings, "br"}, Case{"gzip", "gzip"}, Case{"", ""}, Case{"br;q=0, gzip", "gzip"}}) {
    for (const char* path : {"/css/app.js", "/ui/form/TfrmTeste"}) {
      httplib::Headers headers{{"Accept-Encoding", c.acceptEncoding}};
      auto first = GetAsSent(Client(), path, headers);
      ASSERT_TRUE(first);
      EXPECT_EQ(first->status, 200) << path;
      EXPECT_EQ(first->get_header_value("Cache-Control"), "no-cache") << path;
      const std::string tag = first->get_header_value("ETag");
      EXPECT_EQ(tag.substr(0, 1), "\"") << path;
      if (std::string(path) == "/css/app.js") {
        EXPECT_EQ(first->get_header_value("Content-Encoding"), c.coding) << c.acceptEncoding;
        tags.insert(tag);
      }
      auto decoded = Client().Get(path, headers);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->body, std::string(path) == "/css/app.js" ? script : "<span id=\"lblMensagem\"></span>");

      headers.emplace("If-None-Match", "\"outro\", " + tag);
      auto again = GetAsSent(Client(), path, headers);
      ASSERT_TRUE(again);
      EXPECT_EQ(again->status, 304) << path << " " << c.acceptEncoding;
      EXPECT_TRUE(again->body.empty());
      EXPECT_EQ(again->get_header_value("ETag"), tag);
    }
  }
  EXPECT_EQ(tags.size(), 3u);  // the script's br, gzip and plain
}

// A file rewritten on disk, of the same size or not, is served anew to a browser holding the old one.
TEST_F(HttpTest, AWebFileChangedOnDiskIsServedAnew) {
  const auto file = app->Config().webRoot / "css" / "app.js";
  std::ofstream(file) << Script("v1");
  const httplib::Headers browser{{"Accept-Encoding", kBrowserEncodings}};
  auto before = GetAsSent(Client(), "/css/app.js", browser);
  ASSERT_TRUE(before);
  std::string tag = before->get_header_value("ETag");
  ASSERT_FALSE(tag.empty());
  for (const std::string& content : {Script("v2"), Script("version 3")}) {
    std::ofstream(file) << content;
    httplib::Headers holding = browser;
    holding.emplace("If-None-Match", tag);
    auto after = Client().Get("/css/app.js", holding);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    EXPECT_EQ(after->get_header_value("Content-Encoding"), "br");
    EXPECT_EQ(after->body, content);
    EXPECT_NE(after->get_header_value("ETag"), tag);
    tag = after->get_header_value("ETag");
  }
}

// HEAD tells the variant's length without a body; a range is of the file's own bytes.
TEST_F(HttpTest, HeadAndRangesOfWebFiles) {
  const std::string script = Script("v1");
  std::ofstream(app->Config().webRoot / "css" / "app.js") << script;
  auto whole = GetAsSent(Client(), "/css/app.js", {{"Accept-Encoding", kBrowserEncodings}});
  ASSERT_TRUE(whole);
  auto head = Client().Head("/css/app.js", {{"Accept-Encoding", kBrowserEncodings}});
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(whole->body.size()));
  EXPECT_EQ(head->get_header_value("ETag"), whole->get_header_value("ETag"));
  EXPECT_TRUE(head->body.empty());

  auto range = GetAsSent(Client(), "/css/app.js", {{"Accept-Encoding", kBrowserEncodings}, {"Range", "bytes=100-149"}});
  ASSERT_TRUE(range);
  EXPECT_EQ(range->status, 206);
  EXPECT_EQ(range->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(range->get_header_value("Content-Range"), "bytes 100-149/" + std::to_string(script.size()));
  EXPECT_EQ(range->body, script.substr(100, 50));
}

// The page, the same for every visitor, is compressed once per coding; once it changes, every
// coding serves the new one.
TEST_F(HttpTest, ThePageComesAnewInEveryCodingOnceItChanges) {
  struct Case {
    const char* acceptEncoding;
    const char* coding;
  };
  for (const std::string& rule : {".qv-um{" + std::string(2000, ' ') + "}", std::string(".qv-dois{color:red}")}) {
    app->AddStyleRule(rule);
    for (int twice = 0; twice < 2; ++twice)
      for (const Case& c : {Case{kBrowserEncodings, "br"}, Case{"gzip", "gzip"}, Case{"", ""}}) {
        const httplib::Headers headers{{"Accept-Encoding", c.acceptEncoding}};
        auto sent = GetAsSent(Client(), "/", headers);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->get_header_value("Content-Encoding"), c.coding);
        auto decoded = Client().Get("/", headers);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->body, RenderShellPage(*app)) << rule.substr(0, 8) << " " << c.acceptEncoding;
      }
  }
}

// Replies made per request: compressed from a small size on, never a PDF or an archive.
TEST_F(HttpTest, RepliesMadePerRequestAreCompressedOnlyWhereItPays) {
  const std::string cookie = OpenPage();
  auto session = app->FindSession(cookie.substr(cookie.find('=') + 1));
  ASSERT_TRUE(session);
  const std::string large = Script("dados");
  for (const char* name : {"Pedido.pdf", "Pedidos.zip", "Pedidos.csv"}) std::ofstream(session->TempDir() / name) << large;
  const httplib::Headers browser{{"Accept-Encoding", kBrowserEncodings}, {"Cookie", cookie}};
  struct Case {
    const char* path;
    const char* coding;
  };
  for (const Case& c : {Case{"/ui/file/Pedido.pdf", ""}, Case{"/ui/file/Pedidos.zip", ""}, Case{"/ui/file/Pedidos.csv", "br"},
                        Case{"/ui/terminated", ""}}) {
    auto sent = GetAsSent(Client(), c.path, browser);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 200) << c.path;
    EXPECT_EQ(sent->get_header_value("Content-Encoding"), c.coding) << c.path;
    if (std::string(c.path).rfind("/ui/file/", 0) == 0) {
      auto decoded = Client().Get(c.path, browser);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->body, large) << c.path;
    }
  }
  PostEvent(cookie, {{"event", "$start"}});
  const std::string nome(4000, 'a');
  Json click = {{"form", "TfrmTeste"}, {"control", "btnOk"}, {"event", "click"}, {"values", {{"TfrmTeste", {{"edtNome", nome}}}}}};
  auto decoded = Client().Post("/ui/event", browser, click.dump(), "application/json");
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(Json::parse(decoded->body)["updates"][0]["props"]["caption"] == "Olá, " + nome);
  click["values"]["TfrmTeste"]["edtNome"] = nome + "b";  // a caption changed again: as long a reply
  httplib::Client client = Client();
  client.set_decompress(false);
  auto sent = client.Post("/ui/event", browser, click.dump(), "application/json");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->get_header_value("Content-Encoding"), "br");
  EXPECT_LT(sent->body.size(), nome.size() / 4);
}

TEST_F(HttpTest, BodiesAreRefusedBeforeTheyAreRead) {
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const std::string event = "POST /ui/event HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
  for (const auto& c : std::vector<Case>{
           // announced, never sent: answered without waiting for it
           {"10 MB event", event + "Content-Length: 10485760\r\n\r\n", 413},
           {"10 MB event, waiting for leave", event + "Content-Length: 10485760\r\nExpect: 100-continue\r\n\r\n", 413},
           {"body of no stated length", event + "Transfer-Encoding: chunked\r\n\r\n", 411},
           {"post without length", event + "\r\n", 411},
           {"body on another route", "GET /css/app.css HTTP/1.1\r\nHost: x\r\nContent-Length: 9000\r\n\r\n", 413},
           {"length not a number", event + "Content-Length: 2x\r\n\r\n{}", 400},
           {"length of 19 digits", event + "Content-Length: 0000000000000000002\r\n\r\n{}", 400},
           {"event within the limit", event + "Content-Length: 2\r\n\r\n{}", 401}}) {
    SCOPED_TRACE(c.what);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Status(Raw(c.request)), c.status);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
  }

  // Sent whole: refused, the connection closed, and nothing of it kept.
  // The request is built before measuring: only what the server keeps may count.
  const std::string request = event + "Content-Length: 10485760\r\n\r\n" + std::string(10 * 1024 * 1024, 'x');
  const long before = qv::testsupport::ResidentBytes();
  const int fd = Connect(port);
  ASSERT_GE(fd, 0);
  std::thread sender([&] { SendAll(fd, request); });
  const std::string answer = Receive(fd, 1s);
  sender.join();
  EXPECT_EQ(Status(answer), 413);
  EXPECT_NE(answer.find("Connection: close"), std::string::npos);
  EXPECT_TRUE(ClosedByPeer(fd, 3s));
  ::close(fd);
  EXPECT_LT(qv::testsupport::ResidentBytes() - before, 4L * 1024 * 1024);
}

TEST_F(HttpTest, SignInGivesANewIdAndTheOldOneEnds) {
  const std::string before = OpenPage();
  ASSERT_FALSE(before.empty());
  auto session = app->FindSession(before.substr(before.find('=') + 1));
  ASSERT_TRUE(session);
  session->Execute([](Session& s) { s.Get<TfrmEntrada>().Show(); });

  auto signIn = PostEvent(before, {{"form", "TfrmEntrada"}, {"control", "btnEntrar"}, {"event", "click"}});
  ASSERT_TRUE(signIn);
  ASSERT_EQ(signIn->status, 200);
  const std::string setCookie = signIn->get_header_value("Set-Cookie");
  EXPECT_TRUE(std::regex_search(setCookie, std::regex("^QVSESSION=[0-9a-f]{32}; Path=/; HttpOnly; SameSite=Strict$")))
      << setCookie;
  const std::string after = setCookie.substr(0, setCookie.find(';'));
  EXPECT_NE(after, before);
  EXPECT_EQ(PostEvent(before, {{"event", "$start"}})->status, 401);
  EXPECT_EQ(PostEvent(after, {{"event", "$start"}})->status, 200);
  EXPECT_FALSE(PostEvent(after, {{"event", "$start"}})->has_header("Set-Cookie"));
}

TEST_F(HttpTest, AHandlerReadsTheBrowsersCookiesAndHandsItOneToKeep) {
  const std::string sessao = OpenPage();
  auto session = app->FindSession(sessao.substr(sessao.find('=') + 1));
  ASSERT_TRUE(session);
  session->Execute([](Session& s) { s.Get<TfrmEntrada>().Show(); });
  const Json clique = {{"form", "TfrmEntrada"}, {"control", "btnLembrar"}, {"event", "click"}};
  for (const auto& [enviados, guardado] : std::vector<std::pair<std::string, std::string>>{
           {sessao, "QVMARCA=x"}, {"QVMARCA = ab ;" + sessao, "QVMARCA=abx"}, {sessao + "; OUTRO=1; QVMARCA=y", "QVMARCA=yx"}}) {
    SCOPED_TRACE(enviados);
    auto res = PostEvent(enviados, clique);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Set-Cookie"), guardado + "; Path=/; Max-Age=3600; HttpOnly; SameSite=Strict");
  }
  EXPECT_FALSE(PostEvent(sessao, {{"event", "$start"}})->has_header("Set-Cookie"));  // handed out once
}

TEST_F(HttpTest, CookieIsSecureWhenTheRequestCameOverHttps) {
  for (const auto& [header, secure] : std::vector<std::pair<httplib::Headers, bool>>{
           {{}, false},
           {{{"X-Forwarded-Proto", "https"}}, true},
           {{{"Forwarded", "for=192.0.2.60;proto=https"}}, true},
           {{{"X-Forwarded-Proto", "http"}}, false}}) {
    auto page = Client().Get("/", header);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Set-Cookie").ends_with("; Secure"), secure);
  }
}

// Every page left on the login has just acted: another address's new visitor gets the busy page.
TEST_F(HttpTest, ANewVisitorGetsTheBusyPageWhenNoLoginPageMayGiveWay) {
  app->Config().maxAnonymousSessions = 1;
  const httplib::Headers deA{{"X-Forwarded-For", "198.51.100.1"}};
  auto page = Client().Get("/", deA);
  ASSERT_TRUE(page);
  const std::string setCookie = page->get_header_value("Set-Cookie");
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));
  ASSERT_EQ(PostEvent(cookie, {{"event", "$start"}})->status, 200);

  auto busy = Client().Get("/", httplib::Headers{{"X-Forwarded-For", "198.51.100.2"}});
  ASSERT_TRUE(busy);
  EXPECT_EQ(busy->status, 503);
  EXPECT_FALSE(busy->has_header("Set-Cookie"));
  EXPECT_NE(busy->body.find("Servidor ocupado no momento. Tente novamente em instantes."), std::string::npos);
  EXPECT_EQ(PostEvent(cookie, {{"event", "$start"}})->status, 200);
}

// The page of a session that gave way to the same user's newer one is told why.
TEST_F(HttpTest, ASessionEndedByItsUsersNewerSessionsSaysWhy) {
  app->Config().maxSessionsPerUser = 1;
  std::vector<std::string> signedIn;
  for (int i = 0; i < 2; ++i) {
    const std::string cookie = OpenPage();
    app->FindSession(cookie.substr(cookie.find('=') + 1))->Execute([](Session& s) { s.Get<TfrmEntrada>().Show(); });
    auto res = PostEvent(cookie, {{"form", "TfrmEntrada"}, {"control", "btnEntrar"}, {"event", "click"}});
    ASSERT_TRUE(res);
    const std::string setCookie = res->get_header_value("Set-Cookie");
    signedIn.push_back(setCookie.substr(0, setCookie.find(';')));
  }
  auto ended = PostEvent(signedIn[0], {{"event", "$start"}});
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 401);
  EXPECT_EQ(Json::parse(ended->body), Json({{"invalidSession", true}, {"reason", "tooManySessions"}}));
  EXPECT_EQ(PostEvent(signedIn[1], {{"event", "$start"}})->status, 200);
  auto endPage = Get("/ui/invalid-session?reason=tooManySessions");
  ASSERT_TRUE(endPage);
  EXPECT_NE(endPage->body.find("Sessão encerrada: o mesmo usuário abriu sessões demais em outros navegadores."),
            std::string::npos);
  auto unknown = Get("/ui/invalid-session?reason=%3Cb%3E");
  ASSERT_TRUE(unknown);
  EXPECT_NE(unknown->body.find("Sessão expirada por tempo de ausência."), std::string::npos);
}

// Pages, events, files and static files alike refuse to be framed by another site.
TEST_F(HttpTest, EveryAnswerForbidsFramingByOtherSites) {
  const std::string cookie = OpenPage();
  std::vector<httplib::Result> respostas;
  respostas.push_back(Client().Get("/"));
  respostas.push_back(Client().Get("/css/app.css"));
  respostas.push_back(Client().Get("/ui/file/nada.pdf", {{"Cookie", cookie}}));
  respostas.push_back(PostEvent(cookie, {{"event", "$start"}}));
  for (const auto& r : respostas) {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->get_header_value("X-Frame-Options"), "SAMEORIGIN") << r->status;
  }
}

// A forwarded-for header is believed from a proxy on this machine or from the proxy the settings
// name, across all its lines, up to the first address from the right that is no such proxy; from
// any other peer it is the client's own say. Through any proxy, and under any name but a loopback
// one, no browser is local.
TEST(ClientOfTest, ForwardedForIsBelievedOnlyFromATrustedProxy) {
  struct Caso {
    const char* peer;
    const char* trustedProxy;
    std::vector<const char*> forwardedFor;  // header lines; none: no header
    const char* address;
    bool loopback;
    const char* host = "localhost:8080";
  };
  const Caso casos[] = {
      {"192.0.2.10", "192.0.2.10", {"198.51.100.7"}, "198.51.100.7", false},
      {"::ffff:192.0.2.10", "192.0.2.10", {"203.0.113.9, 198.51.100.7"}, "198.51.100.7", false},
      {"192.0.2.10", "192.0.2.10", {}, "192.0.2.10", false},
      {"192.0.2.11", "192.0.2.10", {"198.51.100.7"}, "192.0.2.11", false},
      {"192.0.2.10", "", {"198.51.100.7"}, "192.0.2.10", false},
      {"127.0.0.1", "192.0.2.10", {"198.51.100.7"}, "198.51.100.7", false},
      // The client wrote the first line, the proxy on this machine added the second.
      {"127.0.0.1", "", {"203.0.113.66", "198.51.100.7"}, "198.51.100.7", false},
      {"127.0.0.1", "", {"203.0.113.66, 127.0.0.1", "198.51.100.7"}, "198.51.100.7", false},
      // The trusted proxy passed it to a proxy on this machine: the address before it is the client.
      {"127.0.0.1", "192.0.2.10", {"203.0.113.66, 198.51.100.7", "192.0.2.10"}, "198.51.100.7", false},
      {"127.0.0.1", "", {"127.0.0.1"}, "127.0.0.1", false},
      {"127.0.0.1", "", {}, "127.0.0.1", true},
      {"::1", "", {}, "::1", true, "[::1]:8080"},
      {"127.0.0.1", "", {}, "127.0.0.1", true, "127.0.0.1"},
      {"127.0.0.1", "", {}, "127.0.0.1", true, "LOCALHOST"},
      // A page of another site whose name now points here (DNS rebinding) or no name at all.
      {"127.0.0.1", "", {}, "127.0.0.1", false, "rebind.attacker.example"},
      {"127.0.0.1", "", {}, "127.0.0.1", false, "localhost.attacker.example:8080"},
      {"127.0.0.1", "", {}, "127.0.0.1", false, "127.0.0.1.attacker.example"},
      {"127.0.0.1", "", {}, "127.0.0.1", false, ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.peer) + " via " + c.trustedProxy + " as " + c.host);
    Settings settings;
    settings.trustedProxy = c.trustedProxy;
    Application app(settings);
    httplib::Request req;
    req.remote_addr = c.peer;
    if (*c.host) req.headers.emplace("Host", c.host);
    for (const char* line : c.forwardedFor) req.headers.emplace("X-Forwarded-For", line);
    const ClientInfo client = ClientOf(app, req);
    EXPECT_EQ(client.Address(), c.address);
    EXPECT_EQ(client.IsLoopback(), c.loopback);
  }
}

// The server with the limits `Limits` gives.
template <ConnectionLimits (*Limits)()>
class HttpTestWith : public HttpTest {
 protected:
  HttpTestWith() : HttpTest(Limits()) {}
};

// Small limits, so that a few clients reach them.
ConnectionLimits TightLimits() {
  ConnectionLimits limits;
  limits.workers = 2;
  limits.requestTimeout = 1s;
  limits.bodyTimeout = 1s;
  limits.idleTimeout = 2s;
  limits.maxConnectionsPerAddress = 8;
  limits.maxWorkersPerAddress = 1;
  return limits;
}

class ListenerTest : public HttpTest {
 protected:
  ListenerTest() : HttpTest(TightLimits()) {}
};

// A request for an event of `length` bytes, announced without its body (sent apart).
std::string EventHead(std::size_t length, const std::string& extra = "") {
  return "POST /ui/event HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + extra +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// JSON of exactly `length` bytes.
std::string JsonOfLength(std::size_t length) { return "{\"x\":\"" + std::string(length - 8, 'x') + "\"}"; }

// The start of a request head of about `length` bytes that has not ended (no blank line yet).
std::string UnfinishedHead(std::size_t length) {
  return "GET / HTTP/1.1\r\nHost: x\r\nX-Enchimento: " + std::string(length, 'a');
}

// As many connections as one address may open (8 under the tight limits), each sending an
// unfinished head of about `length` bytes; empty when one could not be sent.
std::vector<int> UnfinishedHeadsOfOneAddress(int port, std::size_t length) {
  std::vector<int> heads;
  for (int i = 0; i < 8; ++i) {
    heads.push_back(Connect(port, "127.0.0.9"));
    if (!SendAll(heads.back(), UnfinishedHead(length))) {
      for (int fd : heads) ::close(fd);
      return {};
    }
  }
  return heads;
}

// Whether nothing comes on `fd` (no answer, no close) for `time`.
bool Silent(int fd, std::chrono::milliseconds time) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(time.count())) == 0;
}

TEST_F(ListenerTest, IdleAndSlowClientsHoldNoWorker) {
  // Two workers against 100 connections that never send a request and 30 that send one
  // header line every 200 ms.
  qv::testsupport::HostileCrowd crowd(port, 100, 30, 200ms, 20);
  std::this_thread::sleep_for(300ms);
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  for (int i = 0; i < 20; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto res = client.Get("/css/app.css");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms);
  }
  EXPECT_GE(server.OpenConnections(), 120u);
  // The request time-out closes them all; the crowd comes back.
  std::this_thread::sleep_for(1500ms);
  EXPECT_GE(crowd.Reopened(), 130u);
}

TEST_F(ListenerTest, OneAddressHoldsOnlyItsShareOfConnections) {
  std::vector<int> mine;
  for (int i = 0; i < 8; ++i) mine.push_back(Connect(port, "127.0.0.9"));
  const int ninth = Connect(port, "127.0.0.9");
  const int other = Connect(port, "127.0.0.10");
  EXPECT_TRUE(ClosedByPeer(ninth, 500ms));
  EXPECT_FALSE(ClosedByPeer(other, 300ms));
  for (int fd : mine) EXPECT_FALSE(ClosedByPeer(fd, 10ms));
  for (int fd : mine) ::close(fd);
  ::close(ninth);
  ::close(other);
}

// Twelve connections in all, eight per address, and requests that may take 5 s to arrive.
ConnectionLimits SharedLimits() {
  ConnectionLimits limits = TightLimits();
  limits.requestTimeout = 5s;
  limits.maxConnections = 12;
  return limits;
}

template <ConnectionLimits (*Limits)()>
class SharedConnectionsTestWith : public HttpTestWith<Limits> {
 protected:
  // Opens `count` connections from `from` that send nothing, once the server holds the ones before.
  std::vector<int> Open(const std::string& from, int count) {
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
      const std::size_t before = this->server.OpenConnections();
      fds.push_back(Connect(this->port, from));
      for (int wait = 0; wait < 100 && this->server.OpenConnections() == before; ++wait)
        std::this_thread::sleep_for(5ms);
    }
    return fds;
  }
};

using SharedConnectionsTest = SharedConnectionsTestWith<SharedLimits>;

TEST_F(SharedConnectionsTest, PastTheTotalTheAddressHoldingMostGivesWay) {
  std::vector<int> many = Open("127.0.0.9", 8);
  std::vector<int> few = Open("127.0.0.10", 4);
  ASSERT_EQ(server.OpenConnections(), 12u);
  // The address holding two more than the newcomer's gives way its connection nearest its time-out.
  few.push_back(Connect(port, "127.0.0.10"));
  EXPECT_TRUE(ClosedByPeer(many.front(), 1s));
  // An address that holds no less than the others waits at the door for its head; sending none,
  // it is closed once its short wait there ends, and pushes nobody out: its own connections and
  // the other address's stay.
  const int refused = Connect(port, "127.0.0.9");
  EXPECT_TRUE(ClosedByPeer(refused, 2s));
  for (std::size_t i = 1; i < many.size(); ++i) EXPECT_FALSE(ClosedByPeer(many[i], 10ms)) << i;
  for (int fd : few) EXPECT_FALSE(ClosedByPeer(fd, 10ms));
  // Any other client still gets in and is served.
  EXPECT_EQ(Status(Raw("GET /css/app.css HTTP/1.1\r\nHost: x\r\n\r\n")), 200);
  for (int fd : many) ::close(fd);
  for (int fd : few) ::close(fd);
  ::close(refused);
}

// An event request of the signed-in user `cookie`, whole.
std::string SignedInEvent(const std::string& cookie) {
  const std::string body = Json{{"event", "$start"}}.dump();
  return "POST /ui/event HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nCookie: " + cookie +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(SharedConnectionsTest, PastTheTotalASignedInUsersNewConnectionGetsInAndAStrangersDoesNot) {
  const std::string cookie = SignedIn();
  ASSERT_FALSE(cookie.empty());
  ASSERT_TRUE(OpenFallsTo(0));
  // Strangers hold the total, one connection per address: none holds more than a newcomer's.
  std::vector<int> strangers;
  for (int i = 0; i < 12; ++i) {
    std::vector<int> one = Open("127.0.3." + std::to_string(i + 1), 1);
    strangers.push_back(one.front());
  }
  ASSERT_EQ(server.OpenConnections(), 12u);
  // Twenty newcomers that send nothing wait at the door, more than its places: the first go.
  std::vector<int> silent;
  for (int i = 0; i < 20; ++i) silent.push_back(Connect(port, "127.0.5." + std::to_string(i + 1)));
  EXPECT_TRUE(ClosedByPeer(silent.front(), 2s));
  EXPECT_LE(server.ConnectionsHeld(), server.AcceptCeiling());
  // A signed-in user's new connection (its browser closed the last one) is let in once its head
  // says who it is: a stranger's connection gives way.
  const int mine = Connect(port, "127.0.0.5");
  ASSERT_TRUE(SendAll(mine, SignedInEvent(cookie)));
  EXPECT_EQ(Status(Receive(mine, 2s)), 200);
  int gaveWay = 0;
  for (int fd : strangers) gaveWay += ClosedByPeer(fd, 10ms) ? 1 : 0;
  EXPECT_EQ(gaveWay, 1);
  // Its next event goes on the same connection.
  ASSERT_TRUE(SendAll(mine, SignedInEvent(cookie)));
  EXPECT_EQ(Status(Receive(mine, 2s)), 200);
  // A stranger's newcomer, its head read, is told to come back later; nobody gives way to it.
  const int stranger = Connect(port, "127.0.4.1");
  ASSERT_TRUE(SendAll(stranger, "GET /css/app.css HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(Status(Receive(stranger, 2s)), 503);
  EXPECT_TRUE(ClosedByPeer(stranger, 1s));
  int closed = 0;
  for (int fd : strangers) closed += ClosedByPeer(fd, 10ms) ? 1 : 0;
  EXPECT_EQ(closed, 1);
  for (auto* fds : {&strangers, &silent})
    for (int fd : *fds) ::close(fd);
  ::close(mine);
  ::close(stranger);
}

// As above, with bodies that may take 3 s to arrive.
ConnectionLimits InFlightLimits() {
  ConnectionLimits limits = SharedLimits();
  limits.bodyTimeout = 3s;
  return limits;
}

using InFlightConnectionsTest = SharedConnectionsTestWith<InFlightLimits>;

TEST_F(InFlightConnectionsTest, NoRequestInFlightNorASignedInUsersConnectionIsClosedToMakeRoom) {
  const std::string cookie = SignedIn();
  ASSERT_FALSE(cookie.empty());
  ASSERT_TRUE(OpenFallsTo(0));
  // An office behind one address: a signed-in user's kept-alive connection between its events,
  // three requests whose bodies are arriving, and four connections whose heads have not come.
  const int kept = Connect(port, "127.0.0.9");
  ASSERT_TRUE(SendAll(kept, SignedInEvent(cookie)));
  ASSERT_EQ(Status(Receive(kept, 2s)), 200);
  std::vector<int> arriving;
  for (int i = 0; i < 3; ++i) {
    arriving.push_back(Connect(port, "127.0.0.9"));
    ASSERT_TRUE(SendAll(arriving.back(), EventHead(1'000) + "{"));
  }
  std::vector<int> heads = Open("127.0.0.9", 4);
  std::vector<int> others = Open("127.0.0.10", 4);
  ASSERT_TRUE(OpenFallsTo(12));
  // Newcomers of other addresses, past the total: the office's unfinished heads go, and then
  // the other address's, but no request in flight and not the signed-in user's connection.
  std::vector<int> newcomers;
  for (int i = 0; i < 10; ++i) newcomers.push_back(Connect(port, "127.0.1." + std::to_string(i + 1)));
  for (int fd : heads) EXPECT_TRUE(ClosedByPeer(fd, 2s));
  EXPECT_TRUE(Silent(kept, 0ms));
  for (int fd : arriving) EXPECT_TRUE(Silent(fd, 0ms));
  // The bodies end and are answered; the signed-in user's next event goes on the same connection.
  for (int fd : arriving) {
    ASSERT_TRUE(SendAll(fd, JsonOfLength(1'000).substr(1)));
    EXPECT_EQ(Status(Receive(fd, 2s)), 401);
  }
  ASSERT_TRUE(SendAll(kept, SignedInEvent(cookie)));
  EXPECT_EQ(Status(Receive(kept, 2s)), 200);
  for (auto* fds : {&arriving, &heads, &others, &newcomers})
    for (int fd : *fds) ::close(fd);
  ::close(kept);
}

TEST_F(ListenerTest, SlowBodiesOfOneAddressLeaveTheOtherWorkersFree) {
  // Three requests whose heads arrive and whose bodies never do: at most one worker waits on
  // them (one per address here), the other answers the rest at once.
  std::vector<int> lentos;
  for (int i = 0; i < 3; ++i) {
    lentos.push_back(Connect(port, "127.0.0.11"));
    SendAll(lentos.back(), "POST /ui/event HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                           "Content-Length: 100\r\n\r\n{");
  }
  std::this_thread::sleep_for(100ms);
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Status(Raw("GET /css/app.css HTTP/1.1\r\nHost: x\r\n\r\n")), 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 300ms);
  }
  for (int fd : lentos) {
    EXPECT_TRUE(ClosedByPeer(fd, 3500ms));  // after its body's deadline
    ::close(fd);
  }
}

// Two workers, one per address, and bodies that may take 2 s.
ConnectionLimits SlowBodyLimits() {
  ConnectionLimits limits = TightLimits();
  limits.bodyTimeout = 2s;
  return limits;
}

class SlowBodyTest : public HttpTest {
 protected:
  SlowBodyTest() : HttpTest(SlowBodyLimits()) {}
};

TEST_F(SlowBodyTest, SlowBodiesFromAFewAddressesHoldNoWorkerAndAreRefusedAtTheirDeadline) {
  // Three addresses, three requests each, whose heads arrive and whose bodies never end.
  std::vector<int> slow;
  for (int i = 0; i < 9; ++i) {
    slow.push_back(Connect(port, qv::testsupport::LoopbackAddress(i, 3)));
    ASSERT_TRUE(SendAll(slow.back(), "POST /ui/event HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                     "Content-Length: 100\r\n\r\n{"));
  }
  std::this_thread::sleep_for(100ms);
  // Another client's page, event and file are answered while every slow body is still awaited.
  const std::string cookie = OpenPage();
  ASSERT_FALSE(cookie.empty());
  auto event = PostEvent(cookie, {{"event", "$start"}});
  ASSERT_TRUE(event);
  EXPECT_EQ(event->status, 200);
  EXPECT_EQ(Status(Raw("GET /css/app.css HTTP/1.1\r\nHost: x\r\n\r\n")), 200);
  for (int fd : slow) {
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "answered or closed before its deadline";
  }
  // At the body's deadline each is refused and closed.
  for (int fd : slow) {
    const std::string answer = Receive(fd, 5s);
    EXPECT_EQ(Status(answer), 408) << answer;
    EXPECT_TRUE(ClosedByPeer(fd, 3s));
    ::close(fd);
  }
  // A body sent whole, in pieces, is served as ever.
  const int fd = Connect(port, "127.0.0.2");
  const std::string body = Json{{"event", "$start"}}.dump();
  ASSERT_TRUE(SendAll(fd, "POST /ui/event HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nCookie: " + cookie +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 3)));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(SendAll(fd, body.substr(3)));
  EXPECT_EQ(Status(Receive(fd, 5s)), 200);
  ::close(fd);
}

// A budget of a million bytes for the requests being read, bodies that may take 2 s.
ConnectionLimits BudgetLimits() {
  ConnectionLimits limits = SlowBodyLimits();
  limits.bodyBudget = 1'000'000;
  return limits;
}

class BodyBudgetTest : public HttpTest {
 protected:
  BodyBudgetTest() : HttpTest(BudgetLimits()) {}

  // Waits until the listener holds no more than `bytes`.
  bool HeldFallsTo(std::size_t bytes, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (server.BytesHeld() > bytes && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
    return server.BytesHeld() <= bytes;
  }
};

TEST_F(BodyBudgetTest, BodiesInFlightStayWithinTheBudgetAndWaitUnreadForRoom) {
  constexpr std::size_t kLarge = 240'000;
  // Six clients of three addresses send most of a large body and stall: three of them fit in
  // the three quarters of the budget large bodies may fill, the others wait unread.
  std::vector<int> stalled;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 6; ++i) {
    stalled.push_back(Connect(port, qv::testsupport::LoopbackAddress(i, 3)));
    ASSERT_TRUE(SendAll(stalled.back(), EventHead(kLarge) + std::string(200'000, 'x')));
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(server.PeakBytesHeld(), 750'000u);
  // An event of ordinary size, its body sent apart, still has room and is answered.
  const int ordinary = Connect(port);
  ASSERT_TRUE(SendAll(ordinary, EventHead(60'000)));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(SendAll(ordinary, JsonOfLength(60'000)));
  EXPECT_EQ(Status(Receive(ordinary, 1s)), 401);
  ::close(ordinary);
  // A client that waits for leave to send gets it only once there is room (its deadline a
  // second after theirs).
  std::this_thread::sleep_until(start + 1s);
  const int asking = Connect(port, "127.0.0.9");
  ASSERT_TRUE(SendAll(asking, EventHead(kLarge, "Expect: 100-continue\r\n")));
  EXPECT_TRUE(Silent(asking, 500ms));
  // The stalled bodies are refused at their deadline and their memory is let go.
  for (int fd : stalled) {
    EXPECT_EQ(Status(Receive(fd, 5s)), 408);
    ::close(fd);
  }
  EXPECT_EQ(Status(Receive(asking, 2s)), 100);
  ASSERT_TRUE(SendAll(asking, JsonOfLength(kLarge)));
  EXPECT_EQ(Status(Receive(asking, 2s)), 401);
  ::close(asking);
  EXPECT_TRUE(HeldFallsTo(0, 5s)) << server.BytesHeld();

  // More large bodies at once than fit: each is read in its turn, none is lost.
  std::vector<int> whole;
  for (int i = 0; i < 8; ++i) {
    whole.push_back(Connect(port, qv::testsupport::LoopbackAddress(i, 4)));
    ASSERT_TRUE(SendAll(whole.back(), EventHead(kLarge)));
  }
  std::vector<std::thread> senders;
  for (int fd : whole) senders.emplace_back([fd, body = JsonOfLength(kLarge)] { SendAll(fd, body); });
  for (int fd : whole) EXPECT_EQ(Status(Receive(fd, 5s)), 401);
  for (auto& t : senders) t.join();
  for (int fd : whole) ::close(fd);
  EXPECT_LE(server.PeakBytesHeld(), 1'000'000u);
  EXPECT_TRUE(HeldFallsTo(0, 5s)) << server.BytesHeld();
}

TEST_F(BodyBudgetTest, SlowLargeBodiesOfOneAddressGiveWayToAnotherAddressesBody) {
  // One address sends six large bodies in part and stalls: two fill what large bodies may take,
  // the other four wait unread behind them.
  constexpr std::size_t kLarge = 150'000;
  std::vector<int> slow;
  for (int i = 0; i < 6; ++i) {
    slow.push_back(Connect(port, "127.0.0.5"));
    ASSERT_TRUE(SendAll(slow.back(), EventHead(kLarge) + std::string(100'000, 'x')));
  }
  std::this_thread::sleep_for(300ms);
  // Another address's body over 64 KB, sent after its head, is read while they all still wait:
  // one of that address's bodies gives way (told to come back), the rest keep theirs.
  const int other = Connect(port, "127.0.0.6");
  ASSERT_TRUE(SendAll(other, EventHead(100'000)));
  std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(SendAll(other, JsonOfLength(100'000)));
  EXPECT_EQ(Status(Receive(other, 5s)), 401);
  ::close(other);
  int gaveWay = 0;
  for (int fd : slow) {
    if (Silent(fd, 0ms)) continue;
    const std::string answer = Receive(fd, 1s);
    EXPECT_EQ(Status(answer), 503) << answer;
    EXPECT_NE(answer.find("Retry-After: "), std::string::npos) << answer;
    ++gaveWay;
  }
  EXPECT_EQ(gaveWay, 1);
  for (int fd : slow) ::close(fd);
  EXPECT_LE(server.PeakBytesHeld(), 1'000'000u);
  EXPECT_TRUE(HeldFallsTo(0, 5s)) << server.BytesHeld();
}

TEST_F(BodyBudgetTest, ASignedInUsersEventsNeverWaitBehindStrangersBodiesHoweverManyAddressesTheyHold) {
  // A browser the program knows by a token of its own, though not signed in now.
  app->Config().knownDevice = [](std::string_view cookies) {
    const std::string token = CookieIn(cookies, "QVDISPOSITIVO");
    return token == "bom" ? token : std::string();
  };
  const std::string cookie = SignedIn();
  ASSERT_FALSE(cookie.empty());
  // Twenty addresses each send one body of 60,000 bytes in part and stall: the budget is full,
  // and no address holds more than another's newcomer would, so none gives way to a stranger.
  std::vector<int> strangers;
  for (int i = 0; i < 20; ++i) {
    strangers.push_back(Connect(port, qv::testsupport::LoopbackAddress(i, 20)));
    ASSERT_TRUE(SendAll(strangers.back(), EventHead(60'000) + std::string(30'000, 'x')));
  }
  std::this_thread::sleep_for(300ms);
  ASSERT_GE(server.BytesHeld(), 900'000u);
  // Another stranger's body of that size waits its turn, a token the program does not vouch for
  // notwithstanding.
  const int stranger = Connect(port, "127.0.0.30");
  ASSERT_TRUE(SendAll(stranger, EventHead(60'000, "Cookie: QVDISPOSITIVO=mau\r\n") + JsonOfLength(60'000)));
  EXPECT_TRUE(Silent(stranger, 300ms)) << "a stranger's body was read before its turn";
  // The signed-in user's events of 100 KB, from an address of its own and from one of the
  // strangers', and a known browser's, are read at once: strangers' bodies give way to them.
  struct Case {
    const char* from;
    std::string cookie;
    int status;
  };
  for (const Case& c : {Case{"127.0.0.1", cookie, 200}, Case{"127.0.0.2", cookie, 200},
                        Case{"127.0.0.1", "QVDISPOSITIVO=bom", 401}}) {
    SCOPED_TRACE(std::string(c.from) + " " + c.cookie);
    const std::string body = Json{{"event", "$start"}, {"x", std::string(100'000, 'x')}}.dump();
    const auto t0 = std::chrono::steady_clock::now();
    const int fd = Connect(port, c.from);
    ASSERT_TRUE(SendAll(fd, EventHead(body.size(), "Cookie: " + c.cookie + "\r\n") + body));
    const std::string answer = Receive(fd, 3s);
    EXPECT_EQ(Status(answer), c.status) << answer.substr(0, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    ::close(fd);
  }
  int gaveWay = 0;
  for (int fd : strangers) {
    if (Silent(fd, 0ms)) continue;
    const std::string answer = Receive(fd, 1s);
    EXPECT_EQ(Status(answer), 503) << answer;
    ++gaveWay;
  }
  EXPECT_GE(gaveWay, 4);
  for (int fd : strangers) ::close(fd);
  ::close(stranger);
  EXPECT_LE(server.PeakBytesHeld(), 1'000'000u);
  EXPECT_TRUE(HeldFallsTo(0, 5s)) << server.BytesHeld();
}

// A budget far smaller than the unfinished heads one address may hold, and heads that may take
// longer to arrive than a body.
ConnectionLimits HeadLimits() {
  ConnectionLimits limits = TightLimits();
  limits.requestTimeout = 5s;
  limits.bodyTimeout = 1s;
  limits.bodyBudget = 256 * 1024;
  return limits;
}

using UnfinishedHeadTest = HttpTestWith<HeadLimits>;

TEST_F(UnfinishedHeadTest, UnfinishedHeadsOfOneAddressHoldUpNoOtherClientsBody) {
  // As many connections as one address may open, each with a head of 60,000 bytes that never ends.
  const std::vector<int> heads = UnfinishedHeadsOfOneAddress(port, 60'000);
  ASSERT_FALSE(heads.empty());
  std::this_thread::sleep_for(200ms);
  // Other clients' events of a few KB, their bodies sent after their heads, are read and answered.
  struct Case {
    const char* name;
    bool leaveAsked;
  };
  for (const Case& c : {Case{"body a moment after its head", false}, Case{"body after the leave to send", true}}) {
    const int fd = Connect(port);
    ASSERT_TRUE(SendAll(fd, EventHead(6'000, c.leaveAsked ? "Expect: 100-continue\r\n" : "")));
    if (c.leaveAsked) EXPECT_EQ(Status(Receive(fd, 3s)), 100) << c.name;
    else std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(SendAll(fd, JsonOfLength(6'000)));
    const std::string answer = Receive(fd, 3s);
    EXPECT_EQ(Status(answer), 401) << c.name << "\n" << answer;
    ::close(fd);
  }
  for (int fd : heads) EXPECT_TRUE(Silent(fd, 0ms)) << "closed before its deadline";
  for (int fd : heads) ::close(fd);
}

// Heads of at most 40,000 bytes, which may take 5 s to arrive.
ConnectionLimits SmallHeadLimits() {
  ConnectionLimits limits = TightLimits();
  limits.requestTimeout = 5s;
  limits.maxHeadBytes = 40'000;
  return limits;
}

using SmallHeadTest = HttpTestWith<SmallHeadLimits>;

TEST_F(SmallHeadTest, AnUnfinishedHeadsBufferNeverGrowsPastWhatAHeadMayHoldAndOnePiece) {
  // As many connections as one address may open, each with a head just under what a head may
  // hold, that never ends: a buffer that grew by doubling would take 64 KB each.
  const std::vector<int> heads = UnfinishedHeadsOfOneAddress(port, 39'000);
  ASSERT_FALSE(heads.empty());
  const auto end = std::chrono::steady_clock::now() + 2s;
  while (server.BufferedBytes() < 8 * 39'000u && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_GE(server.BufferedBytes(), 8 * 39'000u);
  EXPECT_LE(server.BufferedBytes(), 8 * (40'000u + 4'096u));
  for (int fd : heads) EXPECT_TRUE(Silent(fd, 0ms)) << "closed before its deadline";
  for (int fd : heads) ::close(fd);
}

TEST_F(SlowBodyTest, BodiesAfterALeaveToSendHoldNoWorker) {
  // Two addresses, two clients each, that wait for leave to send and then send a byte.
  std::vector<int> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(Connect(port, qv::testsupport::LoopbackAddress(i, 2)));
    ASSERT_TRUE(SendAll(slow.back(), EventHead(100, "Expect: 100-continue\r\n")));
  }
  for (int fd : slow) {
    EXPECT_EQ(Status(Receive(fd, 1s)), 100);
    ASSERT_TRUE(SendAll(fd, "{"));
  }
  // Every other client is served while those bodies trickle.
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(Status(Raw("GET /css/app.css HTTP/1.1\r\nHost: x\r\n\r\n")), 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 300ms);
  }
  // Their deadline is the one of any body.
  for (int fd : slow) {
    EXPECT_EQ(Status(Receive(fd, 5s)), 408);
    ::close(fd);
  }
  // A body sent after the leave is answered once, after a single "100 Continue".
  const std::string cookie = OpenPage();
  const std::string body = Json{{"event", "$start"}}.dump();
  const int fd = Connect(port);
  ASSERT_TRUE(SendAll(fd, EventHead(body.size(), "Cookie: " + cookie + "\r\nExpect: 100-Continue\r\n")));
  EXPECT_EQ(Receive(fd, 1s), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(SendAll(fd, body));
  const std::string answer = Receive(fd, 2s);
  EXPECT_EQ(Status(answer), 200) << answer;
  ::close(fd);
}

TEST_F(ListenerTest, RequestsInLineForTheirAddressesWorkerAreAllServed) {
  // Eight clients of one address with one worker for it: most requests wait their turn, for
  // longer in all than a request may take to arrive.
  std::atomic<int> failed{0};
  std::vector<std::thread> clients;
  const auto end = std::chrono::steady_clock::now() + 1500ms;
  for (int i = 0; i < 8; ++i)
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(true);
      for (int n = 0; n < 500 && std::chrono::steady_clock::now() < end; ++n) {
        auto res = client.Get("/css/app.css");
        if (!res || res->status != 200) ++failed;
        std::this_thread::sleep_for(2ms);
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(failed.load(), 0);
}

// Strangers take the workers by address, a signed-in user by session: behind the router it
// shares with a stranger whose download holds that address's one worker, the user is served at
// once, while the stranger's next request waits its turn.
TEST_F(ListenerTest, ASignedInUserDoesNotWaitForTheWorkerOfAStrangerBehindTheSameAddress) {
  const std::string user = SignedIn();
  const std::string stranger = OpenPage();
  ASSERT_FALSE(user.empty());
  auto session = app->FindSession(stranger.substr(stranger.find('=') + 1));
  ASSERT_TRUE(session);
  std::ofstream(session->TempDir() / "Arquivo.zip") << std::string(16 << 20, 'z');
  // It takes in little and reads nothing: a reply larger than the sockets hold keeps the worker
  // that sends it until the write's time-out or the close.
  const int download = Connect(port, "127.0.0.11", 4096);
  ASSERT_TRUE(SendAll(download, "GET /ui/file/Arquivo.zip HTTP/1.1\r\nHost: x\r\nCookie: " + stranger + "\r\n\r\n"));
  std::this_thread::sleep_for(300ms);
  const auto ask = [&](const std::string& cookie) {
    const int fd = Connect(port, "127.0.0.11");
    SendAll(fd, "GET /css/app.css HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n");
    return fd;
  };
  const int strangersNext = ask(stranger);
  const int users = ask(user);
  EXPECT_EQ(Status(Receive(users, 1s)), 200) << "the user waited in the stranger's line";
  EXPECT_TRUE(Silent(strangersNext, 300ms)) << "the stranger's next request did not wait its turn";
  ::close(download);
  EXPECT_EQ(Status(Receive(strangersNext, 3s)), 200);
  ::close(strangersNext);
  ::close(users);
}

TEST_F(ListenerTest, KeptAliveConnectionServesRequestsUntilItIdlesOut) {
  const int fd = Connect(port);
  const std::string get = "GET /css/app.css HTTP/1.1\r\nHost: x\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(SendAll(fd, get));
    EXPECT_EQ(Status(Receive(fd, 1s)), 200) << i;
    std::this_thread::sleep_for(1200ms * (i == 0));  // idle longer than a request may take
  }
  EXPECT_TRUE(ClosedByPeer(fd, 3s));  // the idle time-out
  ::close(fd);
}

TEST(HttpServerTest, ListenBacklogHoldsManyConnectionsWaitingForAccept) {
  HttpServer server;
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  // Nothing accepts yet: only the backlog holds the connections (the library's own is 5).
  std::vector<pollfd> fds;
  for (int i = 0; i < 200; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fds.push_back({fd, POLLOUT, 0});
  }
  std::this_thread::sleep_for(300ms);
  ::poll(fds.data(), fds.size(), 0);
  int established = 0;
  for (auto& p : fds) {
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &len);
    established += (p.revents & POLLOUT) && error == 0;
    ::close(p.fd);
  }
  EXPECT_EQ(established, 200);
}

TEST(HttpServerTest, AnUnfinishedHeadIsReadAPiecePerWakeUpTakingTurnsWithOthers) {
  std::mutex mutex;
  std::vector<std::pair<int, ssize_t>> reads;  // the loop's reads, in order: connection, bytes
  std::atomic<bool> gateOpen{false};
  HttpServer server;
  server.SetReceiveFunction([&](int fd, char* into, std::size_t size) {
    // Held until both clients' heads are in, so that both are ready together.
    while (!gateOpen) std::this_thread::sleep_for(1ms);
    const ssize_t n = ::recv(fd, into, size, 0);
    if (n > 0) {
      std::lock_guard lock(mutex);
      reads.emplace_back(fd, n);
    }
    return n;
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  qv::testsupport::JoinedThread listening([&] { server.listen_after_bind(); }, [&] {
    gateOpen = true;
    server.stop();
  });
  // Two clients each send 40,000 bytes of a head that has not ended.
  const int a = Connect(port, "127.0.0.2");
  const int b = Connect(port, "127.0.0.3");
  for (int wait = 0; wait < 200 && server.OpenConnections() < 2; ++wait) std::this_thread::sleep_for(5ms);
  for (int fd : {a, b}) ASSERT_TRUE(SendAll(fd, UnfinishedHead(40'000)));
  std::this_thread::sleep_for(100ms);
  gateOpen = true;
  std::this_thread::sleep_for(300ms);
  {
    std::lock_guard lock(mutex);
    ASSERT_GE(reads.size(), 16u);
    // Each read takes one piece, and the two take turns: neither is read more than twice in a
    // row (once at the end of a wake-up, once at the start of the next) while the other waits.
    std::size_t run = 0;
    std::size_t longest = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      EXPECT_LE(reads[i].second, 4096) << i;
      run = i > 0 && reads[i].first == reads[i - 1].first ? run + 1 : 1;
      longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 2u);
  }
  ::close(a);
  ::close(b);
}

// The failures Linux's accept reports: the new connection's own (aborted, refused by a firewall,
// the network errors it passes on) and shortages of descriptors, buffers or memory. None ends the
// server, and a shortage that repeats is logged once.
TEST(HttpServerTest, FailedAcceptsAreLoggedAndTheServerGoesOnServing) {
  const std::vector<int> failures = {ENETDOWN, EPROTO,       ENOPROTOOPT, EHOSTDOWN, ENONET, EHOSTUNREACH,
                                     EOPNOTSUPP, ENETUNREACH, ECONNABORTED, EPERM,    EINTR,  EAGAIN,
                                     EMFILE,   ENFILE,       EMFILE,      ENFILE,    EMFILE, ENOBUFS, ENOMEM};
  std::atomic<bool> failing{false};
  std::size_t next = 0;  // the listener's thread alone
  HttpServer server;
  server.Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
  server.SetAcceptFunction([&](int listener) {
    pollfd waiting{listener, POLLIN, 0};
    ::poll(&waiting, 1, -1);  // a connection waits (or the listener was stopped)
    if (failing && next < failures.size()) {
      errno = failures[next++];
      return -1;
    }
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::atomic<bool> ended{false};
  bool result = false;
  qv::testsupport::JoinedThread listener(
      [&] {
        result = server.listen_after_bind();
        ended = true;
      },
      [&] { server.stop(); });

  httplib::Client kept("127.0.0.1", port);
  kept.set_keep_alive(true);
  auto first = kept.Get("/ping");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, "pong");

  ::testing::internal::CaptureStderr();
  failing = true;
  // The next connection is accepted after every failure in the list; the kept one is served meanwhile.
  httplib::Client late("127.0.0.1", port);
  late.set_read_timeout(10, 0);
  auto afterFailures = std::async(std::launch::async, [&] { return late.Get("/ping"); });
  auto meanwhile = kept.Get("/ping");
  auto answered = afterFailures.get();
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(meanwhile);
  EXPECT_EQ(meanwhile->body, "pong");
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->body, "pong");
  EXPECT_EQ(next, failures.size());
  EXPECT_FALSE(ended);
  EXPECT_TRUE(server.is_running());

  for (const int error : {ENETDOWN, ENETUNREACH, EMFILE, ENOMEM}) {
    const std::string line = std::string("Falha ao aceitar conexão: ") + std::strerror(error);
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find(std::strerror(EINTR)), std::string::npos) << log;  // nothing failed
  // Shortages that go on, alternating too, are each said once a minute.
  for (const int error : {EMFILE, ENFILE}) {
    const std::string line = std::string(": ") + std::strerror(error) + "\n";
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  }

  listener.Join();
  EXPECT_TRUE(result);
}

// What a server under a low file limit saw of a burst of connections, sent to the test whole.
struct ReserveReport {
  bool waited = false;      // the accept thread waited for room, the rest of the burst in the backlog
  int shortAccepts = 0;     // accepts failed for lack of descriptors
  int filesOpened = 0;      // of kReserveProbe, while the burst waited
  std::size_t held = 0;     // connections holding a descriptor then
  std::size_t ceiling = 0;
};
constexpr int kReserveProbe = 64;

bool ReadWhole(int fd, void* into, std::size_t size) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 60'000) > 0 && ::read(fd, into, size) == static_cast<ssize_t>(size);
}

// In a child process (the limit cannot be raised again): a server whose loop is held in a
// request's body limit while the test's burst arrives, so only the accept thread takes
// connections. Once it waits for room (or an accept failed), files are opened.
[[noreturn]] void ServeUnderFileLimit(int toTest, int fromTest) {
  const rlimit low{400, 400};  // a total of 272 connections
  ReserveReport report;
  if (::setrlimit(RLIMIT_NOFILE, &low) == 0) {
    ConnectionLimits limits;
    limits.maxConnectionsPerAddress = 100'000;
    limits.requestTimeout = 60s;
    HttpServer server(limits);
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    server.SetBodyLimit([&](std::string_view) {
      std::unique_lock lock(mutex);
      held = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      return std::size_t{1024};
    });
    std::atomic<int> shortAccepts{0};
    server.SetAcceptFunction([&](int listener) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0 && (errno == EMFILE || errno == ENFILE)) ++shortAccepts;
      return fd;
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listening([&] { server.listen_after_bind(); });
    [[maybe_unused]] auto sent = ::write(toTest, &port, sizeof port);
    {
      std::unique_lock lock(mutex);
      changed.wait_for(lock, 60s, [&] { return held; });
    }
    char burst = 0;
    sent = ::write(toTest, "h", 1);
    if (ReadWhole(fromTest, &burst, 1)) {
      const auto end = std::chrono::steady_clock::now() + 60s;
      while (!server.WaitingForRoom() && shortAccepts == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
      report.waited = server.WaitingForRoom();
      report.shortAccepts = shortAccepts;
      report.held = server.ConnectionsHeld();
      report.ceiling = server.AcceptCeiling();
      std::vector<int> files;
      for (int i = 0; i < kReserveProbe; ++i)
        if (const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0) files.push_back(fd);
      report.filesOpened = static_cast<int>(files.size());
      for (int fd : files) ::close(fd);
    }
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
    server.stop();
    listening.join();
  }
  [[maybe_unused]] auto sent = ::write(toTest, &report, sizeof report);
  ::_exit(0);
}

// A burst of connections far past the total (472 of 272, the file limit 400) finds the accept
// thread waiting at the total and a small margin: the descriptors kept for files stay free and
// no accept fails for lack of them, however slowly the loop takes what was accepted.
TEST(HttpServerTest, ABurstOfConnectionsLeavesTheDescriptorsKeptForFilesFree) {
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < 1024 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 1024);
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  int toTest[2];
  int fromTest[2];
  ASSERT_EQ(::pipe2(toTest, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(fromTest, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(toTest[0]);
    ::close(fromTest[1]);
    ServeUnderFileLimit(toTest[1], fromTest[0]);
  }
  ::close(toTest[1]);
  ::close(fromTest[0]);
  std::vector<int> sockets;
  ReserveReport report;
  int port = 0;
  char held = 0;
  bool reported = false;
  if (ReadWhole(toTest[0], &port, sizeof port) && port > 0) {
    // Its head in, the loop holds in the body limit until the burst was judged.
    const int holder = Connect(port);
    sockets.push_back(holder);
    SendAll(holder, "POST /corpo HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\n");
    if (ReadWhole(toTest[0], &held, 1)) {
      for (int i = 0; i < 472; ++i)
        if (const int fd = Connect(port); fd >= 0) sockets.push_back(fd);
      [[maybe_unused]] auto sent = ::write(fromTest[1], "b", 1);
      reported = ReadWhole(toTest[0], &report, sizeof report);
    }
  }
  for (int fd : sockets) ::close(fd);
  ::close(toTest[0]);
  ::close(fromTest[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(reported);
  EXPECT_EQ(sockets.size(), 473u);
  EXPECT_TRUE(report.waited) << "held " << report.held << " of " << report.ceiling;
  EXPECT_EQ(report.shortAccepts, 0);
  EXPECT_EQ(report.filesOpened, kReserveProbe);
  EXPECT_LE(report.held, report.ceiling);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A stop that comes before the listening starts holds: the listening returns at once.
TEST(HttpServerTest, StopBeforeListeningHolds) {
  HttpServer server;
  ASSERT_GT(server.bind_to_any_port("127.0.0.1"), 0);
  server.stop();
  auto listening = std::async(std::launch::async, [&] { return server.listen_after_bind(); });
  const bool returned = listening.wait_for(10s) == std::future_status::ready;
  if (!returned) server.stop();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(listening.get());
  EXPECT_FALSE(server.is_running());
}

// A stop that comes before the server binds and listens leaves no port behind: nothing waits in a
// backlog that no one accepts, and the port may be bound again.
TEST(HttpServerTest, StopBeforeListenLeavesNoPortBound) {
  int port = 0;
  {
    HttpServer probe;
    port = probe.bind_to_any_port("127.0.0.1");  // a free port, let go with the probe
  }
  ASSERT_GT(port, 0);
  HttpServer server;
  server.stop();
  auto listening = std::async(std::launch::async, [&] { return server.listen("127.0.0.1", port); });
  const bool returned = listening.wait_for(10s) == std::future_status::ready;
  if (!returned) server.stop();
  ASSERT_TRUE(returned);
  EXPECT_TRUE(listening.get());
  const int fd = Connect(port);
  EXPECT_LT(fd, 0) << "a connection was taken into the backlog";
  if (fd >= 0) ::close(fd);
  // Bound without sharing the port, as another program would.
  const int again = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  EXPECT_EQ(::bind(again, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
  ::close(again);
}


}  // namespace
}  // namespace qv::ui::test
