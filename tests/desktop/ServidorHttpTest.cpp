// The server's own listener, as the executable builds it, with the login and the desktop behind
// it: a browser session logs in and works while a crowd of hostile clients holds connections.
#include <httplib.h>

#include <thread>

#include "platform/ui/HttpServer.h"
#include "server/Aplicacao.h"
#include "tests/desktop/DesktopFixture.h"
#include "tests/support/JoinedThread.h"
#include "tests/support/RawClients.h"

using namespace std::chrono_literals;
using qv::ui::Json;

namespace {

// Each test gets the real HTTP listener on a free loopback port, mounted by the fixture's session
// manager, with `listen_after_bind` running on its own thread until `TearDown`.
class ServidorHttpTest : public qv::testes::DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    http_ = std::make_unique<qv::ui::HttpServer>(qv::server::LimitesConexao());
    // Routes are mounted before binding and before the listen thread starts, so no request can
    // arrive at a path that is not yet mounted.
    sm_->MontaServidorHttp(*http_);
    // `bind_to_any_port` lets the system pick a free port, so tests never share a fixed one; a
    // result of zero or less means binding failed, and the assertion stops the test there.
    porta_ = http_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(porta_, 0);
    // The second callable is what makes the blocking `listen_after_bind` return when the thread is
    // joined.
    escuta_ = qv::testsupport::JoinedThread([this] { http_->listen_after_bind(); }, [this] { http_->stop(); });
  }
  void TearDown() override {
    // The listener is stopped and joined before `http_` is destroyed, because the listen thread
    // still uses the server until it returns.
    escuta_.Join();
    http_.reset();
    DesktopTest::TearDown();
  }

  // One event as the browser runtime posts it, timed.
  httplib::Result Evento(httplib::Client& cli, const std::string& cookie, const Json& evento,
                         std::chrono::milliseconds& levou) {
    // The time covers the whole round trip, including any wait for a connection while the crowd
    // holds the server's others.
    const auto t0 = std::chrono::steady_clock::now();
    auto res = cli.Post("/ui/event", httplib::Headers{{"Cookie", cookie}}, evento.dump(), "application/json");
    levou = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    return res;
  }

  static std::string Cookie(const httplib::Result& res) {
    // A failed request, or a response without `Set-Cookie`, gives an empty string, which the
    // callers assert against.
    const std::string setCookie = res ? res->get_header_value("Set-Cookie") : "";
    // Keeps only name=value: "sid=ab; Path=/" becomes "sid=ab", the form a `Cookie` request header
    // takes; without a ';' the whole header is kept.
    return setCookie.substr(0, setCookie.find(';'));
  }

  std::unique_ptr<qv::ui::HttpServer> http_;
  int porta_ = 0;
  qv::testsupport::JoinedThread escuta_;
};

}  // namespace

TEST_F(ServidorHttpTest, SessionLogsInAndWorksWhileIdleAndSlowClientsHoldConnections) {
  // 1,000 connections that never send a request and 100 that send a header line every 3 s,
  // from 50 addresses, kept open all along.
  qv::testsupport::HostileCrowd multidao(porta_, 1000, 100, 3s, 50);
  // Gives the crowd time to open its connections before they are counted.
  std::this_thread::sleep_for(500ms);
  ASSERT_GE(multidao.Connected(), 1100u);

  httplib::Client cli("127.0.0.1", porta_);
  // A single kept-alive connection carries the whole session, so the timed events are not each
  // queued behind the crowd for a new connection.
  cli.set_keep_alive(true);
  cli.set_read_timeout(5, 0);
  auto pagina = cli.Get("/");
  ASSERT_TRUE(pagina);
  // The first page hands out an anonymous session id, which `$start` and the login are sent under.
  const std::string anonimo = Cookie(pagina);
  ASSERT_FALSE(anonimo.empty());

  std::chrono::milliseconds levou{};
  auto inicio = Evento(cli, anonimo, {{"event", "$start"}, {"page", "p"}, {"seq", 1}}, levou);
  ASSERT_TRUE(inicio);
  EXPECT_LT(levou, 1s);
  auto login = Evento(cli, anonimo,
                      {{"form", "TfrmLogin"},
                       {"control", "btnAcessar"},
                       {"event", "click"},
                       {"page", "p"},
                       {"seq", 2},
                       {"values", {{"TfrmLogin", {{"edtLogin", "ADMIN"}, {"edtSenha", "123"}}}}}},
                      levou);
  ASSERT_TRUE(login);
  EXPECT_LT(levou, 1s);
  ASSERT_NE(login->body.find("\"TPrincDesktop\""), std::string::npos);
  // The login answers with a new cookie, and every later event is sent under that id.
  const std::string sessao = Cookie(login);
  ASSERT_FALSE(sessao.empty());
  EXPECT_NE(sessao, anonimo);

  auto velho = Evento(cli, anonimo, {{"event", "$start"}}, levou);
  ASSERT_TRUE(velho);
  EXPECT_EQ(velho->status, 401);  // the id from before the login has ended
  EXPECT_EQ(Json::parse(velho->body)["invalidSession"], true);

  // Twenty clicks with rising `seq` numbers, each of which must be answered within a second while
  // the crowd still holds its connections.
  for (int i = 0; i < 20; ++i) {
    auto res = Evento(cli, sessao,
                      {{"form", "TPrincDesktop"}, {"control", "btnFollowUp"}, {"event", "click"}, {"page", "p"},
                       {"seq", 3 + i}},
                      levou);
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->status, 200) << i;
    EXPECT_LT(levou, 1s) << i;
  }
  // The crowd was not disconnected to make room for the browser session.
  EXPECT_GE(multidao.Connected(), 1100u);
}

// The same session's click on the login form's configuration entry opens `TfrmConfig` only when
// the request comes without a forwarded address or a foreign `Host`.
TEST_F(ServidorHttpTest, ConfigurationEntryJudgesTheRequestThatAsks) {
  httplib::Client cli("127.0.0.1", porta_);
  const std::string cookie = Cookie(cli.Get("/"));
  std::chrono::milliseconds levou{};
  ASSERT_TRUE(Evento(cli, cookie, {{"event", "$start"}}, levou));
  const Json clique = {{"form", "TfrmLogin"}, {"control", "UniLabel1"}, {"event", "click"}};
  // Through a proxy on this machine: not local, whoever the browser is.
  auto proxy = cli.Post("/ui/event", httplib::Headers{{"Cookie", cookie}, {"X-Forwarded-For", "192.0.2.5"}},
                        clique.dump(), "application/json");
  ASSERT_TRUE(proxy);
  EXPECT_NE(proxy->body.find("Usuário sem permissão p/ este recurso."), std::string::npos);
  EXPECT_EQ(proxy->body.find("\"TfrmConfig\""), std::string::npos);
  // A page of another site whose name was made to point at this machine (DNS rebinding).
  auto religado = cli.Post("/ui/event", httplib::Headers{{"Cookie", cookie}, {"Host", "rebind.attacker.example"}},
                           clique.dump(), "application/json");
  ASSERT_TRUE(religado);
  EXPECT_NE(religado->body.find("Usuário sem permissão p/ este recurso."), std::string::npos);
  EXPECT_EQ(religado->body.find("\"TfrmConfig\""), std::string::npos);
  auto local = Evento(cli, cookie, clique, levou);
  ASSERT_TRUE(local);
  EXPECT_NE(local->body.find("\"TfrmConfig\""), std::string::npos);
}

TEST_F(ServidorHttpTest, AFloodOfLoginPagesFromOneAddressLeavesAnotherAddressLoggingIn) {
  // The cap of 40 anonymous sessions is set below the 200 pages the flood asks for, so the flood
  // must push sessions out.
  sm_->Aplicacao().Config().maxAnonymousSessions = 40;
  httplib::Client leitor("127.0.0.1", porta_);
  const httplib::Headers deB{{"X-Forwarded-For", "192.0.2.20"}};
  // Address B's session is made before the flood, so keeping it shows that eviction falls on the
  // flooding address.
  const std::string cookie = Cookie(leitor.Get("/", deB));
  ASSERT_FALSE(cookie.empty());
  std::chrono::milliseconds levou{};
  ASSERT_TRUE(Evento(leitor, cookie, {{"event", "$start"}, {"page", "p"}, {"seq", 1}}, levou));

  httplib::Client inundacao("127.0.0.1", porta_);
  inundacao.set_keep_alive(true);
  for (int i = 0; i < 200; ++i) {
    auto res = inundacao.Get("/", httplib::Headers{{"X-Forwarded-For", "192.0.2.10"}});
    ASSERT_TRUE(res) << i;
    ASSERT_EQ(res->status, 200) << i;
  }

  auto login = leitor.Post("/ui/event", httplib::Headers{{"Cookie", cookie}, {"X-Forwarded-For", "192.0.2.20"}},
                           Json{{"form", "TfrmLogin"},
                                {"control", "btnAcessar"},
                                {"event", "click"},
                                {"page", "p"},
                                {"seq", 2},
                                {"values", {{"TfrmLogin", {{"edtLogin", "ADMIN"}, {"edtSenha", "123"}}}}}}
                               .dump(),
                           "application/json");
  ASSERT_TRUE(login);
  EXPECT_EQ(login->body.find("invalidSession"), std::string::npos) << login->body;
  EXPECT_NE(login->body.find("\"TPrincDesktop\""), std::string::npos);
  EXPECT_LE(sm_->Aplicacao().SessionCount(), 40u);  // the flood pushed out only its own
}

// The throwaway e2e forms, whether as template files or through the form route, must answer 404
// from the program's own server.
TEST_F(ServidorHttpTest, TestOnlyTemplatesAreNotServed) {
  httplib::Client cli("127.0.0.1", porta_);
  for (const char* caminho : {"/forms/_testE2E.html", "/forms/_testE2EModal.html", "/ui/form/_testE2E"}) {
    auto res = cli.Get(caminho);
    ASSERT_TRUE(res) << caminho;
    EXPECT_EQ(res->status, 404) << caminho;
  }
  auto login = cli.Get("/ui/form/TfrmLogin");  // the program's own templates are served
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);
}
