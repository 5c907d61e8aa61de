#include "server/PrincipalDesktop.h"

#include <algorithm>
#include <climits>

#include "platform/text/Dates.h"
#include "platform/text/TextHelpers.h"
#include "platform/text/Utf8.h"
#include "server/Configuracao.h"
#include "server/ConfigNuvem.h"
#include "server/Funcoes.h"
#include "server/Login.h"
#include "server/MainModule.h"
#include "server/ServerModule.h"
#include "server/Splash.h"

namespace qv::server {

using qv::db::Currency;
using qv::db::Rows;
using qv::ui::AlertType;
using qv::ui::Event;
namespace ev = qv::ui::ev;

namespace {

constexpr double kLatitudeProjeto = -14.6279;  // the map's design centre
constexpr double kLongitudeProjeto = -57.507;
constexpr int kZoomMapa = 12;
constexpr int kZoomMapaMaximo = 16;  // a search's markers are brought into view no closer than this
constexpr int kNomeCombo = 18;  // characters of a seller's name in the map's combo

constexpr const char* kPrefixoCNPJ = "CNPJ:";
constexpr const char* kAguarde = "Aguarde...";
constexpr const char* kSemPermissao = "Usuário sem permissão p/ este recurso.";
constexpr const char* kIndisponivel = "Função indisponível!";
constexpr const char* kNenhumRegistro = "Nenhum registro encontrado...";
constexpr const char* kZeroReais = "R$ 0,00";
constexpr const char* kLucroBruto = "Lucro Bruto";

constexpr const char* kOpcaoEnvio = "VANTRI_ENVCARGA";
constexpr const char* kOpcaoRecebimento = "VANTRI_RECCARGA";
constexpr const char* kOpcaoVendedores = "VANTRI_INCALTVEND";

constexpr const char* kItemAdicionarPonto = "AdicionarPonto1";
constexpr const char* kItemLocalPadrao = "DefinirLocalPadro1";

// The request id of the desktop's sign-in in its error messages.
constexpr const char* kRequisicaoAutenticacao = "Autenticação";

const CargaEnvio kCargaCompleta{0, 430, {"pnlProdutos", "pnlClientes", "pnlCondPgto", "pnlStatusMov", "pnlVendedores"}};
const CargaEnvio kCargaProdutos{1, 196, {"pnlProdutos"}};
const CargaEnvio kCargaClientes{2, 110, {"pnlClientes"}};
const CargaEnvio kCargaVendedores{3, 240, {"pnlCondPgto", "pnlStatusMov", "pnlVendedores"}};

// The day's app orders of one seller; the totals sum the same rows. The ERP's own movements
// carry IDMOVMOBILE 0 (the column's default), not NULL.
constexpr const char* kFiltroPedidosDia =
    " FROM TMOV M WHERE M.DATAEMISSAO = :DIA AND M.CODEMPRESA = :EMP AND M.CODVEN1 = :CODVEN"
    " AND M.TIPO = '1' AND COALESCE(M.IDMOVMOBILE, 0) > 0";

constexpr const char* kColunasCliente =
    "SELECT CODCFO, ID, NOMEFANTASIA, LATITUDE, LONGITUDE, STATUSPRECADASTRO, DATACRIACAO FROM FCFO";

qv::db::Date Hoje() {
  const auto agora = qv::text::LocalNow().date;
  return {agora.y, agora.m, agora.d};
}

void PoeData(qv::ui::Edit& edit, const qv::db::Date& d) { edit.SetDate(d.year, d.month, d.day); }

std::optional<qv::db::Date> DataDe(const qv::ui::Edit& edit) {
  const auto d = qv::text::TryParseDateBR(edit.Text());
  if (!d) return std::nullopt;
  return qv::db::Date{d->y, d->m, d->d};
}

double Coordenada(const qv::db::Value& v) { return v.isNull() ? 0.0 : v.asDouble(); }

std::optional<int64_t> ColunaInteira(const char* coluna) {
  return UniServerModule().ComConfig([&](qv::db::MemTable& t) -> std::optional<int64_t> {
    if (t.rowCount() == 0 || !t.findColumn(coluna) || t.isNull(0, coluna)) return std::nullopt;
    return t.asInteger(0, coluna);
  });
}

std::optional<double> ColunaReal(const char* coluna) {
  return UniServerModule().ComConfig([&](qv::db::MemTable& t) -> std::optional<double> {
    if (t.rowCount() == 0 || !t.findColumn(coluna) || t.isNull(0, coluna)) return std::nullopt;
    return t.asFloat(0, coluna);
  });
}

// The rule of arming: 30 minutes or more arm the timer with that period, 0 switches it off,
// anything else leaves it as it is. Browsers cannot wait longer than 2^31-1 ms.
void ArmaTemporizador(qv::ui::Timer& timer, std::optional<int64_t> minutos) {
  if (!minutos) return;
  if (*minutos == 0) {
    timer.SetEnabled(false);
    return;
  }
  if (*minutos < TuSM::TempoMinimoSinc) return;
  const int64_t ms = std::min<int64_t>(*minutos * 60 * 1000, INT_MAX);
  timer.SetInterval(static_cast<int>(ms));
  timer.SetEnabled(true);
}

}  // namespace

// ------------------------------------------------------------------------------- design

TPrincDesktop::TPrincDesktop(qv::ui::Session& s) : Form(s, ClassName) {
  SetCaption("Quorvo");
  DesenhaTopo();
  DesenhaRegistroRotas();
  DesenhaFollowUp();
  DesenhaRodapeENotificacoes();
}

void TPrincDesktop::DesenhaTopo() {
  pnlTopo.AddClass("fadeIn");
  UniImage1.SetSrc(img::Logo);
  UniHTMLFrame1.SetHtml(HtmlMenuCartoes());
  UniHTMLFrame1.SetScreenMask(kAguarde, &pnlTopo);
  UniHTMLFrame1.OnAjax([this](const Event& e) { UniHTMLFrame1AjaxEvent(e); });
  UniImage5.SetSrc("img/desktop/config.svg");
  UniImage5.SetHint("Configurações");
  On(UniImage5, ev::Click, &TPrincDesktop::UniImage5Click);
  imgNotif.SetSrc(img::Sino);
  imgNotif.SetHint("Notificações");
  On(imgNotif, ev::Click, &TPrincDesktop::imgNotifClick);
  lblContaNotif.SetCaption("0");
  lblContaNotif.SetVisible(false);
  pnlVendedores.AddClass("pnlVendedoresStyle");
  UniHTMLFrame5.SetScreenMask(kAguarde, &pnlVendedores);
  UniHTMLFrame5.OnAjax([this](const Event& e) { UniHTMLFrame5AjaxEvent(e); });
}

void TPrincDesktop::DesenhaRegistroRotas() {
  cbVendMapa.SetItems({"Vendedor"});
  cbVendMapa.SetItemIndex(0);
  cbVendMapa.SetHint("Selecione o Vendedor p/ visualizar a Rota");
  btnPesqPedidos.SetIcon("fa fa-search");
  btnPesqPedidos.SetHint("Pesquisar");
  btnPesqPedidos.SetScreenMask(kAguarde, &pnlMapa);
  On(btnPesqPedidos, ev::Click, &TPrincDesktop::btnPesqPedidosClick);
  btnFollowUp.SetIcon("fa fa-stream");
  btnFollowUp.SetHint("Check-In  Acompanhamento de Vendas");
  btnFollowUp.On(ev::Click, [this](const Event&) { pnlFollow.SetVisible(!pnlFollow.Visible()); });
  UniButton4.SetIcon("fa fa-map-marker-alt");
  UniButton4.SetHint("Clientes com ponto de geolocalização ativo!");
  UniButton4.SetScreenMask(kAguarde, &pnlMapa);
  On(UniButton4, ev::Click, &TPrincDesktop::UniButton4Click);
  UniMap1.SetCenter(kLatitudeProjeto, kLongitudeProjeto);
  UniMap1.SetZoom(kZoomMapa);
  UniMap1.SetFitMarkers(kZoomMapaMaximo);
  UniMap1.SetLayers(CamadasMapa());
  UniMap1.SetDrawTools(true);
  On(UniMap1, ev::MapClick, &TPrincDesktop::UniMap1MapClick);
  On(UniMap1, ev::MapRightClick, &TPrincDesktop::UniMap1MapRightClick);
  On(UniMap1, ev::MarkerDblClick, &TPrincDesktop::UniMap1MarkerDblClick);
  lblLatLong.SetCaption("Latitude / Longitude");
  UniPopupMenu1.AddItem(kItemAdicionarPonto, "Adicionar Ponto", false);
  UniPopupMenu1.AddItem(kItemLocalPadrao, "Definir Local Padrão");
  On(UniPopupMenu1, ev::Click, &TPrincDesktop::UniPopupMenu1Click);
  DesenhaGraficos();
}

void TPrincDesktop::DesenhaGraficos() {
  edtDataIni.SetDate(2020, 10, 17);
  edtDataFim.SetDate(2020, 10, 17);
  UniButton3.SetCaption("Estático");
  UniButton2.SetCaption("Dinâmico");
  btnRecalcularGraf.SetCaption("Recalcular");
  On(btnRecalcularGraf, ev::Click, &TPrincDesktop::btnRecalcularGrafClick);
  On(UniButton2, ev::Click, &TPrincDesktop::UniButton2Click);
  On(UniButton3, ev::Click, &TPrincDesktop::UniButton3Click);
  cbTipoGraf.SetItems({kLucroBruto, "Movimento"});
  cbTipoGraf.SetItemIndex(1);
  On(cbTipoGraf, ev::Change, &TPrincDesktop::cbTipoGrafSelect);
  cbTipoMov.SetHint("Tipo de Movimento");
  cbTipoMov.SetItems({"Orçamento", "Bonificação", "Devolução", "Pré-Venda"});
  cbTipoMov.SetItemIndex(3);
  pgGraficos.SetTabBarVisible(false);
  pgEstatico.AddClass("tabHomeGraficos");
  tabBarras.SetIcon("fas fa-chart-bar fa-rotate-90");  // the columns laid on their side
  tabBarras.SetHint("Gráfico em Barras");
  tabPizza.SetIcon("fas fa-chart-pie");
  tabPizza.SetHint("Gráfico em Pizza");
  tabColunas.SetIcon("fas fa-chart-bar");
  tabColunas.SetHint("Gráfico em Colunas");
}

void TPrincDesktop::DesenhaFollowUp() {
  pnlFollow.SetVisible(false);
  btnVendas.SetIcon("fa fa-list");
  btnVendas.SetHint("Vendas");
  btnVendas.On(ev::Click, [this](const Event&) { pgFollowUp.SetActivePage(tabTimeLine); });
  btnTotais.SetIcon("fa fa-dollar-sign");
  btnTotais.SetHint("Totais");
  btnTotais.On(ev::Click, [this](const Event&) { pgFollowUp.SetActivePage(tabTotais); });
  pgFollowUp.SetTabBarVisible(false);
  listFollowUp.SetHint("|IDENTIFICADOR|INFORMAÇÃO|");
  On(listFollowUp, ev::Click, &TPrincDesktop::listFollowUpClick);
  On(listFollowUp, ev::DblClick, &TPrincDesktop::listFollowUpDblClick);
  UniButton1.SetCaption("Imprimir Movimentos");
  UniButton1.SetHint("Imprimir lista de movimentos");
  On(UniButton1, ev::Click, &TPrincDesktop::UniButton1Click);
  ZeraTotais();
}

void TPrincDesktop::DesenhaRodapeENotificacoes() {
  lblVersao.SetCaption("Build: ");
  lblVersao.SetHint("Nº Build de Atualizações");
  lblVersaoMob.SetCaption("Versão Mobile:");
  lblCNPJ.SetCaption(kPrefixoCNPJ);
  On(lblCNPJ, ev::Click, &TPrincDesktop::lblCNPJClick);

  pnlGeral.SetVisible(false);
  On(pnlGeral, ev::Click, &TPrincDesktop::pnlGeralClick);
  pnlNotificacao.SetVisible(false);
  pnlNotificacao.AddClass("pnlNotif");
  listaLog.SetItems({kNenhumRegistro});
  listaLog.SetShowsLast(true);  // the newest line is the last
  TempoExp.SetInterval(10000);
  TempoImp.SetInterval(10000);
  On(TempoExp, ev::Timer, &TPrincDesktop::TempoExpTimer);
  On(TempoImp, ev::Timer, &TPrincDesktop::TempoImpTimer);
  AlertaGeral.Title = "Quorvo";
  AlertaGeral.ConfirmButtonText = "OK";
  AlertaGeral.CancelButtonText = "Cancel";
  AlertaGeral.Padding = 20;
  InfoVendedor.Title = "Quorvo";
  InfoVendedor.Type = AlertType::Info;
  InfoVendedor.ConfirmButtonText = "Ok";
  InfoVendedor.CancelButtonText = "Fechar";
  InfoVendedor.Padding = 20;
  edtUser.SetVisible(false);
}

// ------------------------------------------------------------------------------- show

void TPrincDesktop::OnShow() {
  TSplash::Show(frameSplash);
  MostraExportacaoInterrompida();
  auto& sm = UniServerModule();
  sm.CarregaConfigSQL();
  lblVersao.SetCaption("Build: " + VersaoArquivo());
  // A failing connect ends the show here: its error reaches the framework's error display and
  // the page keeps its design state.
  if (!sm.Conexao().connected()) sm.Conectar();
  if (sm.Conexao().connected()) PreencheComConexao();
  FLatitudeClique = 0;
  FLongitudeClique = 0;
  CentraMapa();
  pAutentica();
}

void TPrincDesktop::PreencheComConexao() {
  TFuncoes f;
  lblCNPJ.SetCaption("CNPJ: " + f.ExecutaSQL2("SELECT REPLACE(REPLACE(REPLACE(G.CGC, '.', ''),'-', ''), '/', '') "
                                              "AS CNPJ FROM GEMPRESA G WHERE G.CODEMPRESA = :EMP",
                                              {{"EMP", UniServerModule().CodEmpresa()}}));
  lblVersaoMob.SetCaption(TextoVersaoMobile(TuSM::VersaoMobile));
  // The pickers show today before the card rebuild draws the first charts, so those cover the
  // period on screen.
  const auto hoje = Hoje();
  PoeData(edtDataMov, hoje);
  PoeData(edtDataIni, hoje);
  PoeData(edtDataFim, hoje);
  pListaVendedores();
  pAjustaPrecos();
  ArmaTemporizadores();
}

void TPrincDesktop::CentraMapa() {
  UniMap1.SetCenter(ColunaReal("LATITUDEPADRAO").value_or(kLatitudeProjeto),
                    ColunaReal("LONGITUDEPADRAO").value_or(kLongitudeProjeto));
  UniMap1.SetZoom(kZoomMapa);
}

// Price columns the ERP does not use are switched off for every seller. A parameter that could
// not be read changes nothing; a missing one switches its column off. The desktop's start never
// waits on a seller row another user holds: the adjustment is then skipped, with one line, and
// made at the next start.
void TPrincDesktop::pAjustaPrecos() {
  auto& db = UniServerModule().Conexao();
  for (int n = 1; n <= 5; ++n) {
    const std::string coluna = "PRECO" + std::to_string(n);
    Rows rows;
    try {
      rows = db.query("SELECT PARVALOR FROM GPARAMETROS WHERE CODEMPRESA = :EMP AND PARAMETRO = :PAR",
                      {{"EMP", UniServerModule().CodEmpresa()}, {"PAR", "T_USAPRECOPROD" + std::to_string(n)}});
    } catch (const qv::db::Error&) {
      continue;
    }
    if (!rows.empty() && rows[0][0].asString() == "T") continue;
    try {
      db.transaction(qv::db::TransactionOptions::noWait(),
                     [&](qv::db::Transaction& tx) { tx.execute("UPDATE TMOBILE SET " + coluna + " = 'F'"); });
    } catch (const qv::db::Error& e) {
      if (e.isUpdateConflict()) {
        pAdicionaNotificacao(
            "Colunas de preço dos vendedores não ajustadas: registro em uso por outro usuário. O ajuste será feito no "
            "próximo acesso.");
        return;
      }
      pAdicionaNotificacao("Erro ao desativar " + coluna + " dos vendedores: " + qv::db::UserMessage(e));
    }
  }
}

void TPrincDesktop::ArmaTemporizadores() {
  ArmaTemporizador(TempoExp, ColunaInteira("TEMPOEXP"));
  ArmaTemporizador(TempoImp, ColunaInteira("TEMPOIMP"));
}

void TPrincDesktop::TempoExpTimer() {
  TickAutomatico(TempoExp, kOpcaoEnvio,
                 "Usuário sem acesso p/ enviar carga, impossivel utilizar exportação automática.",
                 &TPrincDesktop::pExportaCarga);
}

void TPrincDesktop::TempoImpTimer() {
  TickAutomatico(TempoImp, kOpcaoRecebimento,
                 "Usuário sem acesso p/ receber carga, impossivel utilizar importação automática.",
                 &TPrincDesktop::ImportacaoAutomatica);
}

// A tick while any session synchronises is skipped; a refused right stops this timer until the
// next arming; any other failure is swallowed and the timer keeps running.
void TPrincDesktop::TickAutomatico(qv::ui::Timer& timer, const char* opcao, const char* semAcesso,
                                   void (TPrincDesktop::*acao)()) {
  try {
    if (UniServerModule().Sincronizando()) return;
    if (!Permitido(opcao)) {
      timer.SetEnabled(false);
      ShowMessage(semAcesso);
      return;
    }
    (this->*acao)();
  } catch (const std::exception&) {
  }
}

// A sign-in that did not succeed skips this tick without a message of its own.
void TPrincDesktop::ImportacaoAutomatica() {
  pAutentica();
  if (fAutenticado()) AbreRecebimento(std::nullopt);
}

// ------------------------------------------------------------------------------- menu

struct TPrincDesktop::EventoMenu {
  const char* nome;
  const char* opcao;  // null: the event checks its own right
  std::function<void(TPrincDesktop&)> acao;
};

void TPrincDesktop::UniHTMLFrame1AjaxEvent(const Event& e) {
  static const std::vector<EventoMenu> eventos = {
      {menu::SincronizeEnviar, kOpcaoEnvio, [](TPrincDesktop& d) { d.SincronizeEnviar(); }},
      {menu::SincronizeReceber, nullptr, [](TPrincDesktop& d) { d.SincronizeReceber(); }},
      {menu::ClientesComp, kOpcaoEnvio, [](TPrincDesktop& d) { d.CargaParcial(kCargaClientes); }},
      {menu::ClientesAlt, kOpcaoEnvio, [](TPrincDesktop& d) { d.FuncaoIndisponivel(); }},
      {menu::ProdutosComp, kOpcaoEnvio, [](TPrincDesktop& d) { d.CargaParcial(kCargaProdutos); }},
      {menu::ProdutosAlt, kOpcaoEnvio, [](TPrincDesktop& d) { d.FuncaoIndisponivel(); }},
      {menu::VendedoresComp, kOpcaoEnvio, [](TPrincDesktop& d) { d.CargaParcial(kCargaVendedores); }},
      {menu::VendedoresCad, kOpcaoVendedores, [](TPrincDesktop& d) { d.VendedoresCad(); }},
  };
  // The menu's failures end the event without a message.
  try {
    const auto it = std::find_if(eventos.begin(), eventos.end(), [&](const EventoMenu& m) { return e.name == m.nome; });
    if (it == eventos.end()) return;
    if (it->opcao && !Permitido(it->opcao)) return SemPermissao();
    it->acao(*this);
  } catch (const std::exception&) {
  }
}

bool TPrincDesktop::Permitido(const char* opcao) {
  return TFuncoes().ValidaAcesso(GetSession().As<TUniMainModule>().IDUsuarioLogado, opcao);
}

void TPrincDesktop::SemPermissao() {
  AlertaGeral.Type = AlertType::Info;
  AlertaGeral.Text = kSemPermissao;
  AlertaGeral.Show();
}

void TPrincDesktop::FuncaoIndisponivel() { GetSession().Toast(qv::ui::ToastType::Warning, kIndisponivel); }

void TPrincDesktop::SincronizeEnviar() {
  const int64_t termos = TFuncoes().ExecutaSQL(
      "SELECT COALESCE(COUNT(*),0) AS TOTAL FROM TCONDPGTO CP WHERE CP.CODEMPRESA = :EMP AND CP.EXPORTAPALM = 'T'",
      {{"EMP", UniServerModule().CodEmpresa()}});
  if (termos < 1) {
    AlertaGeral.Type = AlertType::Info;
    AlertaGeral.Text = "Nenhuma condição de pagamento selecionada p/ exportação, verifique.";
    AlertaGeral.Show();
    return;
  }
  pExportaCarga();
}

void TPrincDesktop::pExportaCarga() { AbreEnvio(kCargaCompleta); }

void TPrincDesktop::AbreEnvio(const CargaEnvio& carga) {
  if (!Aberturas().envio) return FuncaoIndisponivel();
  FechaNotificacoes();
  MostraExportacaoInterrompida();
  Aberturas().envio(GetSession(), carga);
}

// A partial load stops both automatic timers; the outbound form arms them again when it closes.
void TPrincDesktop::CargaParcial(const CargaEnvio& carga) {
  if (!Aberturas().envio) return FuncaoIndisponivel();
  TempoImp.SetEnabled(false);
  TempoExp.SetEnabled(false);
  AbreEnvio(carga);
}

void TPrincDesktop::SincronizeReceber() {
  pAutentica();
  if (!fAutenticado()) return;  // the sign-in has said why
  if (!Permitido(kOpcaoRecebimento)) return SemPermissao();
  AbreRecebimento(std::nullopt);
}

// The map's entries are cleared by the run once it has started: a refused opening (another
// session's run) leaves them as they were.
void TPrincDesktop::AbreRecebimento(std::optional<std::string> vendedor) {
  if (!Aberturas().recebimento) return FuncaoIndisponivel();
  FechaNotificacoes();
  MostraExportacaoInterrompida();
  Aberturas().recebimento(GetSession(), Recebimento{CNPJ(), std::move(vendedor)});
}

void TPrincDesktop::VendedoresCad() {
  if (!Aberturas().vendedores) return FuncaoIndisponivel();
  FechaNotificacoes();
  Aberturas().vendedores(GetSession());
}

// The database settings, the timers and the default map point are the whole office's: only a
// superuser changes them.
bool TPrincDesktop::SuperUsuario() {
  return TFuncoes().SuperUsuario(GetSession().As<TUniMainModule>().IDUsuarioLogado);
}

void TPrincDesktop::UniImage5Click() {
  if (!SuperUsuario()) return SemPermissao();
  FechaNotificacoes();
  auto& config = GetSession().Get<TfrmConfig>();
  config.Tag = 1;  // the database panel stays locked
  config.ShowModal();
}

std::string TPrincDesktop::CNPJ() const {
  const std::string legenda = lblCNPJ.Caption();
  if (!legenda.starts_with(kPrefixoCNPJ)) return {};
  return qv::text::Trim(std::string_view(legenda).substr(std::string_view(kPrefixoCNPJ).size()));
}

void TPrincDesktop::lblCNPJClick() {
  const std::string cnpj = CNPJ();
  if (cnpj.empty()) return;
  qv::ui::Session& sessao = GetSession();
  sessao.CopyToClipboard(cnpj, [&sessao](bool copiado) {
    if (copiado) sessao.ShowMessage("CNPJ Copiado.");
  });
}

// ------------------------------------------------------------------------------- seller cards

void TPrincDesktop::pListaVendedores() {
  UniHTMLFrame5.SetHtml(qv::ui::TrustedHtml());
  std::vector<VendedorCartao> lista;
  try {
    const Rows rows = UniServerModule().Conexao().query(
        "SELECT TM.CODVEN, TV.NOME AS NOMEVEND FROM TMOBILE TM "
        "LEFT OUTER JOIN TVENDEDOR TV ON TV.CODEMPRESA = TM.CODEMPRESA AND TV.CODVEN = TM.CODVEN "
        "WHERE TM.CODEMPRESA = :EMP AND COALESCE(TM.ATIVO,'F') = 'T' AND COALESCE(TM.USER_UID,'') <> '' "
        "AND COALESCE(TM.EMAIL,'') <> ''",
        {{"EMP", UniServerModule().CodEmpresa()}});
    for (const auto& r : rows) lista.push_back({r["CODVEN"].asString(), r["NOMEVEND"].asString()});
  } catch (const qv::db::Error&) {
    return;  // the frame stays empty and the combo keeps what it had
  }
  UniHTMLFrame5.SetHtml(HtmlCartoesVendedores(lista));
  if (!lista.empty()) {
    std::vector<std::string> itens;
    codigosMapa_.clear();
    for (const auto& v : lista) {
      itens.push_back(fPrimeiraMaiuscula(qv::text::FirstChars(v.nome, kNomeCombo)));
      codigosMapa_.push_back(v.codven);
    }
    cbVendMapa.SetItems(itens);
  }
  if (cbVendMapa.Count() > 0) cbVendMapa.SetItemIndex(0);
  vendedores_ = std::move(lista);
  btnRecalcularGrafClick();
}

// Card events name their seller by its exact code, which must be one of the cards built.
const VendedorCartao* TPrincDesktop::VendedorDoEvento(const Event& e) const {
  const std::string codven = e.Str("codven");
  const auto it = std::find_if(vendedores_.begin(), vendedores_.end(),
                               [&](const VendedorCartao& v) { return v.codven == codven; });
  return it == vendedores_.end() ? nullptr : &*it;
}

void TPrincDesktop::UniHTMLFrame5AjaxEvent(const Event& e) {
  const VendedorCartao* encontrado = VendedorDoEvento(e);
  if (!encontrado) return;
  const VendedorCartao vendedor = *encontrado;
  if (e.name == cartao::Venda) AbrePainelVendedor(vendedor);
  else if (e.name == cartao::Carga) RecebeVendedor(vendedor);
}

void TPrincDesktop::AbrePainelVendedor(const VendedorCartao& vendedor) {
  const std::string nome = TFuncoes().ExecutaSQL2("select nome from tvendedor where codempresa = :EMP and codven = :COD",
                                                  {{"EMP", UniServerModule().CodEmpresa()}, {"COD", vendedor.codven}});
  if (!Aberturas().painelVendedor) return FuncaoIndisponivel();
  Aberturas().painelVendedor(GetSession(), PainelVendedor{vendedor.codven, "[" + vendedor.codven + "] " + nome});
}

void TPrincDesktop::RecebeVendedor(const VendedorCartao& vendedor) {
  pAutentica();
  if (!fAutenticado()) return;
  if (!Permitido(kOpcaoRecebimento)) return SemPermissao();
  AbreRecebimento(vendedor.codven);
}

// The charts of the period are drawn here when the charts are part of the desktop.
// ------------------------------------------------------------------------------- charts

bool TPrincDesktop::LucroBruto() const { return cbTipoGraf.Text() == kLucroBruto; }

// Each frame gets its chart as soon as it is built; a failure keeps the charts not yet redrawn.
void TPrincDesktop::btnRecalcularGrafClick() {
  if (!Aberturas().graficos) return;
  struct Quadro {
    int modelo;
    qv::ui::HTMLFrame* frame;
  };
  const bool lucro = LucroBruto();
  std::vector<Quadro> quadros{{1, &UniHTMLFrame2}, {2, &UniHTMLFrame3}, {3, &UniHTMLFrame4}, {5, &UniHTMLFrame6}};
  if (lucro) quadros.erase(quadros.begin() + 2);  // the dynamic page keeps its chart
  const std::string tipo = lucro ? "L" : qv::text::FirstChars(cbTipoMov.Text(), 1);
  try {
    const GeradorGrafico grafico = Aberturas().graficos();  // one builder for the whole recalculation
    for (const auto& q : quadros)
      q.frame->SetHtml(qv::ui::TrustedHtml(grafico(q.modelo, edtDataIni.Text(), edtDataFim.Text(), tipo)));
  } catch (const std::exception&) {
  }
}

void TPrincDesktop::cbTipoGrafSelect() {
  const bool lucro = LucroBruto();
  cbTipoMov.SetVisible(!lucro);
  if (lucro) pgGraficos.SetActivePage(tabEstatico);
}

void TPrincDesktop::UniButton3Click() { pgGraficos.SetActivePage(tabEstatico); }

void TPrincDesktop::UniButton2Click() {
  if (!LucroBruto()) return pgGraficos.SetActivePage(tabDinamico);
  ShowMessage("Não é possivel visualizar estes dados com a opção Lucro Bruto.");
  pgGraficos.SetActivePage(tabEstatico);
}

void TPrincDesktop::UniButton1Click() {
  if (!Aberturas().imprimeFollowUp) return FuncaoIndisponivel();
  const auto dia = DataDe(edtDataMov);
  const auto codven = VendedorMapaSelecionado();
  if (dia && codven && Aberturas().imprimeFollowUp(GetSession(), *dia, *codven)) return;
  AlertaGeral.Type = AlertType::Info;
  AlertaGeral.Text = "Não existem vendas no período \"" + edtDataMov.Text() + "\"";
  AlertaGeral.Show();
}

// ------------------------------------------------------------------------------- notifications

// The placeholder line stands only in an empty list. Every new line rings the bell and counts
// on its badge, until the user opens the list.
void TPrincDesktop::pAdicionaNotificacao(const std::string& linha) {
  if (listaLog.Count() == 1 && listaLog.Item(0) == kNenhumRegistro) listaLog.ClearItems();
  listaLog.AddItem(linha);
  pSinoChegada();
  pContaChegada();
}

// An export that stopped without its page is told to whoever comes to the desktop or to a
// synchronisation next, once per session.
void TPrincDesktop::MostraExportacaoInterrompida() {
  auto& vista = GetSession().As<TUniMainModule>().ExportacaoInterrompidaVista;
  for (const auto& linha : UniServerModule().ExportacaoInterrompida().NaoVistas(vista)) pAdicionaNotificacao(linha);
}

void TPrincDesktop::pSinoChegada() { imgNotif.SetSrc(img::SinoChegada); }

void TPrincDesktop::pContaChegada() {
  lblContaNotif.SetCaption(std::to_string(++novasNotificacoes_));
  lblContaNotif.SetVisible(true);
}

// Opening the panel restarts the count; the click catcher over the page closes it again.
void TPrincDesktop::imgNotifClick() {
  if (pnlNotificacao.Visible()) return FechaNotificacoes();
  pnlGeral.SetVisible(true);
  pnlNotificacao.SetVisible(true);
  lblContaNotif.SetVisible(false);
  lblContaNotif.SetCaption("+0");
  novasNotificacoes_ = 0;
  imgNotif.SetSrc(img::Sino);
}

void TPrincDesktop::FechaNotificacoes() {
  pnlNotificacao.SetVisible(false);
  pnlGeral.SetVisible(false);
}

void PostaDesktop(const std::weak_ptr<qv::ui::Session>& sessao, std::function<void(TPrincDesktop&)> work) {
  const auto viva = sessao.lock();
  if (!viva) return;
  viva->Post([work = std::move(work)](qv::ui::Session& s) {
    if (auto* desktop = s.Find<TPrincDesktop>()) work(*desktop);
  });
}

void PostaNotificacao(const std::weak_ptr<qv::ui::Session>& sessao, std::string linha) {
  PostaDesktop(sessao, [linha = std::move(linha)](TPrincDesktop& d) { d.pAdicionaNotificacao(linha); });
}

// ------------------------------------------------------------------------------- cloud sign-in

void TPrincDesktop::pCriaAutenticacao() {
  if (FAutenticacao) return;
  nuvem_ = ConfiguracaoNuvem();
  FAutenticacao = std::make_shared<qv::cloud::Authentication>(nuvem_);
}

bool TPrincDesktop::fAutenticado() const { return FAutenticacao && FAutenticacao->authenticated(); }

// The sign-in is awaited (at most the cloud time-out) instead of judged after a fixed pause.
void TPrincDesktop::pAutentica() {
  if (fAutenticado()) return;
  pCriaAutenticacao();
  const auto resposta = FAutenticacao->signIn(nuvem_.email, nuvem_.password);
  if (resposta) {
    pRespostaUsuario(*resposta);
    return;
  }
  // A refusal keeps the service's own code and text; a call that never got an answer reads in
  // Portuguese, the library's words going to the server log.
  const auto& falha = resposta.status();
  pErroRequisicao(kRequisicaoAutenticacao, falha.code.empty() ? qv::cloud::UserMessage(falha) : falha.message);
}

void TPrincDesktop::pRespostaUsuario(const qv::cloud::SignIn& usuario) {
  edtUser.SetText(usuario.localId == nuvem_.serviceAccountUid ? usuario.localId : std::string());
}

void TPrincDesktop::pErroRequisicao(const std::string& requestId, const std::string& errMsg) {
  if (errMsg == "EMAIL_NOT_FOUND") ShowMessage("E-mail não cadastrado, siga a documentação e cadastre-se pelo app!");
  else if (errMsg == "INVALID_PASSWORD") ShowMessage("Senha inválida, verifique.");
  else ShowMessage(requestId + " erro: " + errMsg);
}

// ------------------------------------------------------------------------------- map entries

// Marker n of an entry; its popup opens as it arrives (the browser keeps the last few open),
// except at (0, 0), where an entry without a location would drag the map away from the others
// (nor is it brought into view).
qv::ui::MapMarker TPrincDesktop::Marcador(int n, const EntradaMapa& entrada) {
  qv::ui::MapMarker m(n, entrada.latitude, entrada.longitude);
  m.Popup(entrada.popup).Icon(entrada.icone).Title(entrada.titulo);
  if (Localizada(entrada)) m.Opened();
  else m.LeftOutOfFit();
  return m;
}

int TPrincDesktop::pAdicionaEntradaMapa(const EntradaMapa& entrada) {
  const int n = listFollowUp.Count() + 1;
  listFollowUp.AddItem(entrada.linha);
  UniMap1.AddMarker(Marcador(n, entrada));
  tbMapa_.Adiciona({entrada.identificador, n, entrada.tipo, n});
  return n;
}

// The batch (a day search, an imported file) goes out in one answer, which carries only the new
// lines and markers, and brings the map to them once.
void TPrincDesktop::pAdicionaEntradasMapa(const std::vector<EntradaMapa>& entradas) {
  for (const auto& e : entradas) pAdicionaEntradaMapa(e);
  CentraNasEntradas(entradas);
}

// A batch is brought into view: the map moves to the middle of its located entries.
void TPrincDesktop::CentraNasEntradas(const std::vector<EntradaMapa>& entradas) {
  double latitude = 0, longitude = 0;
  int localizadas = 0;
  for (const auto& e : entradas) {
    if (!Localizada(e)) continue;
    latitude += e.latitude;
    longitude += e.longitude;
    ++localizadas;
  }
  if (localizadas > 0) UniMap1.SetCenter(latitude / localizadas, longitude / localizadas);
}

void TPrincDesktop::pLimpaEntradasMapa() {
  tbMapa_.Limpa();
  UniMap1.ClearMarkers();
  listFollowUp.ClearItems();
}

void TPrincDesktop::listFollowUpClick(const Event& e) {
  const int linha = static_cast<int>(e.Int("index").value_or(listFollowUp.ItemIndex()));
  if (linha >= 0 && UniMap1.HasMarker(linha + 1)) UniMap1.OpenPopup(linha + 1);
}

// A line whose first field begins with "F" or "C" is a customer; any other is looked up as an
// order by its position.
void TPrincDesktop::listFollowUpDblClick(const Event& e) {
  try {
    const int linha = static_cast<int>(e.Int("index").value_or(listFollowUp.ItemIndex()));
    if (linha < 0 || linha >= listFollowUp.Count()) return;
    const std::string campo = TFuncoes::ExtrairRegistro(listFollowUp.Item(linha), 1, "|");
    if (campo.starts_with('F') || campo.starts_with('C')) return AbreCliente(campo);
    const auto pedido = tbMapa_.PorLinhaFollowUp(kTipoPedido, linha + 1);
    if (!pedido) return RegistroNaoEncontrado();
    AbrePedido(pedido->identificador, true);
  } catch (const std::exception&) {
  }
}

void TPrincDesktop::UniMap1MarkerDblClick(const Event& e) {
  try {
    const int id = static_cast<int>(e.Int("id").value_or(0));
    if (const auto pedido = tbMapa_.PorMarcador(kTipoPedido, id)) return AbrePedido(pedido->identificador, false);
    if (const auto cliente = tbMapa_.PorMarcador(kTipoCliente, id)) return AbreCliente(cliente->identificador);
    RegistroNaoEncontrado();
  } catch (const std::exception&) {
  }
}

// From a marker, an order that has disappeared opens nothing; from a line it is reported.
void TPrincDesktop::AbrePedido(const std::string& idmov, bool avisaAusente) {
  int64_t id = 0;
  try {
    id = std::stoll(idmov);
  } catch (const std::exception&) {
    if (avisaAusente) RegistroNaoEncontrado();
    return;
  }
  const Rows rows = UniServerModule().Conexao().query(
      "SELECT M.IDMOV FROM TMOV M WHERE M.CODEMPRESA = :EMP AND M.IDMOV = :ID",
      {{"EMP", UniServerModule().CodEmpresa()}, {"ID", id}});
  if (rows.empty()) {
    if (avisaAusente) RegistroNaoEncontrado();
    return;
  }
  if (!Aberturas().pedido) return FuncaoIndisponivel();
  Aberturas().pedido(GetSession(), id);
}

void TPrincDesktop::AbreCliente(const std::string& codcfo) {
  const Rows rows = UniServerModule().Conexao().query(
      "SELECT F.* FROM FCFO F WHERE F.CODEMPRESA = :EMP AND F.CODCFO = :COD",
      {{"EMP", UniServerModule().CodEmpresa()}, {"COD", codcfo}});
  if (rows.empty()) return RegistroNaoEncontrado();
  if (!Aberturas().preCadastro) return FuncaoIndisponivel();
  Aberturas().preCadastro(GetSession(), rows[0]);
}

void TPrincDesktop::RegistroNaoEncontrado() {
  InfoVendedor.Type = AlertType::Error;
  InfoVendedor.Title = "Erro";
  InfoVendedor.Text = "Registro não encontrado.";
  InfoVendedor.Show();
}

// ------------------------------------------------------------------------------- day search

void TPrincDesktop::ZeraTotais() {
  for (auto* total : {&lblTotalBruto, &lblTotalFrete, &lblTotalDespesa, &lblTotalDesconto, &lblTotalLiquido})
    total->SetCaption(kZeroReais);
}

std::optional<std::string> TPrincDesktop::VendedorMapaSelecionado() const {
  const int item = cbVendMapa.ItemIndex();
  if (item < 0 || item >= static_cast<int>(codigosMapa_.size())) return std::nullopt;
  return codigosMapa_[item];
}

std::vector<EntradaMapa> TPrincDesktop::PedidosDoDia(const qv::db::Date& dia, const std::string& codven) {
  const Rows rows = UniServerModule().Conexao().query(
      std::string("SELECT M.LATITUDE, M.LONGITUDE, M.IDMOV, M.VALORLIQUIDO, M.NUMEROMOV") + kFiltroPedidosDia,
      {{"DIA", dia}, {"EMP", UniServerModule().CodEmpresa()}, {"CODVEN", codven}});
  std::vector<EntradaMapa> entradas;
  for (const auto& r : rows) {
    const double latitude = Coordenada(r["LATITUDE"]);
    entradas.push_back(EntradaPedidoPesquisa(r["IDMOV"].asString(), r["NUMEROMOV"].asString(),
                                             r["VALORLIQUIDO"].asCurrencyOr(Currency()), latitude,
                                             Coordenada(r["LONGITUDE"]), latitude == 0));
  }
  return entradas;
}

void TPrincDesktop::PreencheTotais(const qv::db::Date& dia, const std::string& codven) {
  const Rows rows = UniServerModule().Conexao().query(
      std::string("SELECT SUM(COALESCE(M.VALORBRUTO,0)), SUM(COALESCE(M.VALORFRETE,0)), SUM(COALESCE(M.VALORDESP,0)), "
                  "SUM(COALESCE(M.VALORDESC,0)), SUM(COALESCE(M.VALORLIQUIDO,0))") +
          kFiltroPedidosDia,
      {{"DIA", dia}, {"EMP", UniServerModule().CodEmpresa()}, {"CODVEN", codven}});
  if (rows.empty()) return;
  qv::ui::Label* totais[] = {&lblTotalBruto, &lblTotalFrete, &lblTotalDespesa, &lblTotalDesconto, &lblTotalLiquido};
  for (size_t i = 0; i < std::size(totais); ++i) totais[i]->SetCaption(TextoTotal(rows[0][i].asCurrencyOr(Currency())));
}

std::vector<EntradaMapa> TPrincDesktop::PreCadastrosDoDia(const qv::db::Date& dia) {
  const Rows rows = UniServerModule().Conexao().query(
      std::string(kColunasCliente) + " WHERE CODEMPRESA = :EMP AND IDPRECLI > 0 AND CAST(DATACRIACAO AS DATE) = :DIA",
      {{"EMP", UniServerModule().CodEmpresa()}, {"DIA", dia}});
  std::vector<EntradaMapa> entradas;
  for (const auto& r : rows)
    entradas.push_back(EntradaClientePesquisa(r["CODCFO"].asString(), r["NOMEFANTASIA"].asString(),
                                              Coordenada(r["LATITUDE"]), Coordenada(r["LONGITUDE"])));
  return entradas;
}

// The day's orders of the chosen seller, then the day's pre-registrations of every seller. The
// two blocks fail apart: a failing one adds nothing and the other still runs.
void TPrincDesktop::btnPesqPedidosClick() {
  pLimpaEntradasMapa();
  ZeraTotais();
  const auto dia = DataDe(edtDataMov);
  if (!dia) return;
  std::vector<EntradaMapa> entradas;
  if (const auto codven = VendedorMapaSelecionado()) {
    try {
      entradas = PedidosDoDia(*dia, *codven);
      if (!entradas.empty()) PreencheTotais(*dia, *codven);
    } catch (const qv::db::Error&) {
    }
  }
  try {
    const auto clientes = PreCadastrosDoDia(*dia);
    entradas.insert(entradas.end(), clientes.begin(), clientes.end());
  } catch (const qv::db::Error&) {
  }
  pAdicionaEntradasMapa(entradas);
}

void TPrincDesktop::UniButton4Click() {
  pLimpaEntradasMapa();
  Rows rows;
  try {
    rows = UniServerModule().Conexao().query(
        std::string(kColunasCliente) +
            " WHERE CODEMPRESA = :EMP AND COALESCE(LATITUDE,0) <> 0 AND LONGITUDE IS NOT NULL",
        {{"EMP", UniServerModule().CodEmpresa()}});
  } catch (const qv::db::Error&) {
    return;
  }
  if (rows.empty()) return ShowMessage("Ops, nenhum cliente foi encontrado :(");
  std::vector<EntradaMapa> entradas;
  for (const auto& r : rows)
    entradas.push_back(EntradaClientePesquisa(r["CODCFO"].asString(), r["NOMEFANTASIA"].asString(),
                                              Coordenada(r["LATITUDE"]), Coordenada(r["LONGITUDE"])));
  pAdicionaEntradasMapa(entradas);
}

// ------------------------------------------------------------------------------- map tools

void TPrincDesktop::UniMap1MapClick(const Event& e) {
  FLatitudeClique = e.Number("lat").value_or(0);
  FLongitudeClique = e.Number("lng").value_or(0);
  lblLatLong.SetCaption("Latitude: " + TextoCoordenada(FLatitudeClique) +
                        " / Longitude: " + TextoCoordenada(FLongitudeClique));
}

void TPrincDesktop::UniMap1MapRightClick(const Event& e) {
  UniPopupMenu1.Popup(static_cast<int>(e.Int("x").value_or(0)), static_cast<int>(e.Int("y").value_or(0)));
}

void TPrincDesktop::UniPopupMenu1Click(const Event& e) {
  if (e.Str("item") == kItemLocalPadrao) DefinirLocalPadro1Click();
}

// The new centre is used from the next show of any desktop; the map on screen stays. The file
// is replaced whole, and a write that failed is said.
void TPrincDesktop::DefinirLocalPadro1Click() {
  if (!SuperUsuario()) return SemPermissao();
  if (FLatitudeClique == 0) {
    lblLatLong.SetCaption("Clique com o botão esquerdo p/ validar a localização no mapa!");
    return;
  }
  auto& sm = UniServerModule();
  sm.ComConfig([&](qv::db::MemTable& t) {
    if (t.rowCount() == 0 || !t.findColumn("LATITUDEPADRAO")) return;
    t.set(0, "LATITUDEPADRAO", FLatitudeClique);
    t.set(0, "LONGITUDEPADRAO", FLongitudeClique);
  });
  if (const std::string erro = sm.SalvaConfig(); !erro.empty()) ShowMessage(erro);
}

}  // namespace qv::server
