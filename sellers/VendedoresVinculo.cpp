// The binding of a seller's cloud account: the sign-in awaited in its handler, the binding label,
// the memo of the signed-in user, the unbinding and the tutorial.
#include "sellers/Vendedores.h"

#include <ctime>

#include "platform/text/Dates.h"
#include "sellers/TutorialPlayer.h"
#include "sellers/VendedoresComum.h"
#include "server/ConfigNuvem.h"
#include "server/Funcoes.h"

namespace qv::sellers {

using namespace vendedores;

namespace {

// Key code that KeyPress reports for Enter; any other key leaves the sign-in alone.
constexpr int kEnter = 13;

// Shown in a dialog in two cases: another seller of the same company already has this e-mail, or
// the signed-in user id is already bound to another seller.
constexpr const char* kEmailCadastrado = "E-mail já cadastrado, favor tentar novamente.";
constexpr const char* kSucesso = "Usuário autenticado com sucesso!";
constexpr const char* kInvalida = "Autenticação inválida.";
constexpr const char* kRequisicao = "Autenticação";  // the request id of the binding's sign-in
// The label's colours: success, failure, and the neutral look that LimpaVinculo restores.
constexpr const char* kVerde = "#008000";
constexpr const char* kMarrom = "#800000";
constexpr const char* kPreto = "#000000";

// Formats a time point as local date and time. tm_year counts from 1900 and tm_mon from 0, which
// is why 1900 and 1 are added before FormatDateTimeBR gets the calendar fields.
std::string DataHora(std::chrono::system_clock::time_point t) {
  const std::time_t segundos = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  // localtime_r fills the caller's struct rather than a shared static one, so sessions converting
  // times at once do not overwrite each other.
  localtime_r(&segundos, &local);
  return qv::text::FormatDateTimeBR(
      {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday}, local.tm_hour, local.tm_min, local.tm_sec});
}

}  // namespace

// Turns an account into memo lines. Only the fields the account holds get a line: empty strings
// and absent optionals are skipped. Providers are numbered from 1. For example, two providers give
// "2 Providers:", then "  [1] Provider Id: …" with that provider's non-empty fields under the same
// prefix, and then "  [2] …".
std::vector<std::string> LinhasUsuario(const qv::cloud::Account& u) {
  std::vector<std::string> linhas{"UID: " + u.localId};
  // The first test checks that the flag is present at all; only then does its value choose the
  // wording.
  if (u.disabled) linhas.push_back(*u.disabled ? "  User is disabled" : "  User is not disabled");
  if (!u.displayName.empty()) linhas.push_back("Display name: " + u.displayName);
  if (!u.email.empty()) {
    linhas.push_back("EMail: " + u.email);
    // The verification line appears only under an e-mail line.
    if (u.emailVerified) linhas.push_back(*u.emailVerified ? "  EMail is verified" : "  EMail is not verified");
  }
  if (u.createdAt) linhas.push_back("User created at: " + DataHora(*u.createdAt));
  if (u.lastLoginAt) linhas.push_back("Last login at: " + DataHora(*u.lastLoginAt));
  if (!u.photoUrl.empty()) linhas.push_back("Photo URL: " + u.photoUrl);
  // The refresh token stays on the server: the memo's text reaches the page.
  if (!u.providers.empty()) {
    linhas.push_back(std::to_string(u.providers.size()) + " Providers:");
    int n = 0;
    for (const auto& p : u.providers) {
      // The pre-increment makes the first provider "[1]".
      const std::string i = "  [" + std::to_string(++n) + "] ";
      linhas.push_back(i + "Provider Id: " + p.providerId);
      // Label and field pairs in a fixed order, so each non-empty field of the provider gets one
      // line in that order; the pointers refer into p and are used only within this iteration.
      const std::pair<const char*, const std::string*> opcionais[] = {{"Federated Id: ", &p.federatedId},
                                                                      {"Raw Id: ", &p.rawId},
                                                                      {"Email: ", &p.email},
                                                                      {"Display Name: ", &p.displayName},
                                                                      {"Screen Name: ", &p.screenName}};
      for (const auto& [rotulo, valor] : opcionais)
        if (!valor->empty()) linhas.push_back(i + rotulo + *valor);
    }
  }
  return linhas;
}

// Wires the binding controls of the form: the clear trigger on the e-mail field, the exit and
// Enter handlers of the password field, the hidden buttons, the sign-in error dialog and the
// tutorial timer.
void TfrmVendedores::DesenhaVinculo() {
  UniContainerPanel3.AddClass("pnlVendedoresStyle");
  // The trigger added first is button 0, the only one that edtEmailTrigger acts on.
  edtEmail.AddTrigger({"fas fa-times", "Limpar USER_UID do usuário", false});
  edtEmail.OnTrigger([this](int botao) { edtEmailTrigger(botao); });
  edtEmailSenha.SetScreenMask("Autenticando...", &UniContainerPanel3);
  // One sign-in per user action: leaving the field right after Enter belongs to the Enter's
  // attempt, and so does every exit while the values are those of an attempt whose failure a
  // dialog told (the dialog takes the focus and gives it back). After a failure told only by the
  // label (a time-out), leaving the field tries again; Enter always does.
  edtEmailSenha.On(ev::Exit, [this](const Event&) {
    // Worked trace: Enter runs a sign-in that shows no dialog, so the state becomes
    // ProximaDoEnter; the exit that follows, with unchanged values, counts as the same action and
    // is skipped. The reset below then lets a second exit sign in again.
    const bool daMesmaAcao = saidasDaTentativa_ != SaidasDaTentativa::Nenhuma && tentativa_ == ValoresDoVinculo();
    // ProximaDoEnter covers exactly one exit, whereas Todas stays until the next attempt resets
    // it.
    if (saidasDaTentativa_ == SaidasDaTentativa::ProximaDoEnter) saidasDaTentativa_ = SaidasDaTentativa::Nenhuma;
    if (!daMesmaAcao) pAutenticaEmail();
  });
  edtEmailSenha.On(ev::KeyPress, [this](const Event& e) {
    if (e.Int("key") != kEnter) return;
    pAutenticaEmail();
    // If the attempt set Todas through a dialog, that stronger state is kept; otherwise only the
    // next exit is tied to this Enter.
    if (saidasDaTentativa_ == SaidasDaTentativa::Nenhuma) saidasDaTentativa_ = SaidasDaTentativa::ProximaDoEnter;
  });
  UniLabel9.SetCaption("...");
  UniButton1.SetCaption("Autenticar");
  UniButton1.SetIcon("fas fa-user");
  UniButton1.SetVisible(false);
  UniButton1.SetScreenMask("Autenticando...", &UniContainerPanel3);
  // The hidden button runs the same sign-in as Enter and exit.
  UniButton1.On(ev::Click, [this](const Event&) { pAutenticaEmail(); });
  UniButton7.SetIcon("fas fa-times");
  UniButton7.SetHint("Remover E-mail / UID");
  UniButton7.SetVisible(false);
  On(UniButton7, ev::Click, &TfrmVendedores::UniButton7Click);
  UniButton8.SetHint("Validar E-mail / UID");
  UniButton8.SetVisible(false);
  AlertAutenticacao.Type = AlertType::Error;
  AlertAutenticacao.Title = "Autenticação Inválida";
  AlertAutenticacao.CancelButtonText = "Cancelar";
  AlertAutenticacao.ShowLoaderOnConfirm = true;
  // The confirm handler reads the dialog's Tag, which MostraErroAutenticacao sets before each
  // show.
  On(AlertAutenticacao, ev::Confirm, &TfrmVendedores::AlertAutenticacaoConfirm);
  // Kept off until a tutorial confirm switches it on; the tutorial then opens on the timer's tick,
  // not inside the confirm handler.
  TutorialTimer.SetInterval(500);
  TutorialTimer.SetEnabled(false);
  On(TutorialTimer, ev::Timer, &TfrmVendedores::TutorialTimerTimer);
}

void TfrmVendedores::MostraEstadoVinculo(bool autenticado) {
  UniLabel9.SetIcon(autenticado ? "fas fa-check-circle" : "fas fa-exclamation-circle");
  // Icon, caption, colour and weight are all set, so either state fully replaces the other.
  UniLabel9.SetCaption(autenticado ? kSucesso : kInvalida);
  UniLabel9.SetFontColor(autenticado ? kVerde : kMarrom);
  UniLabel9.SetBold(true);
}

// The stored password never reaches the page: the field stays empty, and its placeholder tells
// that a password is stored only while the account is bound.
void TfrmVendedores::MostraVinculo() {
  // Counts as bound only when all three stored fields are non-empty. For example, a stored e-mail
  // and password with an empty USER_UID shows the failure label and no placeholder.
  const bool vinculado = !Texto(vendedor_, "EMAIL").empty() && !Texto(vendedor_, "EMAILSENHA").empty() &&
                         !Texto(vendedor_, "USER_UID").empty();
  MostraEstadoVinculo(vinculado);
  edtEmailSenha.SetPlaceholder(vinculado ? "********" : "");
}

// The label as it is before a seller is loaded.
void TfrmVendedores::LimpaVinculo() {
  MostraEstadoVinculo(false);
  edtEmailSenha.SetPlaceholder("");
  // Caption, icon, colour and weight go back to the neutral "..." look that DesenhaVinculo gives
  // the label.
  UniLabel9.SetCaption("...");
  UniLabel9.SetIcon("");
  UniLabel9.SetFontColor(kPreto);
  UniLabel9.SetBold(false);
}

std::pair<std::string, std::string> TfrmVendedores::ValoresDoVinculo() const {
  // The e-mail is trimmed and the password is taken as typed, so spaces around the e-mail never
  // count as a change when compared with tentativa_.
  return {qv::text::Trim(edtEmail.Text()), edtEmailSenha.Text()};
}

// Without a loaded seller nothing happens. An empty e-mail unbinds, and an empty password sends
// nothing. Otherwise the e-mail is checked against other sellers, the sign-in is awaited, its user
// id is checked against other sellers, and the three values are written and mirrored into the
// seller's copy.
void TfrmVendedores::pAutenticaEmail() {
  if (!atual_) return;
  // The attempt is recorded before any early return, so every later exit is judged against these
  // values. The reset means only a dialog of this attempt (state Todas) or the Enter handler can
  // tie exits to it.
  tentativa_ = ValoresDoVinculo();
  saidasDaTentativa_ = SaidasDaTentativa::Nenhuma;
  const auto [email, senha] = *tentativa_;
  // An e-mail of only spaces trims to empty and also unbinds.
  if (email.empty()) return RemoveVinculo();
  if (senha.empty()) return;
  // Copied once, so both checks and the write use the seller that was loaded when the attempt
  // began.
  const ChaveVendedor chave = *atual_;
  // E-mails name one account whatever their case; two sellers never share one.
  const std::string outro = server::TFuncoes().ExecutaSQL2(
      "SELECT CODVEN FROM TMOBILE WHERE CODEMPRESA = :EMP AND CODVEN <> :COD AND UPPER(TRIM(EMAIL)) = UPPER(:EMAIL)",
      {{"EMP", chave.codempresa}, {"COD", chave.codven}, {"EMAIL", email}});
  // The dialog marks this attempt's exits; the label keeps its previous state.
  if (!outro.empty()) return AvisaFalha(kEmailCadastrado);

  // The answer is awaited here and its user id stays in this handler: no other session sees it.
  const auto nuvem = server::ConfiguracaoNuvem();
  qv::cloud::IdentityClient cliente(nuvem);
  const auto resposta = cliente.signInWithPassword(email, senha);
  std::optional<std::string> uid;
  if (resposta) {
    // pRespostaUsuario fills the memo and sets uid; uid is then cleared if it is the configured
    // service account, which leads to the failure label.
    pRespostaUsuario(*resposta, uid);
    if (uid && *uid == nuvem.serviceAccountUid) uid.reset();  // the service account is never a seller's
  } else {
    // The memo gets the error. Only the known codes open a dialog, so any other failure is shown
    // by the label alone and the next exit retries.
    pErroRequisicao(kRequisicao, resposta.status().message);
  }
  if (!uid) return MostraEstadoVinculo(false);
  // The user id is already stored for this seller: success is shown and nothing is written.
  if (*uid == Texto(vendedor_, "USER_UID")) return MostraEstadoVinculo(true);
  const std::string dono = server::TFuncoes().ExecutaSQL2(
      "SELECT CODVEN FROM TMOBILE WHERE CODEMPRESA = :EMP AND CODVEN <> :COD AND USER_UID = :UID",
      {{"EMP", chave.codempresa}, {"COD", chave.codven}, {"UID", *uid}});
  // The user id belongs to another seller of the same company: a dialog and the failure label, and
  // nothing is written.
  if (!dono.empty()) {
    AvisaFalha(kEmailCadastrado);
    return MostraEstadoVinculo(false);
  }
  const auto linhas = Grava(chave,
                            "UPDATE TMOBILE SET EMAIL = :EMAIL, EMAILSENHA = :SENHA, USER_UID = :UID "
                            "WHERE CODEMPRESA = :EMP AND CODVEN = :COD",
                            {{"EMAIL", email}, {"SENHA", senha}, {"UID", *uid}});
  // Grava gives no count on a failed write; a count of zero means no row matched the key. In both
  // cases the copy stays as it was.
  if (!linhas || *linhas == 0) return MostraEstadoVinculo(false);
  // Mirroring all three values lets MostraVinculo see a bound account without reading the database
  // again.
  GuardaNaCopia("EMAIL", Value(email));
  GuardaNaCopia("EMAILSENHA", Value(senha));
  GuardaNaCopia("USER_UID", Value(*uid));
  // Clearing the password changes the values, so the next exit starts an attempt that finds an
  // empty password and sends no request.
  edtEmailSenha.SetText("");
  MostraVinculo();
}

void TfrmVendedores::AvisaFalha(const char* texto) {
  ShowMessage(texto);
  // The dialog takes the focus and gives it back; with Todas, each such exit is skipped while the
  // values are unchanged.
  saidasDaTentativa_ = SaidasDaTentativa::Todas;
}

void TfrmVendedores::RemoveVinculo() {
  // Nothing is written when no e-mail is stored. On a failed write the copy and the form stay
  // unchanged.
  if (Texto(vendedor_, "EMAIL").empty()) return;
  const auto linhas = Grava(*atual_,
                            "UPDATE TMOBILE SET EMAIL = '', EMAILSENHA = '', USER_UID = null "
                            "WHERE CODEMPRESA = :EMP AND CODVEN = :COD");
  if (!linhas) return;
  GuardaNaCopia("EMAIL", Value(""));
  GuardaNaCopia("EMAILSENHA", Value(""));
  GuardaNaCopia("USER_UID", Value());
  MostraVendedor();
  ShowMessage("E-mail e USER_UID Removido.");
}

// The user id is taken from the sign-in before the lookup, so a failed lookup still binds. The
// memo then shows the looked-up account, or on failure only the id, e-mail and name from the
// sign-in.
void TfrmVendedores::pRespostaUsuario(const qv::cloud::SignIn& usuario, std::optional<std::string>& uidRecebido) {
  memUser.Clear();
  uidRecebido = usuario.localId;
  const auto nuvem = server::ConfiguracaoNuvem();
  auto conta = qv::cloud::IdentityClient(nuvem).lookup(usuario.idToken);
  qv::cloud::Account dados;
  if (conta) {
    dados = *conta;
  } else {
    dados.localId = usuario.localId;
    dados.email = usuario.email;
    dados.displayName = usuario.displayName;
  }
  pMostraDadosUsuario(memUser, dados);
}

void TfrmVendedores::pErroRequisicao(const std::string& requestId, const std::string& errMsg) {
  memUser.Clear();
  // The memo line reads "Autenticação failed: <error text>".
  memUser.AddLine(requestId + " failed: " + errMsg);
  if (errMsg == "EMAIL_NOT_FOUND") MostraErroAutenticacao("E-mail não encontrado.", true);
  else if (errMsg == "INVALID_PASSWORD") MostraErroAutenticacao("Senha inválida, verifique.", false);
}

// The sign-in's refusal; an unknown e-mail offers the tutorial (tag 1).
void TfrmVendedores::MostraErroAutenticacao(const char* texto, bool ofereceTutorial) {
  AlertAutenticacao.Text = texto;
  AlertAutenticacao.ConfirmButtonText = ofereceTutorial ? "Visualizar Tutorial" : "OK";
  AlertAutenticacao.ShowCancelButton = ofereceTutorial;
  // Tag 1 is set only together with the cancel button and the tutorial caption, and
  // AlertAutenticacaoConfirm acts on nothing else.
  AlertAutenticacao.Tag = ofereceTutorial ? 1 : 0;
  AlertAutenticacao.Show();
  saidasDaTentativa_ = SaidasDaTentativa::Todas;
}

void TfrmVendedores::pMostraDadosUsuario(qv::ui::Memo& memo, const qv::cloud::Account& usuario) {
  for (const auto& linha : LinhasUsuario(usuario)) memo.AddLine(linha);
}

void TfrmVendedores::UniButton7Click() {
  // Clears all three fields in the database, then reloads the seller from it before redrawing and
  // emptying both fields.
  if (!atual_) return;
  Grava(*atual_, "UPDATE TMOBILE SET USER_UID = NULL, EMAIL = NULL, EMAILSENHA = NULL "
                 "WHERE CODEMPRESA = :EMP AND CODVEN = :COD");
  LeVendedor(*atual_);
  MostraVendedor();
  edtEmail.SetText("");
  edtEmailSenha.SetText("");
}

void TfrmVendedores::edtEmailTrigger(int botao) {
  // Only trigger button 0 acts. It clears the user id alone; after the reload, MostraVinculo finds
  // USER_UID empty and shows the failure label.
  if (!atual_ || botao != 0) return;
  Grava(*atual_, "UPDATE TMOBILE SET USER_UID = NULL WHERE CODEMPRESA = :EMP AND CODVEN = :COD");
  LeVendedor(*atual_);
  MostraVendedor();
  edtEmail.SetText("");
}

void TfrmVendedores::AlertAutenticacaoConfirm(const Event& e) {
  if (e.Int("tag") == 1) TutorialTimer.SetEnabled(true);
}

void TfrmVendedores::TutorialTimerTimer() {
  // Switched off first, so one confirm opens the tutorial once.
  TutorialTimer.SetEnabled(false);
  MostraTutorial();
}

void TfrmVendedores::MostraTutorial() { GetSession().Get<TfrmTutorial>().ShowModal(); }

}  // namespace qv::sellers
