#include "server/Login.h"

#include "platform/text/Md5.h"
#include "server/PrincipalDesktop.h"
#include "server/VerificaObjetos.h"
#include "tests/forms/FormsFixture.h"

using namespace qv::server;
using qv::testes::Base;

namespace {

class LoginTest : public qv::testes::FormsTest {
 protected:
  void Entra(qv::ui::TestDriver& d, const std::string& login, const std::string& senha) {
    d.ClearCommands();
    d.Type("TfrmLogin", "edtLogin", login);
    d.Type("TfrmLogin", "edtSenha", senha);
    d.Click("TfrmLogin", "btnAcessar");
  }

  // A browser at an address of its own (198.51.100.n, n counting on), sending `cookies`.
  std::unique_ptr<qv::ui::TestDriver> DeOutroEndereco(const std::string& cookies = "") {
    return NovaSessao("198.51.100." + std::to_string(++enderecos_), cookies);
  }

  // Ten wrong passwords on `conta`, each from an address of its own: the account's pause begins.
  void PausaAConta(const std::string& conta) {
    for (int i = 0; i < 10; ++i) {
      auto d = DeOutroEndereco();
      Entra(*d, conta, "errada");
      ASSERT_EQ(UltimoDialogo(*d, "title"), "Dados Incorretos") << i;
    }
  }

  // A clock of the test's own.
  qv::ui::Application::Clock::time_point& Relogio() {
    sm_->Aplicacao().SetClock([this] { return agora_; });
    return agora_;
  }

  // The pause the last answer asked the browser to wait, in ms (0: the attempt was handled).
  static long long PausaPedida(const qv::ui::TestDriver& d) { return d.LastResponse().value("retryAfter", 0LL); }

  // A wrong attempt in `d` waits `espera` ms, checked by nobody and with no dialog, while `livre`
  // is answered at once; once the clock `agora` has moved past the pause it is checked.
  void EsperaEDepoisConfere(qv::ui::TestDriver& d, qv::ui::TestDriver& livre, int espera,
                            qv::ui::Application::Clock::time_point& agora) {
    Entra(d, "ADMIN", "errada");
    EXPECT_EQ(PausaPedida(d), espera);
    EXPECT_TRUE(d.Dialogs().empty());
    Entra(livre, "VENDAS", "errada");
    EXPECT_EQ(UltimoDialogo(livre, "title"), "Dados Incorretos");
    agora += std::chrono::milliseconds(espera);
    Entra(d, "ADMIN", "errada");
    EXPECT_EQ(PausaPedida(d), 0);
    EXPECT_EQ(UltimoDialogo(d, "title"), "Dados Incorretos");
  }

  // The token cookie of the browser `d` alone, as a Cookie header.
  static std::string CookieNavegador(const qv::ui::TestDriver& d) {
    return "QVNAVEGADOR=" + qv::ui::CookieIn(d.CookieHeader(), "QVNAVEGADOR");
  }

  // The token cookie of a browser at `ip`, bringing `cookies`, once it signed in to `conta`.
  std::string TokenDeUmaEntrada(const std::string& ip, const std::string& conta, const std::string& senha,
                                const std::string& cookies = "") {
    auto d = NovaSessao(ip, cookies);
    Entra(*d, conta, senha);
    EXPECT_TRUE(d->OnPage("TPrincDesktop")) << conta;
    return CookieNavegador(*d);
  }

  // The server stops and starts again on the same data folder (its sessions are gone).
  void Reinicia() {
    TuSM::Destroy();
    sm_ = &TuSM::Create(dir_.string(), 8080);
    ASSERT_EQ(sm_->CarregaConfig(), "");
  }

  int enderecos_ = 0;
  qv::ui::Application::Clock::time_point agora_ = qv::ui::Application::Clock::now();
};

}  // namespace

TEST_F(LoginTest, ShowsVersionAndLoadsTheConfiguration) {
  auto d = NovaSessao();
  ASSERT_TRUE(d->OnPage("TfrmLogin"));
  EXPECT_EQ(d->Shown("TfrmLogin", "lblVersaoMob", "caption"), "Versão Mobile: 23.05.01");
  EXPECT_EQ(d->Shown("TfrmLogin", "lblVersaoMob", "hint"), "Build: " + VersaoArquivo());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Config.json"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "ConfigSQL.json"));
}

TEST_F(LoginTest, UsersPasswordsCompanyAndAccessOption) {
  Configura(Base::Atualizada);
  sm_->Conectar();
  sm_->Conexao().execute("INSERT INTO GUSUARIOS (IDUSU, NOME, SENHA, CODEMPRESA, SUPERUSUARIO) "
                         "VALUES (9, 'OUTRA', '202CB962AC59075B964B07152D234B70', 2, 'T')");
  struct Case {
    const char* login;
    const char* senha;
    const char* titulo;  // empty: the desktop opens
    int64_t id;
  };
  for (const auto& c : std::vector<Case>{{"ADMIN", "123", "", 1},
                                         {"admin", "123", "", 1},           // the name is compared upper-cased
                                         {"VENDAS", "SENHA", "", 2},        // the profile grants the access
                                         {"vendas", "senha", "", 2},        // the password too
                                         {"ADMIN", "124", "Dados Incorretos", 0},
                                         {"O'Brien", "1", "Dados Incorretos", 0},  // quoted, no error
                                         {"OUTRA", "123", "Dados Incorretos", 0},  // another company
                                         {"CONSULTA", "ação", "Permissão", 3},     // found, not granted
                                         {"", "123", "Campos Inválidos", 0},
                                         {"ADMIN", "", "Campos Inválidos", 0}}) {
    auto d = NovaSessao();
    Entra(*d, c.login, c.senha);
    SCOPED_TRACE(std::string(c.login) + "/" + c.senha);
    EXPECT_EQ(UltimoDialogo(*d, "title"), c.titulo);
    EXPECT_EQ(d->OnPage("TPrincDesktop"), std::string(c.titulo).empty());
    EXPECT_EQ(d->Module<TUniMainModule>().IDUsuarioLogado, c.id);
  }
  auto d = NovaSessao();
  Entra(*d, "ADMIN", "999");
  EXPECT_EQ(UltimoDialogo(*d), "Usuário ou senha inválido, verifique!");
  Entra(*d, "CONSULTA", "ação");
  EXPECT_EQ(UltimoDialogo(*d), "Usuário sem permissão p/ acessar o sistema.");
  Entra(*d, "", "");
  EXPECT_EQ(UltimoDialogo(*d), "\"Campos inválidos ou não preenchidos\"");
}

TEST_F(LoginTest, TwoSessionsKeepTheirOwnUsers) {
  Configura(Base::Atualizada);
  auto a = NovaSessao();
  auto b = NovaSessao();
  Entra(*a, "ADMIN", "123");
  Entra(*b, "VENDAS", "senha");
  EXPECT_EQ(a->Module<TUniMainModule>().IDUsuarioLogado, 1);
  EXPECT_EQ(b->Module<TUniMainModule>().IDUsuarioLogado, 2);
}

TEST_F(LoginTest, NotConnectedWithoutSettingsWarns) {
  Configura(Base::Nenhuma);
  auto d = NovaSessao();
  Entra(*d, "ADMIN", "123");
  EXPECT_EQ(UltimoDialogo(*d, "title"), "Conexão");
  EXPECT_EQ(UltimoDialogo(*d), "Banco de dados não conectado/configurado, verifique.");
  EXPECT_EQ(d->Dialogs().back()["type"], "warning");
}

TEST_F(LoginTest, OnePressConnectsChecksAndLogsIn) {
  Configura(Base::Atualizada);
  ASSERT_FALSE(sm_->Conexao().connected());
  auto d = NovaSessao();
  Entra(*d, "ADMIN", "123");
  EXPECT_TRUE(d->Dialogs().empty());
  EXPECT_TRUE(d->OnPage("TPrincDesktop"));
  EXPECT_FALSE(d->OnPage("TfrmLogin"));
}

TEST_F(LoginTest, UnreachableDatabaseSaysSo) {
  Configura(Base::Atualizada);
  sm_->ComConfig([&](qv::db::MemTable& t) { t.set(0, "CAMINHOBASE", (dir_ / "sumiu.fdb").string()); });
  sm_->SalvaConfig();
  auto d = NovaSessao();
  Entra(*d, "ADMIN", "123");
  EXPECT_EQ(UltimoDialogo(*d), "Falha ao conectar, verifique seus parâmetros de configuração do banco de dados.");
  EXPECT_FALSE(d->OnPage("TPrincDesktop"));
}

TEST_F(LoginTest, EnterKeys) {
  Configura(Base::Atualizada);
  auto d = NovaSessao();
  d->Type("TfrmLogin", "edtLogin", "ADMIN");
  d->PressEnter("TfrmLogin", "edtLogin");  // password empty: nothing happens
  EXPECT_TRUE(d->Dialogs().empty());
  d->PressEnter("TfrmLogin", "edtSenha");
  EXPECT_EQ(UltimoDialogo(*d, "title"), "Campos Inválidos");
  d->Type("TfrmLogin", "edtSenha", "123");
  d->PressEnter("TfrmLogin", "edtLogin");
  EXPECT_TRUE(d->OnPage("TPrincDesktop"));
}

TEST_F(LoginTest, FreshDatabaseIsSetUpThenUpgradedThenEntered) {
  Configura(Base::SemObjetos);
  auto d = NovaSessao();
  Entra(*d, "ADMIN", "123");
  EXPECT_EQ(UltimoDialogo(*d), "1º Configuração não efetuada, deseja configurar agora?");
  EXPECT_EQ(d->Dialogs().back()["type"], "warning");
  EXPECT_EQ(d->Dialogs().back()["tag"], TAtualizaBD::kTagPrimeiraConfig);
  d->ClearCommands();
  d->AnswerDialog(true);
  EXPECT_EQ(UltimoDialogo(*d), "Parabéns sua configuração foi efetuada!");
  EXPECT_EQ(d->Get<TfrmLogin>().UniAlert.Tag, 0);  // the success dialog only closes
  d->ClearCommands();
  d->AnswerDialog(true);
  EXPECT_TRUE(d->Dialogs().empty());

  Entra(*d, "ADMIN", "123");
  EXPECT_EQ(UltimoDialogo(*d), "Seu banco de dados está desatualizado, deseja atualizá-lo?");
  d->ClearCommands();
  d->AnswerDialog(true);
  EXPECT_EQ(UltimoDialogo(*d, "title"), "Tudo certo!");
  EXPECT_EQ(UltimoDialogo(*d), "Banco de Dados atualizado com sucesso!");
  EXPECT_TRUE(verificaObjetos(sm_->Conexao()).empty());

  Entra(*d, "ADMIN", "123");
  EXPECT_TRUE(d->OnPage("TPrincDesktop"));
}

TEST_F(LoginTest, NewerDatabaseIsNotTouched) {
  Configura(Base::Atualizada);
  sm_->Conectar();
  sm_->Conexao().execute("UPDATE GDIVERSOS SET VERSAO_MOBILE = 240101");
  auto d = NovaSessao();
  Entra(*d, "ADMIN", "123");
  EXPECT_EQ(d->Dialogs().back()["tag"], TAtualizaBD::kTagNada);
  EXPECT_EQ(d->Dialogs().back()["type"], "warning");
  d->AnswerDialog(true);
  EXPECT_FALSE(d->OnPage("TPrincDesktop"));
  EXPECT_EQ(sm_->Conexao().query("SELECT VERSAO_MOBILE FROM GDIVERSOS")[0][0].asInt(), 240101);
}

TEST_F(LoginTest, ConfigurationOpensOnlyForABrowserOnTheServer) {
  struct Caso {
    const char* quem;
    qv::ui::ClientInfo cliente;
    bool abre;
  };
  constexpr const char* kNavegador = "Mozilla/5.0 (X11)";
  qv::ui::ClientInfo porProxy{"127.0.0.1", kNavegador, "/", "localhost:8080"};
  porProxy.forwarded = true;
  porProxy.forwardedFor = "127.0.0.1";
  for (Base base : {Base::Atualizada, Base::Nenhuma}) {  // also while no database connection works
    Configura(base);
    for (const auto& c : std::vector<Caso>{{"remote", {"192.0.2.10", kNavegador, "/", "192.0.2.1:8080"}, false},
                                           {"through a proxy", porProxy, false},
                                           {"loopback", {"127.0.0.1", kNavegador, "/", "localhost:8080"}, true},
                                           {"loopback by number", {"127.0.0.1", kNavegador, "/", "127.0.0.1"}, true},
                                           {"IPv6 loopback", {"::1", kNavegador, "/", "[::1]:8080"}, true},
                                           // a page of another site whose name now points here
                                           {"rebound name", {"127.0.0.1", kNavegador, "/", "rebind.attacker.example"}, false}}) {
      SCOPED_TRACE(c.quem);
      qv::ui::TestDriver d(sm_->Aplicacao(), c.cliente);
      d.Start();
      d.Click("TfrmLogin", "UniLabel1");
      EXPECT_EQ(d.OnPage("TfrmConfig"), c.abre);
      EXPECT_EQ(UltimoDialogo(d), c.abre ? "" : "Usuário sem permissão p/ este recurso.");
    }
  }
}

TEST_F(LoginTest, LoginGivesTheSessionANewId) {
  Configura(Base::Atualizada);
  auto d = NovaSessao();
  const std::string antes = d->GetSession().Id();
  Entra(*d, "ADMIN", "124");
  EXPECT_EQ(d->GetSession().Id(), antes);  // nobody came in
  Entra(*d, "CONSULTA", "ação");          // found, without the access option: still another user
  const std::string consulta = d->GetSession().Id();
  EXPECT_NE(consulta, antes);
  EXPECT_FALSE(d->GetSession().SignedIn());
  Entra(*d, "ADMIN", "123");
  EXPECT_TRUE(d->OnPage("TPrincDesktop"));
  EXPECT_TRUE(d->GetSession().SignedIn());
  EXPECT_NE(d->GetSession().Id(), consulta);
  for (const auto& velho : {antes, consulta}) EXPECT_EQ(sm_->Aplicacao().FindSession(velho), nullptr);
}

TEST_F(LoginTest, FailuresFromOneAddressSlowItsNextAttemptsDown) {
  Configura(Base::Atualizada);
  auto agora = qv::ui::Application::Clock::now();
  sm_->Aplicacao().SetClock([&] { return agora; });
  auto d = NovaSessao("192.0.2.20");
  for (int i = 0; i < 5; ++i) {
    Entra(*d, "ADMIN", "errada");
    EXPECT_EQ(UltimoDialogo(*d, "title"), "Dados Incorretos") << i;
  }
  // The sixth waits a second, the next ones twice as long each, up to four; nothing is
  // checked meanwhile and no dialog shows.
  for (int espera : {1000, 2000, 4000, 4000}) {
    SCOPED_TRACE(espera);
    EsperaEDepoisConfere(*d, *NovaSessao("192.0.2.21"), espera, agora);  // another address is not held up
  }
  Entra(*d, "ADMIN", "123");
  EXPECT_EQ(PausaPedida(*d), 4000);
  agora += std::chrono::seconds(4);
  Entra(*d, "ADMIN", "123");
  EXPECT_TRUE(d->OnPage("TPrincDesktop"));
  auto denovo = NovaSessao("192.0.2.20");  // a success clears the address
  Entra(*denovo, "ADMIN", "errada");
  EXPECT_EQ(UltimoDialogo(*denovo, "title"), "Dados Incorretos");
}

// An IPv6 client counts by its /64 network, and an address counts the same however it is written:
// failures from many addresses of one network, or from one address written two ways, slow that
// network or address down, and no other.
TEST_F(LoginTest, FailuresCountByTheNetworkOfAnIPv6Client) {
  Configura(Base::Atualizada);
  Relogio();
  struct Caso {
    std::string falhas;    // the failures come from this, numbered 1 to 5 when it ends in "::"
    std::string mesmo;     // counts as the same client
    std::string outro;     // another client
  };
  for (const auto& c : std::vector<Caso>{{"2001:db8:0:1::", "2001:0DB8:0000:0001:ffff:ffff:ffff:ffff", "2001:db8:0:2::1"},
                                         {"::ffff:192.0.2.40", "192.0.2.40", "192.0.2.41"}}) {
    SCOPED_TRACE(c.falhas);
    for (int i = 1; i <= 5; ++i) {
      auto d = NovaSessao(c.falhas.ends_with("::") ? c.falhas + std::to_string(i) : c.falhas);
      Entra(*d, "VENDAS", "errada");
      ASSERT_EQ(UltimoDialogo(*d, "title"), "Dados Incorretos") << i;
    }
    auto mesmo = NovaSessao(c.mesmo);
    Entra(*mesmo, "CONSULTA", "errada");
    EXPECT_EQ(PausaPedida(*mesmo), 1000);
    auto outro = NovaSessao(c.outro);
    Entra(*outro, "CONSULTA", "errada");
    EXPECT_EQ(PausaPedida(*outro), 0);
  }
}

TEST_F(LoginTest, FailuresOnOneAccountSlowItsAttemptsFromAnyAddressDown) {
  Configura(Base::Atualizada);
  auto agora = qv::ui::Application::Clock::now();
  sm_->Aplicacao().SetClock([&] { return agora; });
  int endereco = 0;
  const auto deOutroEndereco = [&] { return NovaSessao("198.51.100." + std::to_string(++endereco)); };
  for (int i = 0; i < 10; ++i) {
    auto d = deOutroEndereco();
    Entra(*d, "ADMIN", "errada");
    EXPECT_EQ(UltimoDialogo(*d, "title"), "Dados Incorretos") << i;
  }
  // Each address is new, yet the account waits: a second, twice as long after each further
  // failure, up to thirty; nothing is checked meanwhile.
  for (int espera : {1000, 2000, 4000, 8000, 16000, 30000, 30000}) {
    SCOPED_TRACE(espera);
    auto d = deOutroEndereco();
    EsperaEDepoisConfere(*d, *deOutroEndereco(), espera, agora);  // another account is not held up
  }
  // The owner is answered once the pause is over, and his success clears the account.
  auto dono = deOutroEndereco();
  Entra(*dono, "admin", "123");
  EXPECT_EQ(PausaPedida(*dono), 30000);
  agora += std::chrono::seconds(30);
  Entra(*dono, "admin", "123");
  EXPECT_TRUE(dono->OnPage("TPrincDesktop"));
  auto depois = deOutroEndereco();
  Entra(*depois, "ADMIN", "errada");
  EXPECT_EQ(UltimoDialogo(*depois, "title"), "Dados Incorretos");
}

TEST_F(LoginTest, ABrowserThatSignedInBeforeIsNotSlowedByOtherBrowsersFailures) {
  Configura(Base::Atualizada);
  auto& agora = Relogio();
  auto antes = NovaSessao("203.0.113.7");
  Entra(*antes, "ADMIN", "123");
  ASSERT_TRUE(antes->OnPage("TPrincDesktop"));
  const std::string doDono = antes->CookieHeader();
  ASSERT_NE(doDono.find("QVNAVEGADOR="), std::string::npos);
  auto vendas = NovaSessao("203.0.113.8");
  Entra(*vendas, "VENDAS", "senha");
  const std::string deOutraConta = vendas->CookieHeader();

  PausaAConta("ADMIN");
  struct Caso {
    const char* quem;
    std::string cookies;
    long long pausa;
  };
  for (const auto& c : std::vector<Caso>{{"a new browser", "", 1000},
                                         {"a forged token", "QVNAVEGADOR=" + std::string(32, 'a'), 1000},
                                         {"a browser known on another account", deOutraConta, 1000},
                                         {"the owner's browser, from any address", doDono, 0}}) {
    SCOPED_TRACE(c.quem);
    auto d = DeOutroEndereco(c.cookies);
    Entra(*d, "admin", "123");
    EXPECT_EQ(PausaPedida(*d), c.pausa);
    EXPECT_EQ(d->OnPage("TPrincDesktop"), c.pausa == 0);
  }

  // The owner's browser keeps a count of its own: its failures slow it, and nobody else.
  agora += std::chrono::minutes(16);  // the others' failures are forgotten
  auto dono = DeOutroEndereco(doDono);
  for (int i = 0; i < 10; ++i) {
    Entra(*dono, "ADMIN", "errada");
    ASSERT_EQ(UltimoDialogo(*dono, "title"), "Dados Incorretos") << i;
  }
  Entra(*dono, "ADMIN", "123");
  EXPECT_EQ(PausaPedida(*dono), 1000);
  auto outro = DeOutroEndereco();
  Entra(*outro, "ADMIN", "123");
  EXPECT_TRUE(outro->OnPage("TPrincDesktop"));

  // A browser that signs in to several accounts keeps its standing on each.
  auto ambas = DeOutroEndereco(deOutraConta);
  Entra(*ambas, "ADMIN", "123");
  ASSERT_TRUE(ambas->OnPage("TPrincDesktop"));
  PausaAConta("ADMIN");
  PausaAConta("VENDAS");
  for (const auto& [conta, senha] : {std::pair{"ADMIN", "123"}, std::pair{"VENDAS", "senha"}}) {
    SCOPED_TRACE(conta);
    auto d = DeOutroEndereco(CookieNavegador(*ambas));
    Entra(*d, conta, senha);
    EXPECT_TRUE(d->OnPage("TPrincDesktop"));
  }
}

// A token belongs to the account it was given for, and a sign-in never hands back the one the
// browser brought: a user who plants his own token in the owner's browser gains no standing on
// the owner's account, even with the owner's very password on his own.
TEST_F(LoginTest, APlantedTokenNeverFollowsTheOwnerIn) {
  Configura(Base::Atualizada);
  Relogio();
  sm_->Conectar();
  sm_->Conexao().execute("INSERT INTO GUSUARIOS (IDUSU, NOME, SENHA, CODEMPRESA, SUPERUSUARIO) "
                         "SELECT 9, 'INTRUSO', SENHA, 1, 'T' FROM GUSUARIOS WHERE NOME = 'ADMIN'");
  const std::string plantado = TokenDeUmaEntrada("203.0.113.8", "INTRUSO", "123");
  const std::string doDono = TokenDeUmaEntrada("203.0.113.7", "ADMIN", "123", plantado);
  EXPECT_NE(doDono, plantado);
  // Every sign-in hands out a new token, also to the browser the last one was given to.
  EXPECT_NE(TokenDeUmaEntrada("203.0.113.7", "ADMIN", "123", doDono), doDono);

  PausaAConta("ADMIN");
  struct Caso {
    const char* quem;
    std::string cookies;
    const char* senha;
    long long pausa;
  };
  for (const auto& c : std::vector<Caso>{{"the intruder, with the token he planted", plantado, "errada", 1000},
                                         {"the owner", doDono, "123", 0}}) {
    SCOPED_TRACE(c.quem);
    auto d = DeOutroEndereco(c.cookies);
    Entra(*d, "ADMIN", c.senha);
    EXPECT_EQ(PausaPedida(*d), c.pausa);
  }
}

// A token holds across a restart of the server, as given and within its days: the key it is signed
// with is kept in the data folder, private to the server's user.
TEST_F(LoginTest, ATokenHoldsAcrossARestartAsGivenWithinItsDays) {
  Configura(Base::Atualizada);
  Relogio();  // the token's days count from the test's clock
  const std::string doDono = TokenDeUmaEntrada("203.0.113.7", "ADMIN", "123");
  Reinicia();
  const auto modo = std::filesystem::status(dir_ / TokensNavegador::kArquivoChave).permissions();
  EXPECT_EQ(modo, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The token is "<account>.<password>.<given at>.<id>.<signature>": one part changed, it is no token.
  const auto trocaParte = [&](int parte, const std::string& por) {
    std::string cookie = doDono;
    std::size_t inicio = cookie.find('=') + 1;
    for (int i = 0; i < parte; ++i) inicio = cookie.find('.', inicio) + 1;
    return cookie.replace(inicio, cookie.find('.', inicio) - inicio, por);
  };
  const auto umaHoraDepois = std::chrono::duration_cast<std::chrono::seconds>(
      (std::chrono::system_clock::now() + std::chrono::hours(1)).time_since_epoch());
  auto& agora = Relogio();
  PausaAConta("ADMIN");
  struct Caso {
    const char* qual;
    std::string cookies;
    long long pausa;
  };
  for (const auto& c : std::vector<Caso>{{"as given", doDono, 0},
                                         {"given later than it was", trocaParte(2, std::to_string(umaHoraDepois.count())), 1000},
                                         {"with another id", trocaParte(3, "0123456789abcdef"), 1000},
                                         {"with another signature", trocaParte(4, std::string(22, 'A')), 1000}}) {
    SCOPED_TRACE(c.qual);
    auto d = DeOutroEndereco(c.cookies);
    Entra(*d, "ADMIN", "123");
    EXPECT_EQ(PausaPedida(*d), c.pausa);
  }

  using std::chrono::hours, std::chrono::minutes;
  for (const auto& [depois, pausa] : {std::pair{minutes(hours(24 * 89)), 0LL}, std::pair{minutes(hours(24) + minutes(1)), 1000LL}}) {
    SCOPED_TRACE(depois.count());
    agora += depois;
    PausaAConta("ADMIN");
    auto d = DeOutroEndereco(doDono);
    Entra(*d, "ADMIN", "123");
    EXPECT_EQ(PausaPedida(*d), pausa);
  }
}

// A token ends when the account's password changes in the ERP: one stolen before is worth nothing.
TEST_F(LoginTest, ATokenEndsWhenTheAccountsPasswordChanges) {
  Configura(Base::Atualizada);
  auto& agora = Relogio();
  const std::string roubado = TokenDeUmaEntrada("203.0.113.7", "ADMIN", "123");
  sm_->Conexao().execute("UPDATE GUSUARIOS SET SENHA = :SENHA WHERE IDUSU = 1", {{"SENHA", qv::text::PasswordHash("nova")}});

  PausaAConta("ADMIN");
  auto ladrao = DeOutroEndereco(roubado);
  Entra(*ladrao, "ADMIN", "errada");
  EXPECT_EQ(PausaPedida(*ladrao), 1000);
  EXPECT_TRUE(ladrao->Dialogs().empty());
  // The owner, under his new password, gets a token that holds again.
  agora += std::chrono::seconds(1);
  auto dono = DeOutroEndereco(roubado);
  Entra(*dono, "ADMIN", "nova");
  agora += std::chrono::seconds(2);
  Entra(*dono, "ADMIN", "nova");
  ASSERT_TRUE(dono->OnPage("TPrincDesktop"));
  PausaAConta("ADMIN");
  auto depois = DeOutroEndereco(CookieNavegador(*dono));
  Entra(*depois, "ADMIN", "nova");
  EXPECT_EQ(PausaPedida(*depois), 0);
}

TEST_F(LoginTest, AnAccountsPauseLetsTheAddressesWaitingOnItThroughInTurn) {
  Configura(Base::Atualizada);
  auto& agora = Relogio();
  PausaAConta("ADMIN");
  auto guessing = DeOutroEndereco();
  auto dono = DeOutroEndereco();
  Entra(*guessing, "ADMIN", "errada");
  Entra(*dono, "ADMIN", "123");
  EXPECT_EQ(PausaPedida(*guessing), 1000);
  EXPECT_EQ(PausaPedida(*dono), 1000);
  agora += std::chrono::seconds(1);
  // The first to wait has the first turn, however fast the second comes back.
  Entra(*dono, "ADMIN", "123");
  EXPECT_EQ(PausaPedida(*dono), 2000);
  Entra(*guessing, "ADMIN", "errada");
  EXPECT_EQ(UltimoDialogo(*guessing, "title"), "Dados Incorretos");
  Entra(*guessing, "ADMIN", "errada");
  EXPECT_EQ(PausaPedida(*guessing), 2000);
  agora += std::chrono::seconds(2);
  // Then the owner's turn, although the guesser is back first at the pause's end.
  Entra(*guessing, "ADMIN", "errada");
  EXPECT_GT(PausaPedida(*guessing), 0);
  Entra(*dono, "ADMIN", "123");
  EXPECT_TRUE(dono->OnPage("TPrincDesktop"));

  // An address that lets its turn go by loses it to the next.
  PausaAConta("VENDAS");
  auto ausente = DeOutroEndereco();
  auto seguinte = DeOutroEndereco();
  Entra(*ausente, "VENDAS", "errada");
  Entra(*seguinte, "VENDAS", "senha");
  agora += std::chrono::seconds(1);
  Entra(*seguinte, "VENDAS", "senha");
  EXPECT_EQ(PausaPedida(*seguinte), 2000);
  agora += std::chrono::seconds(2);
  Entra(*seguinte, "VENDAS", "senha");
  EXPECT_TRUE(seguinte->OnPage("TPrincDesktop"));
}

TEST_F(LoginTest, TheNameIsCountedAsTheDatabaseJudgesIt) {
  Configura(Base::Atualizada);
  Relogio();
  // Trailing blanks and case make no other account: ten failures on these pause ADMIN.
  const std::vector<std::string> nomes{"ADMIN ", "admin  ", "Admin" + std::string(35, ' '), "ADMIN" + std::string(36, ' ')};
  for (int i = 0; i < 10; ++i) {
    auto d = DeOutroEndereco();
    Entra(*d, nomes[i % nomes.size()], "errada");
    EXPECT_EQ(UltimoDialogo(*d, "title"), "Dados Incorretos") << i;
  }
  auto d = DeOutroEndereco();
  Entra(*d, "ADMIN", "errada");
  EXPECT_EQ(PausaPedida(*d), 1000);

  // A name longer than the database's names is refused as any wrong name, and counted.
  auto longo = NovaSessao("192.0.2.30");
  for (int vez = 0; vez < 5; ++vez) {
    Entra(*longo, std::string(41, 'X') + std::to_string(vez), "123");
    EXPECT_EQ(UltimoDialogo(*longo), "Usuário ou senha inválido, verifique!") << vez;
  }
  Entra(*longo, "VENDAS", "senha");
  EXPECT_EQ(PausaPedida(*longo), 1000);

  // So is a name the database's code page cannot hold.
  auto foraDaPagina = NovaSessao("192.0.2.32");
  for (const char* nome : {"ADMIN😀", "中文", "ADMĀN", "ADMIN😀", "中文"}) {
    Entra(*foraDaPagina, nome, "123");
    EXPECT_EQ(UltimoDialogo(*foraDaPagina), "Usuário ou senha inválido, verifique!") << nome;
  }
  Entra(*foraDaPagina, "VENDAS", "senha");
  EXPECT_EQ(PausaPedida(*foraDaPagina), 1000);

  // Blanks past the name's length are still only blanks.
  auto dono = NovaSessao("192.0.2.31");
  Entra(*dono, "vendas" + std::string(40, ' '), "senha");
  EXPECT_TRUE(dono->OnPage("TPrincDesktop"));
}

// A page that sends megabytes as the name and the password keeps only what the login's edits take.
TEST_F(LoginTest, ThePageKeepsNoMoreThanTheEditsTake) {
  auto d = NovaSessao();
  const std::string mega(1024 * 1024, 'x');
  d->Type("TfrmLogin", "edtLogin", mega);
  d->Type("TfrmLogin", "edtSenha", mega);
  d->Send(nlohmann::json::object());
  const auto& login = d->Get<TfrmLogin>();
  EXPECT_EQ(login.edtLogin.Text().size(), 40u);
  EXPECT_EQ(login.edtSenha.Text().size(), 128u);
}
