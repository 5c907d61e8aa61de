// The binding of a seller's cloud account against the cloud stand-in, and the tutorial popup.
#include <thread>

#include "sellers/TutorialPlayer.h"
#include "server/ConfigNuvem.h"
#include "tests/sellers/VendedoresFixture.h"
#include "tests/support/JoinedThread.h"

namespace qv::testes {
namespace {

using namespace std::chrono_literals;

// Every test here has four cloud accounts, vend1 to vend4 with passwords senha1 to senha4 and uids
// uid-v1 to uid-v4. Seller 1 is bound to vend1 with a stored password that differs from the
// account's. Seller 2 has only an e-mail, with different letter case. SUP01 is not bound.
class VinculoTest : public VendedoresTest {
 protected:
  void SetUp() override {
    VendedoresTest::SetUp();
    for (int n = 1; n <= 4; ++n) {
      cloudstub::StubAccount conta;
      conta.email = "vend" + std::to_string(n) + "@teste.local";
      conta.password = "senha" + std::to_string(n);
      conta.localId = "uid-v" + std::to_string(n);
      stub_.addAccount(conta);
    }
    Vendedor("1", "ATIVO, EMAIL, EMAILSENHA, USER_UID", "'T', 'vend1@teste.local', 'senha-guardada', 'uid-v1'");
    Vendedor("2", "ATIVO, EMAIL", "'T', 'Vend2@Teste.local'");
    Vendedor("SUP01", "ATIVO", "'T'");
  }
  // The sellers form of a new session with `codven` selected.
  std::unique_ptr<qv::ui::TestDriver> AbreEm(const std::string& codven) {
    auto d = Abre();
    const auto itens = V(*d).ListVendedor.Items();
    // The loop does not stop at the match, but codes are unique, so it chooses exactly one row.
    for (int i = 0; i < static_cast<int>(itens.size()); ++i)
      if (itens[i].starts_with("|" + codven + "|")) Escolhe(*d, i);
    EXPECT_EQ(V(*d).Atual()->codven, codven);
    return d;
  }
  // Typing alone sends nothing. Leaving the password field is what starts the sign-in.
  static void Vincula(qv::ui::TestDriver& d, const std::string& email, const std::string& senha) {
    d.Type(F, "edtEmail", email);
    d.Type(F, "edtEmailSenha", senha);
    d.Fire(F, "edtEmailSenha", "exit");
  }
  static std::string Rotulo(qv::ui::TestDriver& d) { return d.Shown(F, "UniLabel9", "caption").get<std::string>(); }
  // Joins the three columns with "/", with "<null>" for NULL. So "//<null>" means empty e-mail and
  // password with a NULL uid.
  std::string Vinculo(const std::string& codven) {
    return Coluna(codven, "EMAIL") + "/" + Coluna(codven, "EMAILSENHA") + "/" + Coluna(codven, "USER_UID");
  }
};

struct CasoVinculo {
  const char* nome;
  const char* vendedor;
  const char* email;
  const char* senha;
  const char* rotulo;
  const char* vinculo;  // EMAIL/EMAILSENHA/USER_UID after
  const char* mensagem; // message box, or ""
};

TEST_F(VinculoTest, VinculoPelaRespostaDoServico) {
  // Inactive seller 9 holds uid-v4, so vend4's account belongs to another seller even though its
  // e-mail is stored nowhere.
  Vendedor("9", "ATIVO, USER_UID, EMAIL", "'F', 'uid-v4', 'antigo@teste.local'");
  const std::vector<CasoVinculo> casos = {
      {"e-mail de outro vendedor em outra caixa", "SUP01", "VEND2@teste.LOCAL", "senha2", "Autenticação inválida.", "<null>/<null>/<null>",
       "E-mail já cadastrado, favor tentar novamente."},
      {"o próprio e-mail, o mesmo uid, outra senha", "1", "vend1@teste.local", "senha1",
       "Usuário autenticado com sucesso!", "vend1@teste.local/senha-guardada/uid-v1", ""},
      {"a conta de serviço", "SUP01", kEmailServico, kSenhaServico, "Autenticação inválida.", "<null>/<null>/<null>", ""},
      {"um uid que outro vendedor tem", "SUP01", "vend4@teste.local", "senha4", "Autenticação inválida.",
       "<null>/<null>/<null>", "E-mail já cadastrado, favor tentar novamente."},
      {"senha errada", "SUP01", "vend3@teste.local", "errada", "Autenticação inválida.", "<null>/<null>/<null>", ""},
      {"conta nova", "SUP01", " vend3@teste.local ", "senha3", "Usuário autenticado com sucesso!",
       "vend3@teste.local/senha3/uid-v3", ""},
  };
  // Each case opens a new session, so the label and messages start fresh. The e-mail of another
  // seller is matched without regard to case. A successful sign-in on seller 1's own uid keeps its
  // stored password. Surrounding spaces are trimmed before storing.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    auto d = AbreEm(c.vendedor);
    Vincula(*d, c.email, c.senha);
    EXPECT_EQ(Rotulo(*d), c.rotulo);
    EXPECT_EQ(Vinculo(c.vendedor), c.vinculo);
    const auto mensagens = d->Messages();
    EXPECT_EQ(mensagens.empty() ? "" : mensagens.back()["text"].get<std::string>(), c.mensagem);
  }
}

TEST_F(VinculoTest, SucessoMostraOUsuarioSemSenhaNemToken) {
  auto d = AbreEm("SUP01");
  // Gathers the form as first sent and every later response, so the text can be searched for
  // passwords at the end.
  std::string tudo = d->Commands("showForm").back().dump();
  Vincula(*d, "vend3@teste.local", "senha3");
  tudo += d->LastResponse().dump();
  EXPECT_EQ(d->Shown(F, "UniLabel9", "fontColor"), "#008000");
  EXPECT_EQ(d->Shown(F, "UniLabel9", "icon"), "fas fa-check-circle");
  EXPECT_EQ(d->Shown(F, "UniLabel9", "bold"), true);
  const auto linhas = V(*d).memUser.Lines();
  ASSERT_FALSE(linhas.empty());
  EXPECT_EQ(linhas[0], "UID: uid-v3");
  // No line of the memo may show a refresh token.
  for (const auto& l : linhas) EXPECT_EQ(l.find("Refresh token"), std::string::npos) << l;
  Escolhe(*d, 0);  // another seller: the memo is cleared
  tudo += d->LastResponse().dump();
  // Every seller is visited, including seller 1, so that its stored password would appear in the
  // gathered text if it were ever sent.
  for (int i = 0; i < V(*d).ListVendedor.Count(); ++i) {
    Escolhe(*d, i);
    tudo += d->LastResponse().dump();
  }
  EXPECT_TRUE(V(*d).memUser.Text().empty());
  EXPECT_EQ(tudo.find("senha-guardada"), std::string::npos);  // the stored password never leaves the server
  EXPECT_EQ(tudo.find("senha3"), std::string::npos);
}

// The password field's "********" stands for a stored password: only a bound account shows it.
TEST_F(VinculoTest, SenhaMascaradaSoComContaVinculada) {
  // Dumps the placeholder as JSON, so the comparison also works when no text placeholder is sent.
  const auto marca = [](qv::ui::TestDriver& d) { return d.Shown(F, "edtEmailSenha", "placeholder").dump(); };
  auto d = AbreEm("1");
  EXPECT_EQ(marca(*d), "\"********\"");
  // Seller 2 (e-mail only) and SUP01 (nothing) show no mask. d is reassigned in the loop and ends
  // on SUP01, where the binding and unbinding below happen.
  for (const char* semConta : {"2", "SUP01"}) {
    d = AbreEm(semConta);
    EXPECT_NE(marca(*d), "\"********\"") << semConta;
  }
  Vincula(*d, "vend3@teste.local", "senha3");
  EXPECT_EQ(marca(*d), "\"********\"");
  Vincula(*d, "", "");  // unbound again
  ASSERT_EQ(Vinculo("SUP01"), "//<null>");
  EXPECT_NE(marca(*d), "\"********\"");
}

TEST(VinculoTexto, LinhasDoUsuarioComDoisProvedores) {
  cloud::Account conta;
  conta.localId = "uid-x";
  conta.email = "x@teste.local";
  conta.emailVerified = false;
  conta.disabled = false;
  // The provider fields run in this order: provider id, federated id, raw id, e-mail and display
  // name. Empty fields get no line, so the second provider yields only three lines. The numbers in
  // brackets start at 1.
  conta.providers = {{"password", "x@teste.local", "x@teste.local", "x@teste.local", "", "", ""},
                     {"google.com", "", "123", "", "X", "", ""}};
  EXPECT_EQ(sellers::LinhasUsuario(conta),
            (std::vector<std::string>{"UID: uid-x", "  User is not disabled", "EMail: x@teste.local",
                                      "  EMail is not verified", "2 Providers:", "  [1] Provider Id: password",
                                      "  [1] Federated Id: x@teste.local", "  [1] Raw Id: x@teste.local",
                                      "  [1] Email: x@teste.local", "  [2] Provider Id: google.com",
                                      "  [2] Raw Id: 123", "  [2] Display Name: X"}));
}

// An unknown e-mail writes the service's error code in the memo, and its dialog, tagged 1, offers
// the tutorial.
TEST_F(VinculoTest, ErrosDoServicoNoMemoENosDialogos) {
  auto d = AbreEm("SUP01");
  Vincula(*d, "desconhecido@teste.local", "qualquer");
  EXPECT_EQ(Rotulo(*d), "Autenticação inválida.");
  EXPECT_EQ(V(*d).memUser.Lines(), std::vector<std::string>{"Autenticação failed: EMAIL_NOT_FOUND"});
  auto dialogo = d->Dialogs().back();
  EXPECT_EQ(dialogo["text"], "E-mail não encontrado.");
  EXPECT_EQ(dialogo["tag"], 1);
  EXPECT_EQ(dialogo["confirmText"], "Visualizar Tutorial");
  // Confirming does not open the tutorial at once; it starts a 500 ms timer. The first tick opens
  // the video page and turns the timer off.
  d->AnswerDialog(true);
  EXPECT_EQ(d->Shown(F, "TutorialTimer", "enabled"), true);
  EXPECT_EQ(d->Shown(F, "TutorialTimer", "interval"), 500);
  d->Tick(F, "TutorialTimer");
  ASSERT_TRUE(d->OnPage("TfrmTutorial"));
  EXPECT_NE(d->Shown("TfrmTutorial", "UniHTMLFrame1", "html").get<std::string>().find(
                "<source src=\"tutorial/mobile/cadastre-se.webm\" type=\"video/webm\">"),
            std::string::npos);
  EXPECT_EQ(d->Shown(F, "TutorialTimer", "enabled"), false);
  d->Click("TfrmTutorial", "btnFechar");
  EXPECT_FALSE(d->OnPage("TfrmTutorial"));

  // A wrong password gets a plain dialog, tagged 0, with only OK. Answering it starts no timer,
  // and nothing is bound.
  Vincula(*d, "vend3@teste.local", "errada");
  dialogo = d->Dialogs().back();
  EXPECT_EQ(dialogo["text"], "Senha inválida, verifique.");
  EXPECT_EQ(dialogo["tag"], 0);
  EXPECT_EQ(dialogo["showConfirm"], true);  // a button to close it
  EXPECT_EQ(dialogo["confirmText"], "OK");
  EXPECT_EQ(dialogo["showCancel"], false);
  d->AnswerDialog(true);
  EXPECT_EQ(d->Shown(F, "TutorialTimer", "enabled"), false);
  EXPECT_EQ(Vinculo("SUP01"), "<null>/<null>/<null>");
}

// This second service has e-mail protection on, so a wrong password comes back as
// INVALID_LOGIN_CREDENTIALS. It is shown only in the label and the memo, with no dialog. The
// configuration is pointed at its address before the session opens.
TEST_F(VinculoTest, CredenciaisInvalidasSoNoRotulo) {
  cloudstub::StubOptions opcoes;
  opcoes.emailProtection = true;
  cloudstub::CloudStub protegido(opcoes);
  protegido.start();
  cloudstub::StubAccount conta;
  conta.email = "vend3@teste.local";
  conta.password = "senha3";
  protegido.addAccount(conta);
  auto nuvem = Nuvem();
  nuvem.useEmulator(protegido.address());
  server::DefineConfiguracaoNuvem(nuvem);
  auto d = AbreEm("SUP01");
  const size_t dialogos = d->Dialogs().size();
  Vincula(*d, "vend3@teste.local", "errada");
  EXPECT_EQ(Rotulo(*d), "Autenticação inválida.");
  EXPECT_EQ(V(*d).memUser.Lines(), std::vector<std::string>{"Autenticação failed: INVALID_LOGIN_CREDENTIALS"});
  EXPECT_EQ(d->Dialogs().size(), dialogos);
  protegido.stop();
}

TEST_F(VinculoTest, RespostaLentaVinculaETempoEsgotadoNao) {
  // With the configuration from Nuvem(), a 3 s reply is still waited for and bound.
  stub_.setSignInDelay("vend3@teste.local", 3s);
  auto d = AbreEm("SUP01");
  Vincula(*d, "vend3@teste.local", "senha3");
  EXPECT_EQ(Rotulo(*d), "Usuário autenticado com sucesso!");
  EXPECT_EQ(Coluna("SUP01", "USER_UID"), "uid-v3");

  // With a 1 s total limit, a 2 s reply is abandoned. The label reports failure and no uid is
  // stored.
  auto nuvem = Nuvem();
  nuvem.timeouts.total = 1s;
  server::DefineConfiguracaoNuvem(nuvem);
  stub_.setSignInDelay("vend2@teste.local", 2s);
  Sql("UPDATE TMOBILE SET EMAIL = NULL WHERE CODVEN = '2'");
  auto d2 = AbreEm("2");
  Vincula(*d2, "vend2@teste.local", "senha2");
  EXPECT_EQ(Rotulo(*d2), "Autenticação inválida.");
  EXPECT_EQ(Coluna("2", "USER_UID"), "<null>");
}

// Enter, then leaving the field (a dialog takes the focus, or another seller is clicked), is one
// action: the refusal shows once.
TEST_F(VinculoTest, EnterESaidaDoCampoSaoUmaTentativaSo) {
  // Enter, the exit that follows and choosing another seller all carry the same values, and
  // together they produce a single sign-in and a single refusal message.
  auto d = AbreEm("SUP01");
  d->Type(F, "edtEmail", "VEND2@teste.local");
  d->Type(F, "edtEmailSenha", "senha2");
  d->PressEnter(F, "edtEmailSenha");
  d->Fire(F, "edtEmailSenha", "exit");
  Escolhe(*d, 0);
  size_t recusas = 0;
  for (const auto& m : d->Messages()) recusas += m["text"] == "E-mail já cadastrado, favor tentar novamente." ? 1 : 0;
  EXPECT_EQ(recusas, 1u);
  // A failure told by a dialog, which gives the focus back: leaving again is no new attempt.
  Vincula(*d, "vend3@teste.local", "errada");
  const size_t dialogos = d->Dialogs().size();
  ASSERT_EQ(d->Dialogs().back()["text"], "Senha inválida, verifique.");
  // The dialog gave the focus back to the field. Leaving it again with unchanged values after that
  // failure opens no new dialog.
  d->Fire(F, "edtEmailSenha", "exit");
  EXPECT_EQ(d->Dialogs().size(), dialogos);
}

// After an attempt that ended without a binding (here a time-out), leaving the field again with
// the same values signs in again.
TEST_F(VinculoTest, MesmosValoresTentamDeNovoDepoisDeUmaFalha) {
  auto nuvem = Nuvem();
  nuvem.timeouts.total = 1s;
  server::DefineConfiguracaoNuvem(nuvem);
  stub_.setSignInDelay("vend3@teste.local", 2s);
  auto d = AbreEm("SUP01");
  // The 2 s delay exceeds the 1 s limit, so this attempt ends without a binding.
  Vincula(*d, "vend3@teste.local", "senha3");
  ASSERT_EQ(Rotulo(*d), "Autenticação inválida.");
  stub_.setSignInDelay("vend3@teste.local", 0ms);
  // The same values are sent again because the last attempt bound nothing. With the delay removed,
  // the sign-in succeeds.
  d->Fire(F, "edtEmailSenha", "exit");
  EXPECT_EQ(Rotulo(*d), "Usuário autenticado com sucesso!");
  EXPECT_EQ(Coluna("SUP01", "USER_UID"), "uid-v3");
}

TEST_F(VinculoTest, DuasSessoesComAtrasosCruzadosGuardamCadaUmSeuUid) {
  stub_.setSignInDelay("vend3@teste.local", 1500ms);
  stub_.setSignInDelay("vend4@teste.local", 200ms);
  Sql("UPDATE TMOBILE SET EMAIL = NULL WHERE CODVEN = '2'");
  auto a = AbreEm("SUP01");
  auto b = AbreEm("2");
  // The slow sign-in runs on its own thread. The 100 ms sleep puts it in flight first, and the 200
  // ms reply for vend4 comes back well before the 1500 ms one. Join waits for it before checking
  // that each uid went to the seller of the session that asked.
  qv::testsupport::JoinedThread lenta([&] { Vincula(*a, "vend3@teste.local", "senha3"); });
  std::this_thread::sleep_for(100ms);
  Vincula(*b, "vend4@teste.local", "senha4");
  lenta.Join();
  EXPECT_EQ(Coluna("SUP01", "USER_UID"), "uid-v3");
  EXPECT_EQ(Coluna("2", "USER_UID"), "uid-v4");
}

TEST_F(VinculoTest, DesvincularLimpaOVendedorVinculado) {
  auto d = AbreEm("1");
  EXPECT_EQ(Rotulo(*d), "Usuário autenticado com sucesso!");
  // The stored password is not sent back, so the field is empty even for a bound seller.
  EXPECT_EQ(d->Shown(F, "edtEmailSenha", "text"), "");
  // Empty e-mail and password unbind the seller: e-mail and password become empty strings and the
  // uid becomes NULL.
  Vincula(*d, "", "");
  EXPECT_EQ(Vinculo("1"), "//<null>");
  EXPECT_EQ(d->Messages().back()["text"], "E-mail e USER_UID Removido.");
  EXPECT_EQ(Rotulo(*d), "Autenticação inválida.");
  const size_t mensagens = d->Messages().size();
  Vincula(*d, "", "");  // nothing bound any more: nothing happens
  EXPECT_EQ(d->Messages().size(), mensagens);
  auto s = AbreEm("SUP01");
  // An e-mail of only spaces on an unbound seller shows no message and leaves all three columns
  // NULL.
  Vincula(*s, "  ", "");
  EXPECT_TRUE(s->Messages().empty());
  EXPECT_EQ(Vinculo("SUP01"), "<null>/<null>/<null>");
}

}  // namespace
}  // namespace qv::testes
