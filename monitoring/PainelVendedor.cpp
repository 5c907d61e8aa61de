/*
 * Runs the seller panel, a modal form with hidden tab bars whose menu buttons switch between
 * movements, pre-registrations, flex accounts, the check-in route and the seller's information
 * page. DefineVendedor must come first: it stores codven_, which every query uses, and builds the
 * VisaoFlex that the flex handlers read through flex_. OnShow then sets every date picker to today
 * and lists movements. Each listing replaces a shared row model bound to a grid, or frees and
 * rebuilds child controls whose names end in the row's index. Their event handlers look the row up
 * again by that index in rota_ or arquivosListados_. RegistraMonitoramento registers the forms and
 * installs the server's openers for this panel and for orders.
 */
#include "monitoring/PainelVendedor.h"

#include "monitoring/PreCadastroCliente.h"
#include "monitoring/RegistroRelatorios.h"
#include "monitoring/TelaFlex.h"
#include "monitoring/VisualizaReport.h"

#include "monitoring/VisualizaPedido.h"
#include "platform/os/Files.h"
#include "platform/text/Dates.h"
#include "platform/text/Numbers.h"
#include "platform/text/TextHelpers.h"
#include "platform/text/Utf8.h"
#include "platform/ui/Application.h"
#include "server/AberturasDesktop.h"
#include "server/ConfigNuvem.h"
#include "server/PrincipalDesktop.h"
#include "server/ServerModule.h"
#include "sync/ImportaJson.h"
#include "sync/SincronizacaoRec.h"

namespace qv::monitoring {

using qv::ui::Event;
using qv::ui::GridColumn;
using qv::ui::Label;
namespace ev = qv::ui::ev;

namespace {

// Indexes of pgPrincipal's pages, in the order the form defines them; SelecionaAba and
// pgPrincipalChangeValue compare against them.
constexpr int kAbaMovimentos = 0, kAbaPreCadastro = 1, kAbaFlex = 2, kAbaCheckIn = 3, kAbaInfo = 4;
constexpr int kLinhasPorPagina = 50;
constexpr const char* kSemRegistros = "Nenhum registro no período...";
constexpr const char* kDataInvertida = "Data Inicial não pode ser maior que a data final.";
constexpr const char* kErroConsulta = "Erro ao realizar consulta.";
constexpr const char* kErroConsultaPreCad = "Erro ao realizar consulta Pré Cadastro.";
constexpr const char* kIndisponivel = "Função indisponível!";
constexpr const char* kImgPedido = "img/monitoramento/novopedido.svg";
constexpr const char* kImgSucesso = "img/monitoramento/success.svg";
constexpr const char* kImgErro = "img/monitoramento/error.svg";
// DadosMapa text shorter than 6 characters is refused before its fields are read.
constexpr int kAltoMinimoMapa = 6;  // "|lat|lng|" shorter than this has no usable position

// A date picker's day; nothing when its text is no date.
std::optional<db::Date> Dia(const qv::ui::Edit& edit) {
  // The picker's own date converted to the database type; an empty or malformed text gives
  // nullopt, which the queries report as an error.
  const auto d = edit.DateValue();
  if (!d) return std::nullopt;
  return db::Date{d->year, d->month, d->day};
}

db::Database& Conexao() { return server::UniServerModule().Conexao(); }

std::string Codigo(const db::Value& v) { return v.asString(); }

// Built once and shared by every movements listing. A null formatter shows the value as it is;
// IDMOV is also the model's key column.
const std::vector<LinhasConsulta::Coluna>& ColunasMovimentos() {
  static const std::vector<LinhasConsulta::Coluna> colunas{
      {"CODFILIAL", nullptr},  {"NUMEROMOV", nullptr},  {"DATAEMISSAO", DataBR},
      {"CODCFO", nullptr},     {"NOMEFANTASIA", nullptr}, {"VALORBRUTO", Dinheiro},
      {"VALORDESC", Dinheiro}, {"VALORLIQUIDO", Dinheiro}, {"IDMOV", Codigo}};
  return colunas;
}

// Same pattern for pre-registrations; the key given in pConsultaPreCadastro is CODCFO, which
// UniDBGrid2.Key returns on a double click.
const std::vector<LinhasConsulta::Coluna>& ColunasPreCadastros() {
  static const std::vector<LinhasConsulta::Coluna> colunas{
      {"CODCFO", nullptr},   {"NOMEFANTASIA", nullptr}, {"NOME", nullptr},     {"CGCCFO", nullptr},
      {"INSCRESTADUAL", nullptr}, {"TELEFONE", nullptr}, {"STATUSPRECADASTRO", nullptr}, {"RUA", nullptr},
      {"NUMERO", nullptr},   {"COMPLEMENTO", nullptr},  {"BAIRRO", nullptr},   {"CIDADE", nullptr},
      {"CODETD", nullptr},   {"CEP", nullptr},          {"IDPRECLI", Codigo},  {"DATACRIACAO", DataHoraBR},
      {"TIPO", nullptr}};
  return colunas;
}

struct Legenda {
  qv::ui::Button* botao;
  const char* texto;
  const char* icone;
};

// Sets each button's caption and icon from the list.
void Legendas(std::initializer_list<Legenda> legendas) {
  for (const auto& l : legendas) {
    l.botao->SetCaption(l.texto);
    l.botao->SetIcon(l.icone);
  }
}

void HojeEm(qv::ui::Edit& edit) {
  const auto hoje = text::LocalNow().date;
  edit.SetDate(hoje.y, hoje.m, hoje.d);
}

}  // namespace

// The tab bars are hidden, so only the menu buttons and SelecionaAba change pages. UniLabel41
// starts with the sales tab's caption to match the active page.
TfrmPainelVendedor::TfrmPainelVendedor(qv::ui::Session& s) : Form(s, ClassName) {
  SetWidth(826);
  SetHeight(579);
  DesenhaMenu();
  DesenhaGrades();
  DesenhaFlex();
  LigaEventos();
  LigaEventosFlex();
  pgPrincipal.SetTabBarVisible(false);
  pgPrincipal.SetActivePage(kAbaMovimentos);
  UniLabel41.SetCaption(tbVendas.Caption());
  lblInfoSelectConta.SetCaption("Selecione uma conta p/ visualizar as informações");
  UniPageControl1.SetTabBarVisible(false);
}

void TfrmPainelVendedor::DesenhaMenu() {
  lblVendedor.SetCaption("[000] Vendedor");
  Legendas({{&UniButton10, "Movimentos", "fas fa-shopping-cart"},
            {&UniButton2, "Flex", "fas fa-wallet"},
            {&UniButton3, "Check-In / Check-Out", "fas fa-route"},
            {&UniButton1, "Pré-Cadastros", "fas fa-user-plus"},
            {&UniButton5, "Inform. Vendedor", "fas fa-info-circle"},
            {&UniButton4, "Fechar", "fas fa-times"}});
  // The seller-information button stays hidden until the seller label is double-clicked.
  UniButton5.SetVisible(false);
  btnFechar.SetVisible(false);
  for (auto* combo : {&cbTipoMov, &cbTipoMovCheckIn}) {
    combo->SetItems(ItensTipoMov());
    // Both movement-kind combos start on the pre-sale item.
    combo->SetItemIndex(kItemPreVenda);
  }
  cbTipoPreCad.SetItems(ItensStatusPreCad());
  cbTipoPreCad.SetItemIndex(kItemTodos);
  UniComboBox2.SetItems({"Pedidos", "Localizacao", "Pre-Cadastro"});
  UniComboBox2.SetItemIndex(0);
  edtDataIniVen.SetHint("Data Inicial");
  edtDataIniPreCad.SetHint("Data Inicial");
  edtDataIniCheck.SetHint("Data Inicial");
  edtDataInfoVend.SetHint("Data Inicial");
  UniButton6.SetCaption("Fechar Visualização");
  UniButton8.SetCaption("Formatar JSON");
  UniButton19.SetCaption("Voltar");
  memoVisualizaArquivo.SetReadOnly(true);
  for (auto* rotulo : {&UniLabel49, &UniLabel50}) rotulo->SetCaption("0000");
  for (auto* abaixo : {&UniButton14, &UniButton16}) {
    abaixo->SetIcon("fas fa-arrow-down");
    abaixo->SetHint("Diminuir Sequencial");
  }
  for (auto* acima : {&UniButton15, &UniButton17}) {
    acima->SetIcon("fas fa-arrow-up");
    acima->SetHint("Aumentar Sequencial");
  }
  // Masks the route's scroll box while the route search runs, because that search also waits on
  // the distance service.
  edtPesqCheck.SetScreenMask("Carregando...", &sbCheckIn);
}

void TfrmPainelVendedor::DesenhaGrades() {
  using qv::ui::Align;
  UniDBGrid1.SetColumns({{"Filial", 50, true, false, Align::Center},
                         {"Núm. Movimento", 110, true, true},
                         {"Emissão", 80, true, false, Align::Center},
                         {"Cód. Cliente", 0, false},
                         {"Nome Cliente", 0},
                         {"Valor Bruto", 90, true, false, Align::Right},
                         {"Valor Desconto", 90, true, false, Align::Right},
                         {"Valor Líquido", 90, true, false, Align::Right},
                         {"ID", 60, true, false, Align::Center}});
  UniDBGrid2.SetColumns({{"Código", 70, true, true},
                         {"Nome Fantasia", 150},
                         {"Razão Social", 180},
                         {"CPF/CNPJ", 120},
                         {"Inscrição Estadual", 110},
                         {"Telefone/Celular", 110},
                         {"Status", 50, true, true, Align::Center},
                         {"Rua", 150},
                         {"Número", 60},
                         {"Complemento", 100},
                         {"Bairro", 100},
                         {"Cidade", 100},
                         {"Estado", 50},
                         {"CEP", 80},
                         {"Cód. Pré Cad", 80, true, true},
                         {"Data Cadastro", 130, true, true},
                         {"TIPO", 0, false}});
  // Both grids page 50 rows at a time and show the same empty text.
  for (auto* grade : {&UniDBGrid1, &UniDBGrid2}) {
    grade->SetEmptyText(kSemRegistros);
    grade->SetPageSize(kLinhasPorPagina);
  }
}

void TfrmPainelVendedor::LigaEventos() {
  On(lblVendedor, ev::DblClick, &TfrmPainelVendedor::lblVendedorDblClick);
  UniButton10.On(ev::Click, [this](const Event&) { SelecionaAba(kAbaMovimentos); });
  UniButton1.On(ev::Click, [this](const Event&) { SelecionaAba(kAbaPreCadastro); });
  UniButton2.On(ev::Click, [this](const Event&) {
    SelecionaAba(kAbaFlex);
    btnPesqFlexClick();
  });
  UniButton3.On(ev::Click, [this](const Event&) { SelecionaAba(kAbaCheckIn); });
  UniButton5.On(ev::Click, [this](const Event&) { SelecionaAba(kAbaInfo); });
  // Both close buttons and Escape (key 27) close the form.
  for (auto* fechar : {&UniButton4, &btnFechar}) fechar->On(ev::Click, [this](const Event&) { Close(); });
  OnKey(27, [this] { Close(); });
  // The searches run on Enter and on the edit's search button.
  const struct {
    qv::ui::Edit* edit;
    void (TfrmPainelVendedor::*busca)();
  } buscas[] = {{&edtPesqMov, &TfrmPainelVendedor::pConsultaMovimentos},
                {&edtPesqPreCad, &TfrmPainelVendedor::pConsultaPreCadastro},
                {&edtPesqCheck, &TfrmPainelVendedor::pListaCheckInOut},
                {&UniEdit2, &TfrmPainelVendedor::pListaArquivosRecebidos}};
  for (const auto& b : buscas) {
    auto busca = b.busca;
    // The received-files edit gets only the search button, not Enter.
    if (b.edit != &UniEdit2)
      b.edit->On(ev::KeyPress, [this, busca](const Event& e) {
        // Key 13 is Enter.
        if (e.Int("key") == 13) (this->*busca)();
      });
    b.edit->AddTrigger({"fas fa-search", "Pesquisar"});
    b.edit->OnTrigger([this, busca](int botao) {
      // Trigger 0 is the search button added just above.
      if (botao == 0) (this->*busca)();
    });
  }
  // A single click moves the selection and refreshes the movement labels and idmovAtual_.
  UniDBGrid1.OnRowClick([this](int linha) {
    UniDBGrid1.SetSelectedRow(linha);
    DSS_VendasDataChange();
  });
  UniDBGrid1.OnRowDblClick([this](int linha) { UniDBGrid1DblClick(linha); });
  UniDBGrid2.OnRowDblClick([this](int linha) { UniDBGrid2DblClick(linha); });
  On(listFile, ev::DblClick, &TfrmPainelVendedor::listFileDblClick);
  UniButton6.On(ev::Click, [this](const Event&) { UniPageControl1.SetActivePage(0); });
  UniButton8.On(ev::Click, [this](const Event&) { UniPageControl1.SetActivePage(2); });
  UniButton19.On(ev::Click, [this](const Event&) { UniPageControl1.SetActivePage(1); });
  UniButton14.On(ev::Click, [this](const Event&) { MudaContadorClick(Contador::Pedidos, UniLabel49, -1); });
  UniButton15.On(ev::Click, [this](const Event&) { MudaContadorClick(Contador::Pedidos, UniLabel49, +1); });
  UniButton16.On(ev::Click, [this](const Event&) { MudaContadorClick(Contador::PreCadastros, UniLabel50, -1); });
  UniButton17.On(ev::Click, [this](const Event&) { MudaContadorClick(Contador::PreCadastros, UniLabel50, +1); });
}

// Must run before the form is shown. CriaFlex replaces the flex view, so nothing of the previous
// seller's accounts is kept.
void TfrmPainelVendedor::DefineVendedor(const std::string& codven, const std::string& legenda) {
  codven_ = codven;
  lblVendedor.SetHint(codven);
  lblVendedor.SetCaption(legenda);
  CriaFlex();
}

// Every showing starts on today's movements of the chosen kind.
void TfrmPainelVendedor::OnShow() {
  for (auto* data : {&edtDataIniVen, &edtDataFimVen, &edtDataIniPreCad, &edtDataFimPreCad, &edtDataIniCheck,
                     &edtDataFimCheck, &DTInicioFlex, &DTValidadeFlex, &edtDataInfoVend})
    HojeEm(*data);
  // The initial movements query uses the dates just set, so it lists today.
  pConsultaMovimentos();
}

void TfrmPainelVendedor::lblVendedorDblClick() { UniButton5.SetVisible(!UniButton5.Visible()); }

// Runs the tab's loading right after switching, so the menu buttons load the page they open.
void TfrmPainelVendedor::SelecionaAba(int aba) {
  pgPrincipal.SetActivePage(aba);
  pgPrincipalChangeValue();
}

void TfrmPainelVendedor::pgPrincipalChangeValue() {
  const int aba = pgPrincipal.ActivePageIndex();
  if (const auto* pagina = pgPrincipal.ActivePage()) UniLabel41.SetCaption(pagina->Caption());
  // Pre-registrations are queried on the first entry or while the list is empty; later entries
  // keep the last listing and its filters.
  if (aba == kAbaPreCadastro && (!preCadastros_ || preCadastros_->RowCount() == 0)) pConsultaPreCadastro();
  if (aba == kAbaInfo) CarregaContadores();
  if (aba == kAbaFlex) EntraFlex();
}

// ------------------------------------------------------------------------------- movements

void TfrmPainelVendedor::pConsultaMovimentos() {
  const auto inicio = Dia(edtDataIniVen), fim = Dia(edtDataFimVen);
  // Returning ShowMessage leaves the grid as the previous query left it.
  if (!inicio || !fim) return ShowMessage(kErroConsulta);
  if (*fim < *inicio) return ShowMessage(kDataInvertida);
  db::Rows linhas;
  try {
    // The filter is the seller, the kind letter of the combo, both days and the search text.
    linhas = ConsultaMovimentos(Conexao(), {codven_, LetraTipoMov(cbTipoMov.ItemIndex()), *inicio, *fim,
                                            edtPesqMov.Text()});
  } catch (const std::exception&) {
    return ShowMessage(kErroConsulta);
  }
  // A new model each time; the grid holds the shared pointer, so the old rows stay alive until the
  // grid lets go.
  movimentos_ = std::make_shared<LinhasConsulta>(std::move(linhas), ColunasMovimentos(), "IDMOV");
  UniDBGrid1.SetModel(movimentos_);
  // Selects the first row, or -1 for none, before DSS_VendasDataChange reads the selection.
  UniDBGrid1.SetSelectedRow(movimentos_->RowCount() > 0 ? 0 : -1);
  // The detail panel shows only when there is a movement to describe.
  UniContainerPanel6.SetVisible(movimentos_->RowCount() > 0);
  DSS_VendasDataChange();
}

void TfrmPainelVendedor::DSS_VendasDataChange() {
  const int linha = UniDBGrid1.SelectedRow();
  // Idmov 0 means no movement; UniDBGrid1DblClick opens nothing then. The info labels keep their
  // last text.
  if (!movimentos_ || linha < 0 || linha >= movimentos_->RowCount()) {
    idmovAtual_ = 0;
    return;
  }
  const db::Row& mov = movimentos_->Linha(linha);
  idmovAtual_ = mov["IDMOV"].asInt();
  lblInfoNmrMov.SetCaption(mov["NUMEROMOV"].asString());
  lblInfoDataEmissao.SetCaption(DataBR(mov["DATAEMISSAO"]));
  lblInfoValorLiq.SetCaption(Dinheiro(mov["VALORLIQUIDO"]));
}

void TfrmPainelVendedor::UniDBGrid1DblClick(int linha) {
  UniDBGrid1.SetSelectedRow(linha);
  DSS_VendasDataChange();
  // Opens the order only when the selected row has an IDMOV above 0.
  if (idmovAtual_ > 0) AbreVisualizaPedido(GetSession(), idmovAtual_);
}

// ------------------------------------------------------------------------------- pre-registrations

void TfrmPainelVendedor::pConsultaPreCadastro() {
  const auto inicio = Dia(edtDataIniPreCad), fim = Dia(edtDataFimPreCad);
  // Unlike movements, inverted dates are not refused here; the query receives them as given.
  if (!inicio || !fim) return ShowMessage(kErroConsultaPreCad);
  db::Rows linhas;
  try {
    linhas = ConsultaPreCadastros(Conexao(), {*inicio, *fim, LetraStatusPreCad(cbTipoPreCad.ItemIndex()),
                                              edtPesqPreCad.Text()});
  } catch (const std::exception&) {
    return ShowMessage(kErroConsultaPreCad);
  }
  preCadastros_ = std::make_shared<LinhasConsulta>(std::move(linhas), ColunasPreCadastros(), "CODCFO");
  UniDBGrid2.SetModel(preCadastros_);
}

void TfrmPainelVendedor::UniDBGrid2DblClick(int linha) {
  // The row's key is its CODCFO, from the key column given to the model.
  const std::string codcfo = UniDBGrid2.Key(linha);
  try {
    // Reads the full client row of company 1 only.
    const auto linhas = Conexao().query("SELECT F.* FROM FCFO F WHERE F.CODEMPRESA = 1 AND F.CODCFO = :COD",
                                        {{"COD", codcfo}});
    if (linhas.empty()) return;
    // The opener is installed elsewhere; without it a warning toast shows instead of a form.
    if (!server::Aberturas().preCadastro) return GetSession().Toast(qv::ui::ToastType::Warning, kIndisponivel);
    server::Aberturas().preCadastro(GetSession(), linhas[0]);
    // A decision in the review lists the pre-registrations again, while this panel is open, so
    // the rows show what was stored.
    if (auto* revisao = GetSession().Find<TfrmPreCadastroCliente>()) {
      auto listaDeNovo = [&s = GetSession()] {
        if (auto* painel = s.Find<TfrmPainelVendedor>()) painel->pConsultaPreCadastro();
      };
      revisao->AoExcluir = listaDeNovo;
      revisao->AoDecidir = listaDeNovo;
    }
  } catch (const std::exception&) {
  }
}

// ------------------------------------------------------------------------------- route

void TfrmPainelVendedor::pLimpaCheckInOut() {
  // The cards' controls go first; their handlers use indexes into rota_, and pImprimirClick and
  // the others check those indexes against rota_.size().
  FreeChildren(sbCheckIn);
  rota_.clear();
}

void TfrmPainelVendedor::pListaCheckInOut() {
  // Cleared before the dates are checked, so an error leaves an empty route rather than a stale
  // one.
  pLimpaCheckInOut();
  const auto inicio = Dia(edtDataIniCheck), fim = Dia(edtDataFimCheck);
  if (!inicio || !fim) return ShowMessage(kErroConsulta);
  try {
    rota_ = LeVisitas(ConsultaRota(Conexao(), {codven_, LetraTipoMov(cbTipoMovCheckIn.ItemIndex()), *inicio, *fim,
                                               edtPesqCheck.Text()}));
  } catch (const std::exception&) {
    return ShowMessage(kErroConsulta);
  }
  // TrechosDaRota fills one entry per visit: the visit's leg index in the request list, or a
  // negative value when the visit has no leg to ask.
  std::vector<int> indiceTrecho;
  // One batch for the whole route; the settings are a snapshot taken now.
  const auto distancias = ConsultaDistancias(ServicosWeb(), TrechosDaRota(rota_, indiceTrecho));
  for (int i = 0; i < static_cast<int>(rota_.size()); ++i) {
    std::optional<DistanciaTempo> trecho;
    std::optional<std::string> tempo;
    // A visit without a leg passes nullopt, and HtmlRota draws the connector without distance.
    if (indiceTrecho[i] >= 0) trecho = distancias[indiceTrecho[i]];
    // The time since the previous visit needs only that visit's position and both times; without
    // them the connector shows the zero time.
    if (i > 0 && TemPosicao(rota_[i - 1]) && rota_[i - 1].checkOut && rota_[i].checkIn)
      tempo = TextoIntervalo(*rota_[i - 1].checkOut, *rota_[i].checkIn);
    // Each visit gets its connector above its card, the first visit included; the names ending in
    // the index keep the controls unique.
    AdicionaConector(i, trecho, tempo);
    AdicionaCartao(i, rota_[i]);
  }
}

void TfrmPainelVendedor::AdicionaConector(int i, const std::optional<DistanciaTempo>& trecho,
                                          const std::optional<std::string>& tempo) {
  const std::string n = std::to_string(i);
  auto& conector = Create<qv::ui::Panel>("pnlEspac_" + n, &sbCheckIn);
  conector.AddClass("qv-rota-conector");
  Create<qv::ui::HTMLFrame>("lbl12_" + n, &conector).SetHtml(HtmlRota(trecho));
  Create<qv::ui::HTMLFrame>("lbl13_" + n, &conector).SetHtml(HtmlIntervalo(tempo));
  auto& barra = Create<Label>("lbl14_" + n, &conector);
  barra.SetCaption("|");
  barra.AddClass("qv-rota-barra");
}

void TfrmPainelVendedor::AdicionaCartao(int i, const Visita& v) {
  const std::string n = std::to_string(i);
  auto& cartao = Create<qv::ui::Panel>("pnl_" + n, &sbCheckIn);
  cartao.AddClass("pnlroundLoginDesktop");
  cartao.AddClass("qv-rota-cartao");
  auto& icone = Create<qv::ui::Image>("img_" + n, &cartao);
  icone.SetSrc(IconeTipoMov(v.tipo));
  icone.AddClass("qv-rota-tipo");
  auto rotulo = [&](const std::string& nome, int left, int top, const std::string& texto, const char* classe) {
    auto& lbl = CriaRotulo(*this, nome + "_" + n, cartao, left, top, texto, classe);
    // A cancelled visit strikes through its client line and its value, but not its kind or times.
    if (v.cancelado && (nome == "lbl2" || nome == "lbl3")) lbl.AddClass("qv-riscado");
  };
  rotulo("lbl", 56, 4, NomeTipoMov(v.tipo) + (v.cancelado ? "  (Cancelado)" : ""), "qv-rota-tipotexto");
  rotulo("lbl2", 56, 16, "(" + v.codcfo + ") - " + text::FirstChars(v.nomeFantasia, 24), "qv-rota-cliente");
  // The value is printed from the raw amount with four implied decimals in the money format.
  rotulo("lbl3", 56, 30, "R$" + text::FormatMoney(text::Decimal::FromScaled(v.valorLiquido.raw(), 4)),
         "qv-rota-valor");
  rotulo("lbl4", 317, 16, "Check-In", "qv-rota-cliente");
  rotulo("lbl5", 420, 16, "Check-Out", "qv-rota-cliente");
  // Each frame gets zero width and height, leaving its size to the qv-rota-html class.
  auto html = [&](const std::string& nome, int left, int top, const qv::ui::TrustedHtml& conteudo) -> auto& {
    auto& frame = Create<qv::ui::HTMLFrame>(nome + "_" + n, &cartao);
    frame.SetHtml(conteudo);
    frame.SetBounds(left, top, 0, 0);
    frame.AddClass("qv-rota-html");
    return frame;
  };
  html("lbl6", 521, 5, HtmlDia(v.checkIn)).AddClass("qv-rota-dia");
  html("lbl7", 317, 30, HtmlHora(v.checkIn));
  html("lbl8", 420, 30, HtmlHora(v.checkOut));
  // The icons name their visit by the card's index, which must still be one of the route's.
  html("lbl9", 521, 30, HtmlIcone("fas fa-print", "imprimir")).OnAjax([this, i](const Event&) { pImprimirClick(i); });
  // The share icon only reports that the feature is unavailable; see pCompartilhaWhatsapp.
  html("lbl10", 545, 30, HtmlIcone("fab fa-whatsapp", "compartilhar")).OnAjax([this, i](const Event&) {
    pCompartilhaWhatsapp(i);
  });
  html("lbl11", 569, 30, HtmlIcone("fas fa-map-marker-alt", "mapa")).OnAjax([this, i](const Event&) { pAbreMapa(i); });
}

void TfrmPainelVendedor::pImprimirClick(int i) {
  // A click from a card of an earlier listing may carry an index that rota_ no longer has; such a
  // click is ignored.
  if (i < 0 || i >= static_cast<int>(rota_.size())) return;
  pImprimeMovimento(GetSession(), rota_[i].idmov);
}

void TfrmPainelVendedor::pCompartilhaWhatsapp(int i) {
  if (i < 0 || i >= static_cast<int>(rota_.size())) return;
  ShowMessage("Recurso em análise.");
}

void TfrmPainelVendedor::pAbreMapa(int i) {
  if (i < 0 || i >= static_cast<int>(rota_.size())) return;
  const std::string dados = DadosMapa(rota_[i]);
  // For example, a visit without a recorded position gives a short text and the "invalid location"
  // message.
  if (static_cast<int>(dados.size()) < kAltoMinimoMapa) return ShowMessage("Localização Inválida");
  // Fields 1 and 2 of "|lat|lng|" are the latitude and longitude texts, used unencoded in the map
  // URL.
  const std::string url =
      UrlMapa(ServicosWeb(), text::ExtrairRegistro(dados, 1, "|"), text::ExtrairRegistro(dados, 2, "|"));
  // The URL is passed as a JS string. If the browser blocks the new window, an alert tells the
  // user that pop-ups are blocked.
  GetSession().RunScript("var newWin = window.open(" + qv::ui::JsString(url) +
                         ");if(!newWin || newWin.closed || typeof newWin.closed=='undefined') "
                         "{alert(" + qv::ui::JsString("Atenção, os pop-ups para esta página estão bloqueados!") +
                         ");}");
}

// ------------------------------------------------------------------------------- received files

void TfrmPainelVendedor::pListaArquivosRecebidos() {
  // Everything from the last listing is cleared first, so a missing date leaves no list and no
  // remembered folder.
  listFile.ClearItems();
  UniPageControl1.SetActivePage(0);
  pastaListada_.clear();
  arquivosListados_.clear();
  const auto dia = edtDataInfoVend.DateValue();
  if (!dia) return;
  // The folder depends on the data folder, the seller, the combo item (orders, location or
  // pre-registration) and the picked day. It is kept so a later double click opens from it.
  pastaListada_ = PastaRecebidos(server::UniServerModule().PastaDados(), codven_, UniComboBox2.ItemIndex(),
                                 {dia->year, dia->month, dia->day});
  arquivosListados_ = ListaArquivosPedidos(pastaListada_);
  listFile.SetItems(arquivosListados_);
}

void TfrmPainelVendedor::pLimpaPedidosArquivo() { FreeChildren(sbPedidos); }

// The file opens from the folder it was listed from, whatever the date picker says now. However
// large the file, the memo gets at most its first megabyte and the orders their first panels.
void TfrmPainelVendedor::listFileDblClick(const Event& e) {
  // The event's index when given, otherwise the list's selection; -1 means none.
  const int indice = static_cast<int>(e.Int("index").value_or(listFile.ItemIndex()));
  if (indice < 0) return ShowMessage("Selecione algum arquivo.");
  // An index beyond the listed files, for example from a list changed meanwhile, is ignored.
  if (indice >= static_cast<int>(arquivosListados_.size())) return;
  pLimpaPedidosArquivo();
  const auto caminho = pastaListada_ / arquivosListados_[indice];
  std::error_code semArquivo;
  // The error_code overload does not throw; a vanished file ends the handler silently.
  const std::uintmax_t tamanho = std::filesystem::file_size(caminho, semArquivo);
  if (semArquivo) return;
  const std::uintmax_t limite = sync::OpcoesSincronizacaoRec().limiteArquivo;
  // Above the import's own limit the orders are not parsed; only the start of the file is shown.
  if (tamanho > limite) return MostraArquivoAcimaDoLimite(caminho, tamanho, limite);
  const auto bytes = qv::os::ReadFile(caminho);
  if (!bytes) return;
  // The bytes are converted to UTF-8 text before the memo and the order parser see them.
  const std::string texto = sync::TextoUtf8(*bytes);
  memoVisualizaArquivo.SetText(TextoParaVisualizar(texto, tamanho));
  PedidosArquivo pedidos;
  std::string falha;
  try {
    // A parse error keeps the orders read up to the failure, which are still shown, and its
    // message is reported at the end.
    LePedidosArquivo(texto, pedidos);
  } catch (const std::exception& erro) {
    falha = erro.what();
  }
  try {
    // Fills each order's movement fields. If this fails, its message replaces any parse message.
    ProcuraMovimentos(Conexao(), pedidos.lidos);
  } catch (const std::exception&) {
    falha = "não foi possível consultar os movimentos";
  }
  for (int i = 0; i < static_cast<int>(pedidos.lidos.size()); ++i) AdicionaPedidoArquivo(i, pedidos.lidos[i]);
  if (const std::string ocultos = TextoPedidosOcultos(pedidos); !ocultos.empty()) AdicionaAvisoPedidos(ocultos);
  UniPageControl1.SetActivePage(1);
  // The message comes after the viewer page is shown, so the partial result is visible behind it.
  if (!falha.empty()) ShowMessage("Não foi possível ler o arquivo: " + falha + ".");
}

// A file larger than the import reads (placed by hand): its start is shown, its orders are not read.
void TfrmPainelVendedor::MostraArquivoAcimaDoLimite(const std::filesystem::path& caminho, std::uintmax_t tamanho,
                                                     std::uintmax_t limite) {
  // Reads only the file's start; a read failure leaves the viewer unchanged.
  const auto inicio = qv::os::ReadFileStart(caminho, kTextoMaximoArquivo + 4);
  if (!inicio) return;
  memoVisualizaArquivo.SetText(TextoParaVisualizar(sync::TextoUtf8(*inicio), tamanho));
  UniPageControl1.SetActivePage(1);
  ShowMessage("Não foi possível ler o arquivo: " + sync::TextoTamanho(tamanho) + ", acima do limite de " +
              sync::TextoTamanho(limite) + ".");
}

// The line after the order panels that says how many orders of the file are not shown.
void TfrmPainelVendedor::AdicionaAvisoPedidos(const std::string& texto) {
  auto& painel = Create<qv::ui::Panel>("pnlPedidosOcultos", &sbPedidos);
  painel.AddClass("qv-pedido-arquivo");
  // One bold line in its own panel after the order panels.
  CriaRotulo(*this, "lblPedidosOcultos", painel, 63, 5, texto, "qv-item-negrito");
}

// Named apart from the route's cards, which may be on the same form at the same time.
void TfrmPainelVendedor::AdicionaPedidoArquivo(int i, const PedidoArquivo& p) {
  const std::string n = std::to_string(i);
  auto& painel = Create<qv::ui::Panel>("pnlPedido_" + n, &sbPedidos);
  painel.AddClass("qv-pedido-arquivo");
  painel.SetHoverClass("effectPanel");
  auto& img = Create<qv::ui::Image>("imgPedido_" + n, &painel);
  img.SetSrc(kImgPedido);
  img.SetBounds(3, 3, 40, 31);
  auto& lbl = CriaRotulo(*this, "lblPedido_" + n, painel, 63, 5,
                         "(" + p.idpedido + ")  / " + p.codven + " / " + p.codcfo + " / R$ " + p.valor + " / " + p.data,
                         "qv-item-negrito");
  lbl.SetHint("ID Pedido / Cód. Vendedor / Cód. CFO / Valor Líquido / Data Emissao");
  auto& check = Create<qv::ui::Image>("imgcheck_" + n, &painel);
  check.SetBounds(370, 3, 30, 21);
  // An idmov below 1 means no movement was found for the order and shows the error icon; otherwise
  // the hint gives the movement's id and number.
  if (p.idmov < 1) {
    check.SetSrc(kImgErro);
  } else {
    check.SetSrc(kImgSucesso);
    check.SetHint("ID Mov : " + std::to_string(p.idmov) + " / Nº Mov: " + p.numeroMov);
  }
}

void TfrmPainelVendedor::CarregaContadores() {
  try {
    UniLabel49.SetCaption(std::to_string(LeContador(Conexao(), codven_, Contador::Pedidos)));
    UniLabel50.SetCaption(std::to_string(LeContador(Conexao(), codven_, Contador::PreCadastros)));
  } catch (const std::exception&) {
    UniLabel49.SetCaption("");
    UniLabel50.SetCaption("");
  }
}

// The counter moves in the database by one statement, and the label shows what is stored then.
void TfrmPainelVendedor::MudaContadorClick(Contador contador, Label& rotulo, int passo) {
  const std::string texto = rotulo.Caption();
  // Only a caption made of digits and "-" is acted on, so an empty or unread counter stays
  // untouched.
  if (texto.empty() || texto.find_first_not_of("-0123456789") != std::string::npos) return;
  const auto abaixoDeZero = [this] { ShowMessage("Não é possível diminuir o valor abaixo de 0."); };
  // A decrease from a shown value of 0 or less is refused without touching the database. For
  // example, "0" with step -1 only shows the message.
  if (passo < 0 && std::stoll(texto) <= 0) return abaixoDeZero();
  try {
    // MudaContador reports whether the stored value would go below zero or whether the seller has
    // no counter row. In either case the label is still refreshed from the database.
    const Mudanca feita = MudaContador(Conexao(), codven_, contador, passo);
    if (feita == Mudanca::AbaixoDeZero) abaixoDeZero();
    if (feita == Mudanca::SemLinha) ShowMessage("Não foi possível gravar o sequencial.");
    rotulo.SetCaption(std::to_string(LeContador(Conexao(), codven_, contador)));
  } catch (const std::exception&) {
    ShowMessage("Não foi possível gravar o sequencial.");
  }
}

// ------------------------------------------------------------------------------- registration

void RegistraMonitoramento(qv::ui::Application& app) {
  // Registration is what makes the session able to create these forms with Get and Find.
  app.RegisterForm<TfrmPainelVendedor>();
  app.RegisterForm<TfrmVisualizaPedido>();
  RegistraRelatorios(app);  // the prints, the charts and the review
  // The environment is read again here, so a value set before registration replaces the one read
  // at static initialisation.
  DefineServicosWeb(ConfigServicosWeb::DoAmbiente());
  server::Aberturas().painelVendedor = [](qv::ui::Session& s, const server::PainelVendedor& p) {
    auto& painel = s.Get<TfrmPainelVendedor>();
    // An open panel is left as it is: a second request, even for another seller, neither switches
    // seller nor opens a second panel.
    if (painel.Showing()) return;
    painel.DefineVendedor(p.codven, p.legenda);
    painel.ShowModal();
  };
  // Any part of the server can open an order view by IDMOV through this opener.
  server::Aberturas().pedido = [](qv::ui::Session& s, int64_t idmov) { AbreVisualizaPedido(s, idmov); };
}

// ------------------------------------------------------------------------------- flex accounts

namespace {

// Pages of pgInfoContaFlex; the accounts page has no visible tab and is reached only by
// btnPesqFlexClick.
constexpr int kPaginaVendasFlex = 0, kPaginaExtratoFlex = 1, kPaginaContasFlex = 2;
// The value edits accept only digits, comma, point and minus; the minus marks a withdrawal.
constexpr const char* kTeclasValorFlex = "0123456789,.-";

// The picker holds only a day. If its day is still the one of atual, atual is returned with its
// time, so 14:30 on that day stays 14:30. Another day gives that day at 00:00:00, and an
// unreadable picker keeps atual.
DataHora DataDe(const qv::ui::Edit& edit, const DataHora& atual) {
  const auto d = edit.DateValue();
  if (!d) return atual;
  const text::CivilDate dia{d->year, d->month, d->day};
  // The picker shows the day only: a date-time the tab set stays whole while its day is kept.
  return dia == atual.date ? atual : DataHora{dia, 0, 0, 0};
}

}  // namespace

void TfrmPainelVendedor::CriaFlex() {
  AmbienteFlex ambiente;
  ambiente.codven = codven_;
  ambiente.nuvem = server::ConfiguracaoNuvem();
  // Each callback looks the desktop form up when it runs, so it works whether or not that form
  // exists when the panel is created. Without it, the CNPJ is empty, the session counts as not
  // authenticated, authenticating does nothing and there are no tokens.
  auto desktop = [this]() { return GetSession().Find<server::TPrincDesktop>(); };
  ambiente.cnpj = [desktop] { auto* d = desktop(); return d ? d->CNPJ() : std::string(); };
  ambiente.autenticado = [desktop] { auto* d = desktop(); return d && d->fAutenticado(); };
  ambiente.autentica = [desktop] { if (auto* d = desktop()) d->pAutentica(); };
  ambiente.tokens = [desktop]() -> std::shared_ptr<cloud::TokenSource> {
    auto* d = desktop();
    return d ? d->FAutenticacao : nullptr;
  };
  // Replacing flex_ drops the previous seller's view; the grids are rebound below to the new
  // view's tables.
  flex_ = std::make_unique<VisaoFlex>(std::move(ambiente));
  gridPedidosFlex.SetModel(LinhasPedidosFlex(flex_->tbPedidoFlex));
  UniDBGrid4.SetModel(LinhasExtratoFlex(flex_->tbExtratoContaFlex));
  SBContasFlex.SetHtml(HtmlCartoesFlex({}));
  MostraTotaisFlex();
  // Ends in the search state: no account selected and the accounts page active.
  btnPesqFlexClick();
}

void TfrmPainelVendedor::DesenhaFlex() {
  Legendas({{&btnAddFlex, "Adicionar", "fas fa-plus-circle"},
            {&btnCancelaFlex, "Cancelar", "fas fa-times-circle"},
            {&btnConfirmaAddFlex, "Confirmar", "fas fa-check-circle"},
            {&btnPesqFlex, "Pesquisar", "fas fa-search"},
            {&UniButton9, "Confirmar", "fas fa-check-circle"}});
  UniButton9.SetHint("Adicionar Valor");
  // Covering the statement while a posting runs keeps a second click off the button.
  UniButton9.SetScreenMask("Aguarde...", &tbExtratoFlex);
  edtValorFlex.SetHint("Informe - (menos) para sangria.");
  for (auto* valor : {&UniEdit1, &edtValorFlex}) {
    valor->SetPlaceholder("0.00");
    valor->SetAllowedKeys(kTeclasValorFlex);
  }
  tbPedidosFlex.SetIcon("fas fa-search-dollar");
  tbExtratoFlex.SetIcon("fas fa-dollar-sign");
  tbContasFlex.SetTabVisible(false);  // its tab never shows
  gridPedidosFlex.SetColumns(ColunasPedidosFlex());
  gridPedidosFlex.SetEmptyText("Nenhum Registro...");
  UniDBGrid4.SetColumns(ColunasExtratoFlex());
  UniDBGrid4.SetRowNumbers(true);
  UniDBGrid4.SetPageSize(20);
  UniDBGrid4.SetEmptyText("Nenhum Registro...");
}

void TfrmPainelVendedor::LigaEventosFlex() {
  btnAddFlex.On(ev::Click, [this](const Event&) { btnAddFlexClick(); });
  btnConfirmaAddFlex.On(ev::Click, [this](const Event&) { btnConfirmaAddFlexClick(); });
  btnCancelaFlex.On(ev::Click, [this](const Event&) { btnPesqFlexClick(); });
  btnPesqFlex.On(ev::Click, [this](const Event&) { btnPesqFlexClick(); });
  UniButton9.On(ev::Click, [this](const Event&) { UniButton9Click(); });
  for (auto* valor : {&UniEdit1, &edtValorFlex}) {
    // Entering either value edit clears it. For the posting value this also ends the "just reset"
    // state that UniButton9Click checks.
    valor->On(ev::Enter, [this, valor](const Event&) {
      valor->SetText("");
      if (valor == &edtValorFlex) valorFlexReposto_ = false;
    });
    valor->On(ev::Exit, [valor](const Event&) {
      // An edit left empty shows "0" again.
      if (valor->Text().empty()) valor->SetText("0");
    });
  }
  // Cards and their labels name the account; only the cards last built are taken.
  SBContasFlex.OnAjax([this](const Event& e) {
    const auto conta = e.Int("conta");
    // Only ajax events named flex::Conta that carry an account number select an account.
    if (e.name == flex::Conta && conta) pSelecionaConta(static_cast<int>(*conta));
  });
  // The action column's row index is passed on; the column index is ignored.
  gridPedidosFlex.OnAction([this](int linha, int) { gridPedidosFlexColumnActionClick(linha); });
}

void TfrmPainelVendedor::EntraFlex() {
  // Flex is unavailable until DefineVendedor has created the view.
  if (!flex_) return;
  const auto desfecho = flex_->Entra();
  if (!desfecho.mensagem.empty()) ShowMessage(desfecho.mensagem);
  // The cards are rebuilt only when entering succeeded.
  if (desfecho.feito) SBContasFlex.SetHtml(HtmlCartoesFlex(flex_->Cartoes()));
}

void TfrmPainelVendedor::btnPesqFlexClick() {
  for (qv::ui::Control* oculto : std::initializer_list<qv::ui::Control*>{&pnlInfoValoresFlex, &pnlAddContaFlex2,
                                                                       &btnConfirmaAddFlex, &btnCancelaFlex,
                                                                       &tbPedidosFlex, &tbExtratoFlex})
    oculto->SetVisible(false);
  for (qv::ui::Control* visivel : std::initializer_list<qv::ui::Control*>{&btnAddFlex, &btnPesqFlex, &pgInfoContaFlex})
    visivel->SetVisible(true);
  // The view's label and the form's label are reset together, so MostraTotaisFlex does not bring
  // back the old account name.
  if (flex_) flex_->lblContaFlex = "Conta: (Selecione)";
  lblContaFlex.SetCaption("Conta: (Selecione)");
  pgInfoContaFlex.SetActivePage(kPaginaContasFlex);
}

void TfrmPainelVendedor::MostraTotaisFlex() {
  lblFlexTotalEntradas.SetCaption(flex_->lblFlexTotalEntradas);
  lblFlexTotalSaidas.SetCaption(flex_->lblFlexTotalSaidas);
  lblFlexTotalUtilizado.SetCaption(flex_->lblFlexTotalUtilizado);
  lblFlexTotalConta.SetCaption(flex_->lblFlexTotalConta);
  lblContaFlex.SetCaption(flex_->lblContaFlex);
}

void TfrmPainelVendedor::MostraDatasFlex() {
  // The pickers show the days of the view's date-times; LeDatasFlex reads them back.
  DTInicioFlex.SetDate(flex_->DTInicioFlex.date.y, flex_->DTInicioFlex.date.m, flex_->DTInicioFlex.date.d);
  DTValidadeFlex.SetDate(flex_->DTValidadeFlex.date.y, flex_->DTValidadeFlex.date.m, flex_->DTValidadeFlex.date.d);
}

void TfrmPainelVendedor::LeDatasFlex() {
  // Called before ConfirmaNova and Lanca so they use the days currently picked, with times kept as
  // DataDe describes.
  flex_->DTInicioFlex = DataDe(DTInicioFlex, flex_->DTInicioFlex);
  flex_->DTValidadeFlex = DataDe(DTValidadeFlex, flex_->DTValidadeFlex);
}

void TfrmPainelVendedor::pSelecionaConta(int conta) {
  const auto desfecho = flex_->Seleciona(conta);
  if (!desfecho.mensagem.empty()) ShowMessage(desfecho.mensagem);
  // A refused selection leaves the panels as they were; only the view's message is shown.
  if (!desfecho.feito) return;
  pgInfoContaFlex.SetVisible(true);
  pnlInfoValoresFlex.SetVisible(true);
  tbPedidosFlex.SetVisible(true);
  tbExtratoFlex.SetVisible(true);
  // From the accounts page the view goes to the sales page; an account tab already open stays
  // open.
  if (pgInfoContaFlex.ActivePageIndex() == kPaginaContasFlex) pgInfoContaFlex.SetActivePage(kPaginaVendasFlex);
  gridPedidosFlex.SetModel(LinhasPedidosFlex(flex_->tbPedidoFlex));
  UniDBGrid4.SetModel(LinhasExtratoFlex(flex_->tbExtratoContaFlex));
  MostraDatasFlex();
  MostraTotaisFlex();
}

void TfrmPainelVendedor::btnAddFlexClick() {
  // The view prepares a new account; on success the form switches to the add state with only
  // confirm and cancel visible.
  const auto desfecho = flex_->Adiciona();
  if (!desfecho.mensagem.empty()) ShowMessage(desfecho.mensagem);
  if (!desfecho.feito) return;
  MostraDatasFlex();
  UniEdit1.SetText("");
  MostraTotaisFlex();
  pgInfoContaFlex.SetVisible(false);
  pnlInfoValoresFlex.SetVisible(false);
  pnlAddContaFlex2.SetVisible(true);
  btnAddFlex.SetVisible(false);
  btnPesqFlex.SetVisible(false);
  btnConfirmaAddFlex.SetVisible(true);
  btnCancelaFlex.SetVisible(true);
  pgInfoContaFlex.SetActivePage(kPaginaExtratoFlex);
}

void TfrmPainelVendedor::btnConfirmaAddFlexClick() {
  // The dates are read first so the new account is created with the days on screen.
  LeDatasFlex();
  const std::string saldo = UniEdit1.Text();
  const auto desfecho = flex_->ConfirmaNova(saldo);
  if (!desfecho.mensagem.empty()) ShowMessage(desfecho.mensagem);
  if (!desfecho.feito) return;
  // An empty balance that was accepted is shown as "0" afterwards.
  if (saldo.empty()) UniEdit1.SetText("0");
  UniDBGrid4.SetModel(LinhasExtratoFlex(flex_->tbExtratoContaFlex));
  SBContasFlex.SetHtml(HtmlCartoesFlex(flex_->Cartoes()));
  MostraTotaisFlex();
  // Returns to the search state, as cancelling does.
  btnPesqFlexClick();
}

void TfrmPainelVendedor::UniButton9Click() {
  // A click that finds the edit as the last posting left it (the second click of a double click,
  // or one queued while the posting ran) posts nothing and refuses nothing: the value is stored.
  if (valorFlexReposto_ && edtValorFlex.Text() == "0") return;
  LeDatasFlex();
  // The edit's text is passed as typed; the view parses it and reports refusals through the
  // message.
  const auto desfecho = flex_->Lanca(edtValorFlex.Text());
  if (!desfecho.mensagem.empty()) ShowMessage(desfecho.mensagem);
  if (!desfecho.feito) return;
  edtValorFlex.SetText("0");
  // Marks the "0" just written, so a second click before the user edits the value posts nothing.
  valorFlexReposto_ = true;
  UniDBGrid4.SetModel(LinhasExtratoFlex(flex_->tbExtratoContaFlex));
  // The new entry is on the last page of the statement.
  UniDBGrid4.SetPage(UniDBGrid4.PageCount() - 1);  // where the new entry is
  SBContasFlex.SetHtml(HtmlCartoesFlex(flex_->Cartoes()));
  MostraTotaisFlex();
}

void TfrmPainelVendedor::gridPedidosFlexColumnActionClick(int linha) {
  std::string mensagem;
  // The row is an index into the view's sales table. On failure the message explains why no
  // movement is known, and it is shown instead of opening an order.
  const auto idmov = flex_->MovimentoDaVenda(static_cast<std::size_t>(linha), mensagem);
  if (!idmov) return ShowMessage(mensagem);
  AbreVisualizaPedido(GetSession(), *idmov);
}

}  // namespace qv::monitoring
