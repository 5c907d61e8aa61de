/*
 * Finds the base list file ZYNBASE.CDS in the user's application-data folder or else the Windows
 * folder, and loads it once per process into a shared read-only dataset. The form filters the rows
 * by description. On double-click it copies the chosen row's path, server, user and password into
 * the session's configuration form, then closes.
 */
#include "server/BasesZYN.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/text/Utf8.h"
#include "server/Configuracao.h"

namespace fs = std::filesystem;

namespace qv::server {

namespace ev = qv::ui::ev;

namespace {

constexpr const char* kNaoLocalizado = "Erro ao localizar o ZYN Base, informe a base manualmente caso persista.";

std::string ambiente(const char* nome) {
  const char* v = std::getenv(nome);
  // An unset variable reads as an empty string.
  return v ? v : "";
}

// The user's roaming application-data folder.
std::string pastaDadosAplicativo() {
  // APPDATA, then XDG_CONFIG_HOME, then HOME plus "/.config"; with HOME unset as well, the result
  // is "/.config".
  if (auto v = ambiente("APPDATA"); !v.empty()) return v;
  if (auto v = ambiente("XDG_CONFIG_HOME"); !v.empty()) return v;
  return ambiente("HOME") + "/.config";
}

std::string texto(const qv::db::ClientDataset& d, size_t linha, const char* campo) {
  return d.fieldIndex(campo) ? d.value(linha, campo).asString() : std::string();
}

}  // namespace

std::vector<std::string> LocaisZYNBase() {
  const std::string windows = ambiente("WINDIR").empty() ? "C:\\Windows" : ambiente("WINDIR");
  return {(fs::path(pastaDadosAplicativo()) / "ZYN" / "ZYNBASE.CDS").string(),
          (fs::path(windows) / "ZYNBASE.CDS").string()};
}

ListaBases CarregaListaBases() {
  static std::mutex m;
  static ListaBases carregada;
  std::lock_guard lk(m);
  // A loaded list with rows is reused and never read again, whereas an empty one makes the next
  // call search the files again.
  if (carregada.dados && carregada.dados->rowCount() > 0) return carregada;
  // The first location whose file exists wins; an error raised while loading it propagates to the
  // caller.
  for (const auto& arquivo : LocaisZYNBase()) {
    if (!fs::exists(arquivo)) continue;
    // Each form's copy shares this one dataset through the shared pointer.
    carregada = {std::make_shared<const qv::db::ClientDataset>(qv::db::ClientDataset::fromFile(arquivo)), arquivo};
    return carregada;
  }
  throw qv::db::ClientDatasetError("ZYNBASE.CDS não localizado");
}

TfrmBasesZYN::TfrmBasesZYN(qv::ui::Session& s) : Form(s, ClassName) {
  SetCaption("Quorvo - Bases Cadastradas");
  SetWidth(638);
  SetHeight(376);
  cbCampo.SetItems({"ID", "Descrição"});
  cbCampo.SetItemIndex(1);
  UniDBGrid1.SetColumns({{"Descricao", 150}, {"CAMINHO", 280}, {"Servidor", 90}, {"PATH", 250}, {"BASEDADOS", 124}});
  pnlRodape.SetCaption("Caminho do arquivo..");
  // Without a list on this machine nothing can be picked: the way back never depends on a pick.
  btnFechar.SetCaption("Fechar");
  btnFechar.AddClass("btn");
  btnFechar.AddClass("btn-dark");
  btnFechar.On(ev::Click, [this](const qv::ui::Event&) { Close(); });
  OnKey(27, [this] { Close(); });  // Esc
  // Every key press refilters, whatever the key is.
  On(btnPesq, ev::Click, &TfrmBasesZYN::edtPesqTriggerEvent);
  On(edtPesq, ev::KeyPress, &TfrmBasesZYN::edtPesqTriggerEvent);
  On(UniDBGrid1, ev::DblClick, &TfrmBasesZYN::UniDBGrid1DblClick);
}

void TfrmBasesZYN::OnShow() {
  try {
    lista_ = CarregaListaBases();
    pnlRodape.SetCaption(lista_.arquivo);
  } catch (const std::exception&) {
    // On failure the list is emptied, so MostraLinhas clears the grid.
    lista_ = {};
    ShowMessage(kNaoLocalizado);
    pnlRodape.SetCaption("Arquivo ZYNBASE.CDS não localizado...");
  }
  MostraLinhas();
}

// Rows whose description contains the search text, without regard to case.
void TfrmBasesZYN::MostraLinhas() {
  // linhas_ maps each grid row to its dataset row and is rebuilt together with the grid, so their
  // indexes stay aligned.
  linhas_.clear();
  UniDBGrid1.Clear();
  if (!lista_.dados) return;
  const std::string busca = qv::text::UpperCase(edtPesq.Text());
  const auto& d = *lista_.dados;
  for (size_t i = 0; i < d.rowCount(); ++i) {
    // Both sides are upper-cased and an empty search keeps every row; for example, "fil" matches
    // "Filial".
    if (!busca.empty() && qv::text::UpperCase(texto(d, i, "Descricao")).find(busca) == std::string::npos) continue;
    linhas_.push_back(i);
    UniDBGrid1.AddRow({texto(d, i, "Descricao"), texto(d, i, "CAMINHO"), texto(d, i, "Servidor"),
                       texto(d, i, "PATH"), texto(d, i, "BASEDADOS")});
  }
}

void TfrmBasesZYN::edtPesqTriggerEvent() { MostraLinhas(); }

void TfrmBasesZYN::UniDBGrid1DblClick(const qv::ui::Event& e) {
  // The row comes from the event, or else from the grid's selection.
  const int sel = static_cast<int>(e.Int("row").value_or(UniDBGrid1.SelectedRow()));
  if (linhas_.empty() || sel < 0 || sel >= static_cast<int>(linhas_.size())) {
    ShowMessage("Nenhum registros encontrado.");
    return;
  }
  const auto& d = *lista_.dados;
  const size_t i = linhas_[static_cast<size_t>(sel)];
  auto& config = GetSession().Get<TfrmConfig>();
  // Path and database name are joined as stored, with no separator added; texto gives "" for any
  // column the list lacks.
  config.edtCaminhoBD.SetText(texto(d, i, "CAMINHO") + texto(d, i, "BASEDADOS"));
  const std::string servidor = texto(d, i, "Servidor");
  // An empty server falls back to localhost.
  config.edtServidor.SetText(servidor.empty() ? "localhost" : servidor);
  config.edtUser.SetText(texto(d, i, "FBUSERNAME"));
  config.UsaSenhaDaLista(texto(d, i, "FBPASSWORD"));
  Close();
}

}  // namespace qv::server
