// Sessions: separate state, work posted from other threads, one request at a time, idle expiry,
// the temporary folder, and escaping in the pages the server writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "Html.h"
#include "Pages.h"
#include "TestDriver.h"
#include "TestForms.h"
#include "tests/support/ScratchFolder.h"

namespace qv::ui::test {
namespace {

Settings TestSettings() {
  Settings s;
  s.tempRoot = qv::testsupport::ProgramScratchFolder();
  s.sessionTimeout = std::chrono::minutes(30);
  s.anonymousSessionTimeout = std::chrono::minutes(30);
  return s;
}

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    RegisterTestForms(app);
    app.SetClock([this] { return now; });
  }
  Application::Clock::time_point now{std::chrono::hours(1000)};
  Application app{TestSettings()};
};

TEST_F(SessionTest, TwoSessionsKeepTheirOwnFormsAndState) {
  TestDriver ana(app), bruno(app);
  auto& formAna = ana.Show<TfrmTeste>();
  auto& formBruno = bruno.Show<TfrmTeste>();
  EXPECT_NE(&formAna, &formBruno);
  ana.Run([](Session& s) { s.As<TModulo>().IDUsuarioLogado = 7; });

  ana.Type("TfrmTeste", "edtNome", "Ana");
  ana.Click("TfrmTeste", "btnOk");
  EXPECT_EQ(formAna.lblMensagem.Caption(), "Olá, Ana");
  EXPECT_EQ(formBruno.lblMensagem.Caption(), "");
  EXPECT_EQ(formBruno.clicks, 0);
  EXPECT_EQ(bruno.Module<TModulo>().IDUsuarioLogado, 0);
  EXPECT_EQ(ana.Module<TModulo>().IDUsuarioLogado, 7);
  EXPECT_NE(ana.GetSession().Id(), bruno.GetSession().Id());
  EXPECT_EQ(ana.GetSession().Id().size(), 32u);  // 128 bits in hexadecimal
}

TEST_F(SessionTest, WorkPostedFromAnotherThreadGoesOutWithTheNextResponse) {
  TestDriver d(app);
  auto& f = d.Show<TfrmTeste>();
  std::weak_ptr<Session> target = d.GetSession().shared_from_this();
  std::thread worker([target] {
    for (int i = 1; i <= 3; ++i)
      if (auto s = target.lock())
        s->Post([i](Session& s) { s.Get<TfrmTeste>().listaLog.AddItem("Arquivo " + std::to_string(i)); });
  });
  worker.join();
  EXPECT_EQ(f.listaLog.Count(), 0);  // nothing runs off the session's thread

  const Json& response = d.Tick("TfrmTeste", "Timer1");  // the next request, whatever it is
  EXPECT_EQ(f.listaLog.Items(), (std::vector<std::string>{"Arquivo 1", "Arquivo 2", "Arquivo 3"}));
  ASSERT_EQ(response["updates"].size(), 1u);
  EXPECT_EQ(response["updates"][0]["control"], "listaLog");
  EXPECT_TRUE(d.Run([](Session&) {})["updates"].empty());  // sent once
}

TEST_F(SessionTest, RequestsOfOneSessionRunOneAtATime) {
  auto session = app.NewSession();
  std::atomic<int> inside{0}, most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        session->Execute([&](Session&) {
          int now = ++inside;
          most = std::max(most.load(), now);
          for (int k = 0; k < 20; ++k) std::this_thread::yield();
          --inside;
        });
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
}

TEST_F(SessionTest, IdleSessionsExpireButNotWhileARequestRuns) {
  auto idle = app.NewSession();
  auto active = app.NewSession();
  const std::string idleId = idle->Id();
  idle.reset();

  now += std::chrono::minutes(20);
  active->Execute([](Session&) {});  // activity restarts the idle time
  now += std::chrono::minutes(11);
  EXPECT_EQ(app.ExpireIdleSessions(), 1u);
  EXPECT_EQ(app.FindSession(idleId), nullptr);
  ASSERT_NE(app.FindSession(active->Id()), nullptr);

  std::size_t expiredDuringRequest = 99;
  active->Execute([&](Session&) {
    now += std::chrono::hours(2);
    expiredDuringRequest = app.ExpireIdleSessions();
  });
  EXPECT_EQ(expiredDuringRequest, 0u);
  EXPECT_EQ(app.ExpireIdleSessions(), 0u);  // the request just ended
  now += std::chrono::minutes(31);
  EXPECT_EQ(app.ExpireIdleSessions(), 1u);
  EXPECT_EQ(app.SessionCount(), 0u);
}

TEST_F(SessionTest, TerminatedSessionEndsWithItsRequest) {
  TestDriver d(app);
  d.Run([](Session& s) { s.Terminate(); });
  EXPECT_EQ(d.Commands("terminate").size(), 1u);
  EXPECT_EQ(app.FindSession(d.GetSession().Id()), nullptr);
}

TEST_F(SessionTest, TemporaryFolderBelongsToItsSessionAndGoesWithIt) {
  std::filesystem::path dir;
  {
    auto session = app.NewSession();
    dir = session->TempDir();
    std::ofstream(dir / "Pedido_12.pdf") << "%PDF";
    EXPECT_TRUE(session->FindFile("Pedido_12.pdf"));
    EXPECT_EQ(dir.filename().string().find(session->Id()), std::string::npos);  // the secret stays off disk
    std::ofstream(dir / "Movimento - 12.pdf") << "%PDF";
    EXPECT_TRUE(session->FindFile("Movimento - 12.pdf"));
    for (const char* name : {"../Pedido_12.pdf", "..", ".hidden", "a/b.pdf", "a\\b.pdf", "", "nao-existe.pdf",
                             " Pedido_12.pdf", "Movimento - 12.pdf/", "Movimento%20-%2012.pdf"})
      EXPECT_FALSE(session->FindFile(name)) << name;
    EXPECT_EQ(Session::FileUrl("Pedido_12.pdf"), "ui/file/Pedido_12.pdf");
    EXPECT_EQ(Session::FileUrl("Movimento - 12.pdf"), "ui/file/Movimento%20-%2012.pdf");
    EXPECT_THROW(Session::FileUrl("../x"), std::invalid_argument);
    app.RemoveSession(session->Id());
  }
  EXPECT_FALSE(std::filesystem::exists(dir));
}

// A session that ends while the server is short of descriptors cannot take its folder with it:
// the server log names the folder, and a sweep of idle sessions after the shortage removes it,
// prints and all.
TEST_F(SessionTest, AFolderThatCouldNotGoWithItsSessionGoesAtALaterSweep) {
  namespace fs = std::filesystem;
  auto shortage = std::make_shared<std::atomic<bool>>(true);
  app.SetFolderRemoval([shortage](const fs::path& folder, std::error_code& error) {
    if (*shortage)
      error = std::make_error_code(std::errc::too_many_files_open);
    else
      fs::remove_all(folder, error);
  });
  auto session = app.NewSession();
  const fs::path dir = session->TempDir();
  std::ofstream(dir / "Pedido_12.pdf") << "%PDF";
  const std::string id = session->Id();
  session.reset();

  ::testing::internal::CaptureStderr();
  app.RemoveSession(id);
  EXPECT_EQ(app.ExpireIdleSessions(), 0u);  // still short: it stays, said once
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(dir / "Pedido_12.pdf"));
  EXPECT_NE(log.find("não removida"), std::string::npos) << log;
  const auto named = log.find(dir.string());
  EXPECT_NE(named, std::string::npos) << log;
  EXPECT_EQ(named, log.rfind(dir.string())) << log;  // once, though tried again

  *shortage = false;
  app.ExpireIdleSessions();
  EXPECT_FALSE(fs::exists(dir));
}

// Session files hold customers' prints: every instance has a folder of its own that only the
// server's user can enter, and it goes with the instance.
TEST(SessionRootTest, EachInstanceHasAPrivateFolderOfItsOwn) {
  namespace fs = std::filesystem;
  const auto sohDono = [](const fs::path& p) {
    return fs::status(p).permissions() == fs::perms::owner_all;
  };
  fs::path raiz;
  {
    Application um{TestSettings()}, outro{TestSettings()};
    raiz = um.SessionRoot();
    EXPECT_NE(raiz, outro.SessionRoot());
    EXPECT_EQ(raiz.parent_path(), TestSettings().tempRoot);
    EXPECT_TRUE(sohDono(raiz));
    const fs::path pasta = um.NewSession()->TempDir();
    EXPECT_EQ(pasta.parent_path(), raiz);
    EXPECT_TRUE(sohDono(pasta));
  }
  EXPECT_FALSE(fs::exists(raiz));
  // Without a configured root the system's temp folder holds it, under a name of its own.
  Settings semRaiz;
  Application app{semRaiz};
  EXPECT_EQ(app.SessionRoot().parent_path(), fs::temp_directory_path());
  EXPECT_NE(app.SessionRoot().filename(), "quorvo-sessions");
  EXPECT_TRUE(sohDono(app.SessionRoot()));
}

TEST(Escaping, HtmlAndScriptTextCannotBreakOut) {
  EXPECT_EQ(EscapeHtml(R"(<a href="x" onclick='y'>&amp;</a>)"),
            "&lt;a href=&quot;x&quot; onclick=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;");
  EXPECT_EQ(EscapeHtml("Sessão"), "Sessão");
  EXPECT_EQ(JsString("Função \"x\"</script>\n"), R"("Fun\u00e7\u00e3o \"x\"\u003c/script>\n")");
  EXPECT_EQ(AjaxAttributes("venda", R"({"codven":"0\"12"})"),
            R"( data-qv-event="venda" data-qv-params="{&quot;codven&quot;:&quot;0\&quot;12&quot;}")");
}

TEST(Escaping, PagesWrittenByTheServerEscapeTheirTexts) {
  Application app(TestSettings());
  app.Config().title = "Q<b>";
  app.Config().messages.loading = "</script><script>alert(1)</script>";
  app.AddStyleRule("#loading { display: none !important;}");
  app.AddStyleRule("#loading { display: none !important;}");
  const std::string shell = RenderShellPage(app);
  EXPECT_NE(shell.find("<title>Q&lt;b&gt;</title>"), std::string::npos);
  EXPECT_EQ(shell.find("</script><script>alert(1)"), std::string::npos);
  EXPECT_NE(shell.find("\\u003c/script>"), std::string::npos);
  EXPECT_NE(shell.find("js/runtime.js"), std::string::npos);
  auto first = shell.find("#loading");
  EXPECT_EQ(shell.find("#loading", first + 1), std::string::npos);  // a rule is added once

  const std::string end = RenderSessionEndPage(app, "<i>x</i>", "../");
  EXPECT_NE(end.find("&lt;i&gt;x&lt;/i&gt;"), std::string::npos);
  EXPECT_NE(end.find("ZYN - Sessão Inválida"), std::string::npos);
  EXPECT_NE(end.find("img/imgerro.png"), std::string::npos);
  EXPECT_NE(end.find("Clique p/ retornar ao Login!"), std::string::npos);

  const std::string error = RenderErrorPage(app, "falha <b>", "./?a=1&b=2");
  EXPECT_NE(error.find("#36A7DE"), std::string::npos);
  EXPECT_NE(error.find("Tempo Expirado:"), std::string::npos);
  EXPECT_NE(error.find("falha &lt;b&gt;"), std::string::npos);
  EXPECT_NE(error.find("href=\"./?a=1&amp;b=2\">Reinicie a aplicação</a>"), std::string::npos);

  // Each names the icon, or the browser asks for one the web folder lacks.
  for (const std::string& pagina : {shell, end, error, RenderBusyPage(app)})
    EXPECT_NE(pagina.find("<link rel=\"icon\" href=\"img/favicon.ico\">"), std::string::npos) << pagina;
}

TEST_F(SessionTest, SessionsWithoutASignedInUserIdleOutSooner) {
  app.Config().sessionTimeout = std::chrono::minutes(60);
  app.Config().anonymousSessionTimeout = std::chrono::minutes(10);
  auto anonymous = app.NewSession();
  auto user = app.NewSession();
  user->Execute([](Session& s) { s.SignIn("ana"); });
  const std::string anonymousId = anonymous->Id(), userId = user->Id();
  anonymous.reset();
  user.reset();

  now += std::chrono::minutes(11);
  EXPECT_EQ(app.FindSession(anonymousId), nullptr);  // gone at the first look, sweep or not
  EXPECT_NE(app.FindSession(userId), nullptr);
  now += std::chrono::minutes(61);
  EXPECT_EQ(app.ExpireIdleSessions(), 1u);
  EXPECT_EQ(app.SessionCount(), 0u);
}

TEST_F(SessionTest, SessionsWithoutAUserAreCappedOldestFirst) {
  app.Config().maxAnonymousSessions = 3;
  std::vector<std::string> ids;
  auto signedIn = app.NewSession();
  signedIn->Execute([](Session& s) { s.SignIn("ana"); });
  for (int i = 0; i < 3; ++i) {
    ids.push_back(app.NewSession()->Id());
    now += std::chrono::seconds(1);
  }
  app.FindSession(ids[0])->Execute([](Session&) {});  // the first is in use again
  const std::string newest = app.NewSession()->Id();
  EXPECT_EQ(app.SessionCount(), 4u);
  EXPECT_NE(app.FindSession(ids[0]), nullptr);
  EXPECT_EQ(app.FindSession(ids[1]), nullptr);  // idle longest
  EXPECT_NE(app.FindSession(ids[2]), nullptr);
  EXPECT_NE(app.FindSession(newest), nullptr);
  EXPECT_NE(app.FindSession(signedIn->Id()), nullptr);  // a user's session never counts
}

TEST_F(SessionTest, OneAddressPushesOutOnlyItsOwnSessionsWithoutAUser) {
  app.Config().maxAnonymousSessions = 10;
  app.Config().maxAnonymousSessionsPerAddress = 4;
  const auto from = [](const char* address) { return ClientInfo{address, "", "/"}; };
  const std::string reader = app.NewSession(from("192.0.2.20"))->Id();
  now += std::chrono::seconds(1);
  std::vector<std::string> flood;
  for (int i = 0; i < 50; ++i) {
    flood.push_back(app.NewSession(from("192.0.2.10"))->Id());
    now += std::chrono::milliseconds(10);
  }
  EXPECT_NE(app.FindSession(reader), nullptr);  // idle longest of all, yet another address's
  EXPECT_EQ(app.SessionCount(), 5u);
  for (int i = 0; i < 46; ++i) EXPECT_EQ(app.FindSession(flood[i]), nullptr) << i;
  for (int i = 46; i < 50; ++i) EXPECT_NE(app.FindSession(flood[i]), nullptr) << i;

  // Through a proxy on this machine the address it names counts; the total cap still holds.
  ClientInfo proxied = from("127.0.0.1");
  proxied.forwarded = true;
  for (int i = 0; i < 12; ++i) {
    proxied.forwardedFor = "198.51.100." + std::to_string(i);
    app.NewSession(proxied);
    now += std::chrono::milliseconds(10);
  }
  EXPECT_EQ(app.SessionCount(), 10u);
  EXPECT_EQ(app.FindSession(reader), nullptr);  // many addresses: the oldest of all goes, as before
}

TEST_F(SessionTest, ALoginPageInUseIsNotPushedOutByACrowdOfOtherAddresses) {
  app.Config().maxAnonymousSessions = 50;
  const auto from = [](const std::string& address) { return ClientInfo{address, "", "/"}; };
  auto person = app.NewSession(from("192.0.2.20"));
  person->Handle({{"event", "$start"}});
  const std::string personId = person->Id();
  person.reset();
  now += std::chrono::minutes(1);
  // Pages opened and left from 60 addresses, three each: they push out one another only.
  std::vector<std::shared_ptr<Session>> crowd;
  for (int i = 0; i < 180; ++i) {
    crowd.push_back(app.NewSession(from("198.51.100." + std::to_string(i % 60))));
    ASSERT_NE(crowd.back(), nullptr) << i;
    now += std::chrono::milliseconds(10);
  }
  EXPECT_NE(app.FindSession(personId), nullptr);
  EXPECT_EQ(app.SessionCount(), 50u);

  // Every page left acts now: nothing may give way to a new address, which is refused.
  for (auto& s : crowd)
    if (app.FindSession(s->Id())) s->Handle({{"event", "$start"}});
  EXPECT_EQ(app.NewSession(from("203.0.113.1")), nullptr);
  EXPECT_EQ(app.SessionCount(), 50u);
  // Its own address may still replace its own oldest page.
  EXPECT_NE(app.NewSession(from("192.0.2.20")), nullptr);
  EXPECT_EQ(app.FindSession(personId), nullptr);
  // Pages that have not acted for a while give way again.
  now += app.Config().loginInUse;
  EXPECT_NE(app.NewSession(from("203.0.113.1")), nullptr);
  EXPECT_EQ(app.SessionCount(), 50u);
}

// Login pages in use from two addresses fill the pool: newcomers from other addresses still get in,
// each taking the page idle longest of the address holding the most, until every address holds
// its share; then a new address is refused, and an address may still replace its own page.
TEST_F(SessionTest, LoginPagesAreSharedOutFairlyAmongAddresses) {
  app.Config().maxAnonymousSessions = 20;
  app.Config().maxAnonymousSessionsPerAddress = 10;
  std::map<std::string, std::vector<std::string>> pages;  // address -> its pages, oldest first
  const auto open = [&](const std::string& address) {
    auto s = app.NewSession({address, "", "/"});
    if (s) {
      s->Handle({{"event", "$start"}});
      pages[address].push_back(s->Id());
    }
    now += std::chrono::seconds(1);
    return s != nullptr;
  };
  const auto held = [&](const std::string& address) {
    return std::count_if(pages[address].begin(), pages[address].end(),
                         [&](const std::string& id) { return app.FindSession(id) != nullptr; });
  };
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(open(i % 2 ? "192.0.2.1" : "192.0.2.2"));

  ASSERT_TRUE(open("203.0.113.100"));
  EXPECT_EQ(app.FindSession(pages["192.0.2.2"][0]), nullptr);  // idle longest of the two holding most
  EXPECT_EQ(held("192.0.2.1") + held("192.0.2.2"), 19);
  for (int i = 1; i < 18; ++i) EXPECT_TRUE(open("203.0.113." + std::to_string(i))) << i;
  EXPECT_EQ(held("192.0.2.1"), 1);
  EXPECT_EQ(held("192.0.2.2"), 1);
  EXPECT_EQ(app.SessionCount(), 20u);

  EXPECT_FALSE(open("198.51.100.1"));  // every address holds one: its share
  EXPECT_TRUE(open("192.0.2.1"));
  EXPECT_EQ(held("192.0.2.1"), 1);
  EXPECT_EQ(app.SessionCount(), 20u);
}

TEST_F(SessionTest, AnOfficeBehindOneAddressKeepsEveryLoginPage) {
  std::vector<std::string> office;
  for (int i = 0; i < 60; ++i) {
    auto s = app.NewSession({"192.0.2.30", "", "/"});
    s->Handle({{"event", "$start"}});
    office.push_back(s->Id());
    now += std::chrono::seconds(1);
  }
  for (const auto& id : office) EXPECT_NE(app.FindSession(id), nullptr);
}

// An IPv6 client holds a whole /64: its addresses share one address's part, and an IPv4 address
// counts the same in its IPv6-mapped form.
TEST_F(SessionTest, AnIPv6NetworkHoldsOneAddresssShare) {
  app.Config().maxAnonymousSessionsPerAddress = 3;
  const auto from = [](const std::string& address) { return ClientInfo{address, "", "/"}; };
  const std::string other = app.NewSession(from("2001:db8:0:2::1"))->Id();
  for (int i = 1; i <= 20; ++i) {
    app.NewSession(from("2001:db8:0:1::" + std::to_string(i)));        // one network, many addresses
    app.NewSession(from(i % 2 ? "192.0.2.40" : "::ffff:192.0.2.40"));  // one address, two spellings
    now += std::chrono::seconds(1);
  }
  EXPECT_EQ(app.SessionCount(), 1u + 3u + 3u);
  EXPECT_NE(app.FindSession(other), nullptr);
}

TEST_F(SessionTest, AUserHoldsABoundedNumberOfSignedInSessions) {
  app.Config().maxSessionsPerUser = 2;
  const auto signIn = [&](const std::string& user) {
    auto s = app.NewSession();
    s->Execute([&](Session& s) { s.SignIn(user); });
    now += std::chrono::seconds(1);
    return s;
  };
  auto first = signIn("ana");
  auto second = signIn("ana");
  auto other = signIn("bruno");
  first->Execute([](Session&) {});  // in use again: the second is now idle longest
  auto third = signIn("ana");
  EXPECT_NE(app.FindSession(first->Id()), nullptr);
  EXPECT_EQ(app.FindSession(second->Id()), nullptr);
  EXPECT_EQ(app.EndReason(second->Id()), "tooManySessions");
  EXPECT_NE(app.FindSession(third->Id()), nullptr);
  EXPECT_NE(app.FindSession(other->Id()), nullptr);  // another user's count is its own
  EXPECT_EQ(app.EndReason(other->Id()), "");
  EXPECT_EQ(app.SessionCount(), 3u);
}

TEST_F(SessionTest, RenewedIdReplacesTheOldOne) {
  TestDriver d(app);
  auto& session = d.GetSession();
  const std::string old = session.Id();
  d.Run([](Session& s) { s.RenewId(); });
  EXPECT_NE(session.Id(), old);
  EXPECT_EQ(session.Id().size(), 32u);
  EXPECT_EQ(app.FindSession(old), nullptr);
  EXPECT_EQ(app.FindSession(session.Id()).get(), &session);
  EXPECT_FALSE(session.SignedIn());
}

// A button whose first click asks the browser to come back later.
class TfrmEspera : public Form {
 public:
  static constexpr const char* ClassName = "TfrmEspera";
  explicit TfrmEspera(Session& s) : Form(s, ClassName) { On(btnIr, ev::Click, &TfrmEspera::btnIrClick); }
  Button btnIr{*this, "btnIr"};
  int clicks = 0;

 private:
  void btnIrClick() {
    if (++clicks == 1) GetSession().RetryLater(std::chrono::milliseconds(1500));
  }
};

TEST_F(SessionTest, RequestPutOffRunsWhenItComesAgain) {
  app.RegisterForm<TfrmEspera>();
  TestDriver d(app);
  auto& form = d.Show<TfrmEspera>();
  const Json click = {{"form", "TfrmEspera"}, {"control", "btnIr"}, {"event", "click"}, {"page", "p1"}, {"seq", 1}};
  EXPECT_EQ(d.Send(click)["retryAfter"], 1500);
  EXPECT_FALSE(d.Send(click).contains("retryAfter"));  // the same request again: it runs
  d.Send(click);  // a repeat of an answered request does not run twice
  EXPECT_EQ(form.clicks, 2);
}

}  // namespace
}  // namespace qv::ui::test
