#include "server/Login.h"

#include "platform/os/Paths.h"
#include "platform/text/Cp1252.h"
#include "platform/ui/Application.h"
#include "platform/text/Md5.h"
#include "platform/text/TextHelpers.h"
#include "platform/text/Utf8.h"
#include "server/Configuracao.h"
#include "server/Funcoes.h"
#include "server/MainModule.h"
#include "server/PrincipalDesktop.h"
#include "server/ServerModule.h"
#include "server/Splash.h"

namespace qv::server {

using qv::ui::AlertType;
namespace ev = qv::ui::ev;

namespace {

constexpr const char* kFalhaConexao =
    "Falha ao conectar, verifique seus parâmetros de configuração do banco de dados.";
// The ERP's user names hold at most this many characters.
constexpr std::size_t kTamanhoNome = 40;
// The cookie in which a browser keeps the tokens of its sign-ins (see TokensNavegador).
constexpr const char* kCookieNavegador = TokensNavegador::kCookie;
constexpr const char* kUsuarioOuSenha = "Usuário ou senha inválido, verifique!";

// Passwords are kept as a digest, and no typed one comes near this many characters; with the
// name's length, it bounds what a login page holds.
constexpr int kTamanhoSenha = 128;

// The password hashes the ERP holds for the account `conta`, one per user of that name.
std::vector<std::string> SenhasGuardadas(qv::db::Database& conexao, const std::string& conta) {
  std::vector<std::string> senhas;
  for (const auto& linha : conexao.query("SELECT SENHA FROM GUSUARIOS WHERE COALESCE(CODEMPRESA,1) = 1 AND UPPER(NOME) = :NOME",
                                         {{"NOME", conta}}))
    senhas.push_back(linha[0].asString());
  return senhas;
}

}  // namespace

std::string TextoVersaoMobile(int versao) {
  const std::string v = std::to_string(versao);
  return "Versão Mobile: " + v.substr(0, 2) + "." + v.substr(2, 2) + "." + v.substr(4, 2);
}

TfrmLogin::TfrmLogin(qv::ui::Session& s) : Form(s, ClassName) {
  SetCaption("Quorvo");
  SetWidth(750);
  SetHeight(422);
  SetColor("#1E9DD2");
  AddClass("pnlroundLoginDesktop");
  UniLabel6.SetCaption("Seja Bem Vindo");
  edtLogin.AddClass("editVendedores");
  edtSenha.AddClass("editVendedores");
  edtLogin.SetSelectOnFocus(true);
  edtSenha.SetSelectOnFocus(true);
  edtLogin.SetMaxLength(static_cast<int>(kTamanhoNome));
  edtSenha.SetMaxLength(kTamanhoSenha);
  btnAcessar.SetCaption(" Acessar");
  btnAcessar.SetIcon("fas fa-sign-in-alt");
  btnAcessar.AddClass("btn-login");
  btnAcessar.SetScreenMask("Carregando Informações....", &Frame());
  UniLabel1.SetHint("Configurações");
  UniAlert.Title = "Quorvo";
  UniAlert.Type = AlertType::Error;
  UniAlert.ConfirmButtonText = "OK";
  UniAlert.CancelButtonText = "Cancelar";
  UniAlert.ShowCancelButton = true;
  UniAlert.Padding = 20;
  UniAlert.ShowCloseButton = true;
  UniAlert.ShowLoaderOnConfirm = true;
  Alert2.ConfirmButtonText = "OK";
  Alert2.CancelButtonText = "Cancel";
  On(btnAcessar, ev::Click, &TfrmLogin::btnAcessarClick);
  On(edtLogin, ev::KeyPress, &TfrmLogin::edtLoginKeyPress);
  On(edtSenha, ev::KeyPress, &TfrmLogin::edtSenhaKeyPress);
  On(UniAlert, ev::Confirm, &TfrmLogin::UniAlertConfirm);
  On(UniLabel1, ev::Click, &TfrmLogin::UniLabel1Click);
}

void TfrmLogin::OnCreate() {
  TSplash::Show(frameSplash);
  auto& sm = UniServerModule();
  sm.SetPastaDados(qv::os::DataFolderFor(GetSession().Client().path, sm.PastaExecutavel(), qv::os::WebRoot()));
}

void TfrmLogin::OnShow() {
  lblVersaoMob.SetCaption(TextoVersaoMobile(TuSM::VersaoMobile));
  edtLogin.SetFocus();
  auto& sm = UniServerModule();
  sm.CarregaConfigSQL();
  if (const std::string erro = sm.CarregaConfig(); !erro.empty()) ShowMessage(erro);
  lblVersaoMob.SetHint("Build: " + VersaoArquivo());
}

void TfrmLogin::Alerta(AlertType tipo, std::string titulo, std::string texto) {
  UniAlert.Type = tipo;
  UniAlert.Title = std::move(titulo);
  UniAlert.Text = std::move(texto);
  UniAlert.Show();
}

void TfrmLogin::btnAcessarClick() {
  if (CamposVazios()) return;
  // Guessing passwords from one address, or on one account from many, slows down; the browser
  // is asked to come back instead of a worker waiting here.
  auto& sessao = GetSession();
  const auto tentativa = Tentativa();
  if (auto espera = UniServerModule().Tentativas().Espera(tentativa, sessao.App().Now()))
    return sessao.RetryLater(*espera);
  Acessa(tentativa, true);
}

// The account an attempt is on, as the users' query compares it: upper-cased, trailing blanks
// ignored (the edit holds no more than the ERP's names).
std::string TfrmLogin::Conta() const {
  std::string nome = edtLogin.Text();
  nome.erase(nome.find_last_not_of(' ') + 1);
  return qv::text::UpperCase(nome);
}

TentativasLogin::Tentativa TfrmLogin::Tentativa() {
  return {GetSession().Requester().CountedAddress(), Conta(), NavegadorDaConta()};
}

// The id of the token this browser brings for Conta(), when it still holds: signed here for the
// account, within its days, and given under the password the ERP holds now. Empty otherwise.
std::string TfrmLogin::NavegadorDaConta() {
  auto& sm = UniServerModule();
  const auto token = sm.Tokens().DaConta(GetSession().Requester().Cookie(kCookieNavegador), Conta(),
                                         TokensNavegador::Agora(GetSession().App()));
  if (!token) return {};
  try {
    if (!sm.Conexao().connected()) sm.Conectar();
    for (const auto& senha : SenhasGuardadas(sm.Conexao(), Conta()))
      if (sm.Tokens().MesmaSenha(*token, senha)) return token->id;
  } catch (const std::exception&) {
    // Not checked now: the attempt waits like any other, and the sign-in says what failed.
  }
  return {};
}

bool TfrmLogin::CamposVazios() {
  if (!edtLogin.Text().empty() && !edtSenha.Text().empty()) return false;
  UniAlert.Title = "Campos Inválidos";
  UniAlert.Text = "\"Campos inválidos ou não preenchidos\"";
  UniAlert.Show();
  return true;
}

void TfrmLogin::Acessa(const TentativasLogin::Tentativa& tentativa, bool podeConectar) {
  if (CamposVazios()) return;
  auto& sm = UniServerModule();
  if (sm.Conexao().connected()) {
    if (atualiza_.VerificaBD(UniAlert, sm.Conexao())) return;
    Entra(tentativa);
    return;
  }
  const ConfigConexao cfg = sm.ConfiguracaoConexao();
  if (cfg.servidor.empty() || cfg.caminhoBase.empty()) {
    Alerta(AlertType::Warning, "Conexão", "Banco de dados não conectado/configurado, verifique.");
    return;
  }
  try {
    sm.Conectar();
    if (atualiza_.VerificaBD(UniAlert, sm.Conexao())) return;
  } catch (const std::exception&) {
    Alerta(AlertType::Info, "Conexão", kFalhaConexao);
  }
  if (podeConectar && sm.Conexao().connected()) Acessa(tentativa, false);
}

// Looks the user up; a granted user leaves the login for the desktop.
void TfrmLogin::Entra(const TentativasLogin::Tentativa& tentativa) {
  auto& sm = UniServerModule();
  qv::db::Rows rows;
  // A name the ERP's code page cannot hold is no user's: refused as any wrong one.
  if (qv::text::FitsCp1252(tentativa.conta)) {
    try {
      rows = sm.Conexao().query(
          "SELECT IDUSU, SENHA FROM GUSUARIOS WHERE COALESCE(CODEMPRESA,1) = 1 AND UPPER(NOME) = :NOME AND UPPER(SENHA) = :SENHA",
          {{"NOME", tentativa.conta}, {"SENHA", qv::text::PasswordHash(edtSenha.Text())}});
    } catch (const std::exception&) {
      Alerta(AlertType::Info, "Conexão", kFalhaConexao);
      return;
    }
  }
  auto& modulo = GetSession().As<TUniMainModule>();
  if (rows.empty()) {
    sm.Tentativas().Falhou(tentativa, modulo.App().Now());
    Alerta(AlertType::Info, "Dados Incorretos", kUsuarioOuSenha);
    return;
  }
  sm.Tentativas().Acertou(tentativa, modulo.App().Now());
  // A new token spares this browser other browsers' failures on the account later.
  const std::string cookie = sm.Tokens().Entrou(GetSession().Requester().Cookie(kCookieNavegador), tentativa.conta,
                                                rows[0][1].asString(), TokensNavegador::Agora(modulo.App()));
  modulo.SetCookie({kCookieNavegador, cookie, TokensNavegador::kValidade});
  modulo.TrocaUsuario(rows[0][0].asInt());
  if (!TFuncoes().ValidaAcesso(modulo.IDUsuarioLogado, "VANTRI_ACESSO")) {
    Alerta(AlertType::Info, "Permissão", "Usuário sem permissão p/ acessar o sistema.");
    return;
  }
  modulo.SignIn(std::to_string(modulo.IDUsuarioLogado));
  Close();
  GetSession().Get<TPrincDesktop>().Show();
}

void TfrmLogin::edtLoginKeyPress(const qv::ui::Event& e) {
  if (e.Int("key").value_or(0) != 13) return;
  if (qv::text::Trim(edtSenha.Text()).empty()) return;
  btnAcessarClick();
}

void TfrmLogin::edtSenhaKeyPress(const qv::ui::Event& e) {
  if (e.Int("key").value_or(0) == 13) btnAcessarClick();
}

void TfrmLogin::UniAlertConfirm() {
  atualiza_.ExecutaPelaTag(UniAlert.Tag, UniAlert, Alert2, UniServerModule().Conexao());
  UniAlert.Tag = 0;
}

// From the login, where nobody has signed in, the database settings open only for a browser
// on the server machine itself (also while no database connection works).
void TfrmLogin::UniLabel1Click() {
  if (!GetSession().Requester().IsLoopback()) {
    Alerta(AlertType::Info, "Permissão", "Usuário sem permissão p/ este recurso.");
    return;
  }
  auto& config = GetSession().Get<TfrmConfig>();
  config.Tag = 0;
  config.ShowModal();
}

}  // namespace qv::server
