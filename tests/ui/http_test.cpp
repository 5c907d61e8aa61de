// The HTTP transport: a real server on a free port, driven with httplib::Client.
#include <gtest/gtest.h>
#include <unistd.h>
#include <httplib.h>

#include <fstream>
#include <regex>
#include <thread>

#include "HttpTransport.h"
#include "TestForms.h"

namespace qv::ui::test {
namespace {

class HttpTest : public ::testing::Test {
 protected:
  HttpTest() {
    // One folder per process: the tests of this suite run side by side and rewrite these files.
    const auto root = std::filesystem::path(::testing::TempDir()) / ("qv-ui-http-" + std::to_string(::getpid()));
    Settings settings;
    settings.webRoot = root / "web";
    settings.tempRoot = root / "sessions";
    std::filesystem::create_directories(settings.webRoot / "forms");
    std::filesystem::create_directories(settings.webRoot / "css");
    std::ofstream(settings.webRoot / "forms" / "TfrmTeste.html") << "<span id=\"lblMensagem\"></span>";
    std::ofstream(settings.webRoot / "forms" / "TfrmSemClasse.html") << "<p>não registrado</p>";
    std::ofstream(settings.webRoot / "css" / "app.css") << ".clsRoundPanel{}";
    app = std::make_unique<Application>(settings);
    RegisterTestForms(*app);
    MountUi(server, *app);
    port = server.bind_to_any_port("127.0.0.1");
    // The socket listens from the bind on, so clients may connect before the loop starts.
    listener = std::thread([this] { server.listen_after_bind(); });
  }
  ~HttpTest() override {
    server.stop();
    listener.join();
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

  std::unique_ptr<Application> app;
  httplib::Server server;
  int port = 0;
  std::thread listener;
};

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

TEST_F(HttpTest, EventsWithoutALiveSessionAskForTheInvalidSessionPage) {
  for (const std::string& cookie : {std::string(), std::string("QVSESSION=00112233445566778899aabbccddeeff")}) {
    auto res = PostEvent(cookie, {{"event", "$start"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    EXPECT_EQ(Json::parse(res->body), Json({{"invalidSession", true}}));
  }
  auto endPage = Get("/ui/invalid-session");
  ASSERT_TRUE(endPage);
  EXPECT_NE(endPage->body.find("Sessão expirada por tempo de ausência."), std::string::npos);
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
}

}  // namespace
}  // namespace qv::ui::test
