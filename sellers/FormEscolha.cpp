/*
 * Implements the base pick-list form, its multi-select member, the pick mode of the customer-type
 * list, the session lookup of the seven multi-select lists and the registration of all ten. The
 * base keeps the loaded rows in a shared_ptr that its grid model also holds. A search that changes
 * those rows in place is shown by handing the grid the same model again. A multi-select list loads
 * on show for the seller key stored by Abre, shows the tick count on its add button and passes the
 * rows written to AoVincular. Members supply pPesquisa and may override Escolhe.
 */
#include "sellers/FormEscolha.h"

#include "platform/text/TextHelpers.h"
#include "platform/ui/Application.h"
#include "sellers/EscolhasSimples.h"
#include "sellers/FormsEscolhaSimples.h"
#include "server/ServerModule.h"

namespace qv::sellers {

using qv::ui::ev::Click;
using qv::ui::ev::KeyPress;

namespace {

// The grid reads the loaded rows the search keeps.
class ModeloLinhas : public qv::ui::RowModel {
 public:
  explicit ModeloLinhas(std::shared_ptr<const LinhasCarregadas> linhas) : linhas_(std::move(linhas)) {}
  // The grid sees only the rows the last search kept, not every loaded row.
  int RowCount() const override { return linhas_->Visiveis(); }
  std::string Key(int row) const override { return linhas_->Chave(row); }
  std::string Text(int row, int column) const override { return linhas_->Texto(row, column); }

 private:
  std::shared_ptr<const LinhasCarregadas> linhas_;
};

constexpr const char* kNenhumEncontrado = "Nenhum registro encontrado.";

// Lines are joined with a newline between them and none at the end; an empty vector gives "".
std::string Juntas(const std::vector<std::string>& linhas) {
  std::string texto;
  for (const auto& l : linhas) texto += (texto.empty() ? "" : "\n") + l;
  return texto;
}

}  // namespace

TfrmListaEscolha::TfrmListaEscolha(qv::ui::Session& s, const char* classe, const MembroEscolha& layout)
    : Form(s, classe), layout_(layout), linhas_(std::make_shared<LinhasCarregadas>()) {
  // The list's own bar is the window's one title bar: the caption beside the kind's icon, with
  // the close button.
  SetBorderless(true);
  // The caption is set before the label, because the label's HTML reads it through Caption().
  SetCaption("Quorvo - " + layout.janela);
  SetWidth(760);
  SetHeight(500);
  UniLabel1.SetHtml(qv::ui::TrustedHtml("<i class=\"" + qv::ui::EscapeHtml(layout.icone) + "\"></i> " +
                                        qv::ui::EscapeHtml(Caption())));
  btnFechar.SetIcon("fa fa-times");
  btnFechar.SetHint("Fechar");
  btnFechar.On(Click, [this](const qv::ui::Event&) { Close(); });

  std::vector<std::string> itens;
  for (const auto& f : layout.filtros) itens.push_back(f.item);
  cbFiltro.SetItems(itens);
  // Selects the layout's default filter item.
  cbFiltro.SetItemIndex(layout.filtroPadrao);
  // A layout with no filter items, such as the branch list, gets no search bar.
  pnlPesquisa.SetVisible(!layout.filtros.empty());
  edtPesq.SetPlaceholder("Pesquisar");
  edtPesq.AddTrigger({"x-form-search-trigger fas fa-search", "Pesquisar"});
  edtPesq.AddTrigger({"fas fa-times", "Limpar"});
  edtPesq.OnTrigger([this](int botao) {
    // Trigger 1 empties the edit before searching, so the search runs on an empty text; trigger 0
    // searches the current text.
    if (botao == 1) edtPesq.SetText("");
    pPesquisa();
  });
  edtPesq.On(KeyPress, [this](const qv::ui::Event& e) {
    // Key code 13 is Enter.
    if (e.Int("key") == 13) pPesquisa();
  });

  std::vector<qv::ui::GridColumn> colunas;
  for (const auto& c : layout.colunas) colunas.push_back({c.titulo});
  grdLista.SetColumns(colunas);
  grdLista.SetEmptyText(kNenhumEncontrado);
  grdLista.OnRowDblClick([this](int linha) { Escolhe(linha); });
  // The model is built once over linhas_ and is the only one ever set on the grid.
  modelo_ = std::make_shared<ModeloLinhas>(linhas_);
  lblDuploClique.SetCaption("Duplo clique p/ adicionar.");
}

void TfrmListaEscolha::MostraLinhas(LinhasCarregadas linhas) {
  *linhas_ = std::move(linhas);
  MostraLinhas();
}

void TfrmListaEscolha::MostraLinhas() { grdLista.SetModel(modelo_); }

const std::string& TfrmListaEscolha::CampoFiltro() const {
  // An index of -1 (nothing chosen) counts as item 0, and an index past the end counts as the last
  // item, e.g. index 5 with two items gives item 1.
  const int item = std::max(0, cbFiltro.ItemIndex());
  return layout_.filtros.at(std::min<size_t>(item, layout_.filtros.size() - 1)).campo;
}

// --- multi-select ---------------------------------------------------------------------------

TfrmListaMultipla::TfrmListaMultipla(qv::ui::Session& s, const char* classe, const MembroEscolha& membro)
    : TfrmListaEscolha(s, classe, membro) {
  btnAddSelec.SetIcon("fa fa-plus");
  btnAddSelec.SetCaption("Adicionar (1) Selecionados");
  btnAddSelec.On(Click, [this](const qv::ui::Event&) { btnAddSelecClick(); });
  pnlDica.SetVisible(false);
  grdLista.SetCheckable(true);
  grdLista.OnSelectionChange([this] { SelecaoMudou(); });
}

void TfrmListaMultipla::Abre(std::optional<ChaveVendedor> vendedor) {
  // The key is stored before ShowModal so that OnShow loads for it.
  vendedor_ = std::move(vendedor);
  ShowModal();
}

void TfrmListaMultipla::OnShow() {
  MostraLinhas(CarregaEscolha(server::UniServerModule().Conexao(), layout_, vendedor_));
  // When nothing loads and the layout asks for a warning, the button shows "Nenhum registro
  // encontrado." instead of a count.
  if (Linhas().Total() == 0 && layout_.avisaVazio) btnAddSelec.SetCaption(kNenhumEncontrado);
  else SelecaoMudou();
}

void TfrmListaMultipla::pPesquisa() {
  LinhasAtuais().Pesquisa(CampoFiltro(), edtPesq.Text());
  MostraLinhas();
}

// The add button counts the ticked rows, from the opening on.
void TfrmListaMultipla::SelecaoMudou() {
  const size_t n = grdLista.CheckedKeys().size();
  btnAddSelec.SetCaption(n == 0 ? "Nenhum registro selecionado" : "Adicionar (" + std::to_string(n) + ") Selecionados");
}

void TfrmListaMultipla::btnAddSelecClick() {
  // With no ticks, the layout's message is shown and the form stays open.
  if (grdLista.CheckedKeys().empty()) {
    ShowMessage(layout_.semMarcados);
    return;
  }
  const ResultadoAdicao r =
      AdicionaMarcados(server::UniServerModule().Conexao(), layout_, vendedor_, Linhas(), grdLista.CheckedKeys());
  // The callback runs only when some link was written. Any errors are then shown one per line, and
  // the form closes either way.
  if (AoVincular && !r.linhas.empty()) AoVincular(r.linhas);
  if (!r.erros.empty()) ShowMessage(Juntas(r.erros));
  Close();
}

TfrmTipoCliente::TfrmTipoCliente(qv::ui::Session& s) : TfrmListaMultipla(s, ClassName, Membro(Escolha::TipoCliente)) {}

void TfrmTipoCliente::OnShow() {
  // Tag 1 is pick mode. OnClose sets Tag back to 0, so the next opening is multi-select unless the
  // caller sets it again.
  const bool escolha = Tag == 1;
  btnAddSelec.SetVisible(!escolha);
  grdLista.SetCheckable(!escolha);
  TfrmListaMultipla::OnShow();
}

void TfrmTipoCliente::Escolhe(int linha) {
  // Outside pick mode a double-click does nothing.
  if (Tag != 1) return;
  if (AoEscolher) AoEscolher(TextoEscolhaTipoCliente(Linhas().Linha(linha)));
  Close();
}

TfrmListaMultipla& ListaDe(qv::ui::Session& s, Escolha escolha) {
  switch (escolha) {
    case Escolha::TipoProd: return s.Get<TfrmTipoProd>();
    case Escolha::GrupoProduto: return s.Get<TfrmGrupoProduto>();
    case Escolha::FabricanteProduto: return s.Get<TfrmFabricanteProduto>();
    case Escolha::Regiao: return s.Get<TfrmRegiao>();
    case Escolha::TipoCliente: return s.Get<TfrmTipoCliente>();
    case Escolha::TabPreco: return s.Get<TfrmTabPreco>();
    case Escolha::Representante: return s.Get<TfrmRepresentante>();
  }
  // Reached only for a value that matches none of the cases.
  throw std::logic_error("lista de escolha desconhecida");
}

// Registers ten forms; the last three are the single-pick lists, which ListaDe does not return.
void RegistraListasEscolha(qv::ui::Application& app) {
  app.RegisterForm<TfrmTipoProd>();
  app.RegisterForm<TfrmGrupoProduto>();
  app.RegisterForm<TfrmFabricanteProduto>();
  app.RegisterForm<TfrmRegiao>();
  app.RegisterForm<TfrmTipoCliente>();
  app.RegisterForm<TfrmTabPreco>();
  app.RegisterForm<TfrmRepresentante>();
  app.RegisterForm<TfrmVendedorLista>();
  app.RegisterForm<TfrmMovLista>();
  app.RegisterForm<TfrmFilial>();
}

}  // namespace qv::sellers
