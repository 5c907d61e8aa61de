/*
 * Backs the configuration form. On show it reloads the server module's settings table and copies
 * row 0 into the edits. Saving validates the sync times, writes row 0 (taking the password from
 * SenhaASalvar), reconnects and saves. When connected, it hands the connection to
 * atualiza_.VerificaBD. Both alerts' confirmations come back through atualiza_.ExecutaPelaTag. The
 * stored password is never put into the page.
 */
#include "server/Configuracao.h"

#include <cstdlib>

#include "platform/text/TextHelpers.h"
#include "server/BasesZYN.h"
#include "server/ServerModule.h"

namespace qv::server {

using qv::ui::AlertType;
namespace ev = qv::ui::ev;

namespace {

// Written only into a row whose LATITUDEPADRAO is NULL, so coordinates already saved are kept.
constexpr double kLatitudePadrao = -14.6279;
constexpr double kLongitudePadrao = -57.507;

// A whole number of minutes typed in a period edit; nothing when it is not one.
std::optional<int64_t> minutos(const std::string& texto) {
  const std::string t = qv::text::Trim(texto);
  // Blank counts as 0 minutes, which RegraTempos reads as that automatic run being off.
  if (t.empty()) return 0;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  // Text left after the digits (e.g. "10 min") or a negative value refuses the edit; "+5" passes
  // as 5.
  if (*end != '\0' || v < 0) return std::nullopt;
  return v;
}

// Run before validation, so a blank time is both saved and shown as 0.
void zeraSeVazio(qv::ui::Edit& edt) {
  if (qv::text::Trim(edt.Text()).empty()) edt.SetText("0");
}

}  // namespace

std::optional<std::string> RegraTempos(int64_t e, int64_t i) {
  // For example, e=0 and i=1 pass even below the minimum, since only one run is active.
  if (e == 0 || i == 0) return std::nullopt;  // one automatic run off: no rule for the other
  if (e == i) return "Não permitido tempos idênticos.";
  if (e < TuSM::TempoMinimoSinc || i < TuSM::TempoMinimoSinc)
    return "Não permitido tempo menor que " + std::to_string(TuSM::TempoMinimoSinc) + " minutos.";
  // The gap is absolute, so the order doesn't matter: e=40 and i=45 give a gap of 5.
  if (std::llabs(e - i) < TuSM::IntervaloMinimoSinc)
    return "Não permitido tempo de diferença menor que " + std::to_string(TuSM::IntervaloMinimoSinc) + " minutos.";
  return std::nullopt;
}

TfrmConfig::TfrmConfig(qv::ui::Session& s) : Form(s, ClassName) {
  SetCaption("Quorvo - Configurações");
  SetWidth(812);
  SetHeight(387);
  UniButton2.SetCaption("Listar Bases");
  rgTipoConexao.SetCaption("Protocolo Comunicação");
  rgTipoConexao.SetItems({"NetBeui", "TCP / IP"});
  rgTipoConexao.SetItemIndex(1);
  UniButton4.SetCaption("Testar Conexão");
  UniButton5.SetCaption("Salvar SQL");
  UniButton6.SetCaption("Salvar SQL");
  tabSQLProd.SetVisible(false);
  tabSQLCli.SetVisible(false);
  chkProdutos.SetCaption("Produtos (Saldos e Preços)");
  chkVendedores.SetCaption("Vendedores");
  chkStatus.SetCaption("Status Movimentos");
  chkClientes.SetCaption("Clientes (Financeiro, Limites)");
  // These boxes only describe what is exchanged: the user cannot toggle them.
  for (auto* chk : {&chkProdutos, &chkVendedores, &chkStatus, &chkClientes}) chk->SetEnabled(false);
  edtPathWeb.SetPlaceholder("Ex: C:\\inetpub\\wwwroot\\");
  UniButton3.SetCaption("1º Config. / Atualização");
  UniButton3.SetVisible(false);
  UniButton1.SetCaption("Salvar Configurações");
  UniButton7.SetCaption("Fechar");
  AlertConfig.Title = "Atualização";
  AlertConfig.ConfirmButtonText = "OK";
  AlertConfig.CancelButtonText = "Cancelar";
  AlertConfig.ShowCancelButton = true;
  AlertConfig.ShowLoaderOnConfirm = true;
  ALTSucesso.Title = "1º Configuração";
  ALTSucesso.Text = "Parabéns sua configuração foi efetuada!";
  ALTSucesso.ConfirmButtonText = "Ok";
  ALTSucesso.CancelButtonText = "Cancelar";
  ALTSucesso.ShowCloseButton = true;
  ALTSucesso.ShowLoaderOnConfirm = true;
  // UniButton3 stays wired although hidden. Both alert confirmations are dispatched by the
  // confirming alert's own Tag.
  On(UniButton1, ev::Click, &TfrmConfig::UniButton1Click);
  On(UniButton2, ev::Click, &TfrmConfig::UniButton2Click);
  On(UniButton3, ev::Click, &TfrmConfig::UniButton3Click);
  On(UniButton4, ev::Click, &TfrmConfig::UniButton4Click);
  On(UniButton5, ev::Click, &TfrmConfig::UniButton5Click);
  On(UniButton6, ev::Click, &TfrmConfig::UniButton6Click);
  On(UniButton7, ev::Click, &TfrmConfig::Close);
  On(AlertConfig, ev::Confirm, &TfrmConfig::AlertConfigConfirm);
  On(ALTSucesso, ev::Confirm, &TfrmConfig::ALTSucessoConfirm);
}

void TfrmConfig::OnShow() {
  // Any nonzero Tag on the form leaves this panel disabled.
  UniContainerPanel2.SetEnabled(Tag == 0);
  const std::string minimo = "Tempo mínimo " + std::to_string(TuSM::TempoMinimoSinc) + " minutos.";
  lblTempoMinExp.SetCaption(minimo);
  lblTempoMinImp.SetCaption(minimo);
  lblIntervalo.SetCaption("*Recomendamos intervalo de " + std::to_string(TuSM::IntervaloMinimoSinc) +
                          " minutos entre as ações.");
  auto& sm = UniServerModule();
  // Showing only reads the file: nothing is written until the user saves.
  std::string erro = sm.RecarregaConfig();
  PreencheCampos();
  // Shown after PreencheCampos, so the form still shows whatever was read before the error.
  if (!erro.empty()) ShowMessage(erro);
}

void TfrmConfig::PreencheCampos() {
  auto& sm = UniServerModule();
  const bool comLinha = sm.ComConfig([&](qv::db::MemTable& t) {
    // A table without the CAMINHOBASE column counts as having no configuration, same as an empty
    // one.
    if (t.rowCount() == 0 || !t.findColumn("CAMINHOBASE")) return false;
    edtCaminhoBD.SetText(t.asString(0, "CAMINHOBASE"));
    edtServidor.SetText(t.asString(0, "SERVIDOR"));
    edtUser.SetText(t.asString(0, "FBUSER"));
    // The stored password never goes to the page: the edit shows empty and saving it empty
    // keeps the stored one.
    senhaDaLista_.reset();
    MostraSenhaVazia(!t.asString(0, "FBPASS").empty());
    // A NULL column leaves the edit as it was, e.g. the connection type keeps index 1 from the
    // constructor.
    if (!t.isNull(0, "TIPOCONEXAO")) rgTipoConexao.SetItemIndex(static_cast<int>(t.asInteger(0, "TIPOCONEXAO")));
    if (!t.isNull(0, "TEMPOEXP")) edtTempoExp.SetText(std::to_string(t.asInteger(0, "TEMPOEXP")));
    if (!t.isNull(0, "TEMPOIMP")) edtTempoImp.SetText(std::to_string(t.asInteger(0, "TEMPOIMP")));
    return true;
  });
  if (!comLinha) ShowMessage("Nenhuma configuração encontrada, verifique!");
  sm.ComSQLs([&](qv::db::MemTable& t) {
    // With no SQL row, the memos keep their current text.
    if (t.rowCount() == 0) return;
    memoSQLProd.SetText(t.asString(0, "sqlprodutos"));
    memoSQLCli.SetText(t.asString(0, "sqlclientes"));
  });
}

std::optional<std::string> TfrmConfig::RecusaTempos() {
  const auto e = minutos(edtTempoExp.Text());
  const auto i = minutos(edtTempoImp.Text());
  // E.g. "abc" in either edit gives this message before RegraTempos sees any number.
  if (!e || !i) return "Informe os tempos em minutos inteiros.";
  return RegraTempos(*e, *i);
}

void TfrmConfig::UniButton1Click() {
  if (qv::text::Trim(edtCaminhoBD.Text()).empty()) {
    ShowMessage("Configure o caminho do banco de dados!");
    return;
  }
  zeraSeVazio(edtTempoExp);
  zeraSeVazio(edtTempoImp);
  if (auto recusa = RecusaTempos()) {
    ShowMessage(*recusa);
    return;
  }
  auto& sm = UniServerModule();
  std::string senha;
  sm.ComConfig([&](qv::db::MemTable& t) {
    // Only row 0 is ever written. A table with no columns is replaced by a fresh one first.
    if (t.columns().empty()) t = NovaTabelaConfig();
    if (t.rowCount() == 0) t.appendRow();
    t.set(0, "CAMINHOBASE", edtCaminhoBD.Text());
    t.set(0, "SERVIDOR", edtServidor.Text());
    t.set(0, "TIPOCONEXAO", int64_t{rgTipoConexao.ItemIndex()});
    t.set(0, "FBUSER", edtUser.Text());
    // Typed password first, then one picked from the list, then the stored one, so an empty edit
    // keeps the stored password.
    senha = SenhaASalvar(t.asString(0, "FBPASS"));
    t.set(0, "FBPASS", senha);
    if (t.isNull(0, "LATITUDEPADRAO")) {
      t.set(0, "LATITUDEPADRAO", kLatitudePadrao);
      t.set(0, "LONGITUDEPADRAO", kLongitudePadrao);
    }
    // Reset to "F" on every save, whatever it held.
    t.set(0, "STATUSENVIO", std::string("F"));
    // RecusaTempos already accepted both texts, so minutos yields a value here.
    t.set(0, "TEMPOEXP", *minutos(edtTempoExp.Text()));
    t.set(0, "TEMPOIMP", *minutos(edtTempoImp.Text()));
  });
  // The list choice is used once: the next save without typing falls back to the stored password.
  senhaDaLista_.reset();
  MostraSenhaVazia(!senha.empty());
  std::string erroConexao;
  // A failed connection does not stop the save. Its message is shown last.
  try {
    sm.Conectar();
  } catch (const std::exception& e) {
    erroConexao = qv::db::UserMessage(e);
  }
  if (const std::string erro = sm.SalvaConfig(); !erro.empty()) ShowMessage(erro);
  // Connected: the database check replaces the "saved" message.
  if (sm.Conexao().connected()) atualiza_.VerificaBD(AlertConfig, sm.Conexao());
  else ShowMessage("Configurações Salvas!");
  if (!erroConexao.empty()) ShowMessage(erroConexao);
}

// The chosen password is kept aside, never shown, until a save consumes it or the fields are
// refilled.
void TfrmConfig::UsaSenhaDaLista(std::string senha) {
  MostraSenhaVazia(!senha.empty());
  senhaDaLista_ = std::move(senha);
}

// E.g. with the edit blank and no list choice, the stored value is returned unchanged.
std::string TfrmConfig::SenhaASalvar(const std::string& gravada) const {
  if (!edtPass.Text().empty()) return edtPass.Text();
  return senhaDaLista_.value_or(gravada);
}

void TfrmConfig::MostraSenhaVazia(bool haSenha) {
  // The edit is always blanked. The placeholder only signals whether a password exists.
  edtPass.SetText("");
  edtPass.SetPlaceholder(haSenha ? "********" : "");
}

// Tries the typed settings on an attachment of its own: the shared connection and the saved
// configuration stay as they are.
void TfrmConfig::UniButton4Click() {
  if (edtCaminhoBD.Text().empty() || edtServidor.Text().empty()) {
    ShowMessage("Configure o caminho do banco de dados antes de prosseguir!");
    return;
  }
  ConfigConexao cfg{edtCaminhoBD.Text(), edtServidor.Text(), int64_t{rgTipoConexao.ItemIndex()}};
  try {
    // The test attachment lives only in this block. The exception's details are not shown.
    qv::db::Database teste(RegraConexao(cfg), 0);
    teste.connect();
    ShowMessage("conectado com sucesso!");
  } catch (const std::exception&) {
    ShowMessage("Falha ao Conectar, verifique!");
  }
}

void TfrmConfig::UniButton2Click() { GetSession().Get<TfrmBasesZYN>().ShowModal(); }

void TfrmConfig::UniButton3Click() {
  auto& sm = UniServerModule();
  if (!sm.Conexao().connected()) {
    ShowMessage("Banco de dados não configurado/conectado!");
    return;
  }
  // Works only on the shared connection, which needs a previous successful save/connect.
  atualiza_.VerificaBD(AlertConfig, sm.Conexao());
}

void TfrmConfig::SalvaSQL(const char* coluna, const qv::ui::Memo& memo) {
  auto& sm = UniServerModule();
  sm.ComSQLs([&](qv::db::MemTable& t) {
    if (t.columns().empty()) t = NovaTabelaSQLs();
    if (t.rowCount() == 0) t.appendRow();
    // Only the given column of row 0 changes, so saving one memo keeps the other's stored SQL.
    t.set(0, coluna, memo.Text());
  });
  if (const std::string erro = sm.SalvaConfigSQL(); !erro.empty()) ShowMessage(erro);
}

void TfrmConfig::UniButton5Click() { SalvaSQL("sqlprodutos", memoSQLProd); }
void TfrmConfig::UniButton6Click() { SalvaSQL("sqlclientes", memoSQLCli); }

void TfrmConfig::AlertConfigConfirm() {
  // Both confirmations share one dispatcher. The Tag set on the alert chooses the step to run.
  atualiza_.ExecutaPelaTag(AlertConfig.Tag, AlertConfig, ALTSucesso, UniServerModule().Conexao());
}

void TfrmConfig::ALTSucessoConfirm() {
  atualiza_.ExecutaPelaTag(ALTSucesso.Tag, AlertConfig, ALTSucesso, UniServerModule().Conexao());
}

}  // namespace qv::server
