#pragma once
// TPrincDesktop: the main desktop form every user works in after the login. It is the
// session's hub: the menu cards with their events, the seller cards, the notification list with
// its bell and counter, the map with its follow-up list and the day's totals, the desktop's
// cloud sign-in, and the footer with the build, the mobile version and the company CNPJ.
//
// Other subsystems reach it through the session (GetSession().Get<TPrincDesktop>() on the
// session's thread) and, from other threads, through PostaDesktop / PostaNotificacao below.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/Identity.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "server/AberturasDesktop.h"
#include "server/CartoesDesktop.h"
#include "server/MapaDesktop.h"

namespace qv::server {

class TFuncoes;

class TPrincDesktop : public qv::ui::Form {
 public:
  static constexpr const char* ClassName = "TPrincDesktop";
  explicit TPrincDesktop(qv::ui::Session& s);

  // --- top bar ---
  qv::ui::Panel pnlTopo{*this, "pnlTopo"};
  qv::ui::Image UniImage1{*this, "UniImage1", &pnlTopo};  // the logo
  qv::ui::Panel pnlMenuTopo{*this, "pnlMenuTopo", &pnlTopo};
  qv::ui::HTMLFrame UniHTMLFrame1{*this, "UniHTMLFrame1", &pnlMenuTopo};
  qv::ui::Image UniImage5{*this, "UniImage5", &pnlTopo};  // the cog
  qv::ui::Image imgNotif{*this, "imgNotif", &pnlTopo};
  qv::ui::Label lblContaNotif{*this, "lblContaNotif", &pnlTopo};

  // --- centre: seller cards ---
  qv::ui::Panel RolagemFundo{*this, "RolagemFundo"};
  qv::ui::Panel pnlVendedores{*this, "pnlVendedores", &RolagemFundo};
  qv::ui::HTMLFrame UniHTMLFrame5{*this, "UniHTMLFrame5", &pnlVendedores};

  // --- centre: the bar "Registro de Rotas", the map and the follow-up panel ---
  qv::ui::Edit edtDataMov{*this, "edtDataMov", qv::ui::EditKind::Date, &RolagemFundo};
  qv::ui::ComboBox cbVendMapa{*this, "cbVendMapa", &RolagemFundo};
  qv::ui::Button btnPesqPedidos{*this, "btnPesqPedidos", &RolagemFundo};
  qv::ui::Button btnFollowUp{*this, "btnFollowUp", &RolagemFundo};
  qv::ui::Button UniButton4{*this, "UniButton4", &RolagemFundo};
  qv::ui::Panel pnlMapa{*this, "pnlMapa", &RolagemFundo};
  qv::ui::Map UniMap1{*this, "UniMap1", &pnlMapa};
  qv::ui::Label lblLatLong{*this, "lblLatLong", &pnlMapa};
  qv::ui::PopupMenu UniPopupMenu1{*this, "UniPopupMenu1"};
  qv::ui::Panel pnlFollow{*this, "pnlFollow", &pnlMapa};
  qv::ui::Button btnVendas{*this, "btnVendas", &pnlFollow};
  qv::ui::Button btnTotais{*this, "btnTotais", &pnlFollow};
  qv::ui::PageControl pgFollowUp{*this, "pgFollowUp", &pnlFollow};
  qv::ui::TabSheet tabTimeLine{*this, "tabTimeLine", pgFollowUp, "TimeLine"};
  qv::ui::ListBox listFollowUp{*this, "listFollowUp", &tabTimeLine};
  qv::ui::Button UniButton1{*this, "UniButton1", &tabTimeLine};  // "Imprimir Movimentos"
  qv::ui::TabSheet tabTotais{*this, "tabTotais", pgFollowUp, "Totais"};
  qv::ui::Label lblTotalBruto{*this, "lblTotalBruto", &tabTotais};
  qv::ui::Label lblTotalFrete{*this, "lblTotalFrete", &tabTotais};
  qv::ui::Label lblTotalDespesa{*this, "lblTotalDespesa", &tabTotais};
  qv::ui::Label lblTotalDesconto{*this, "lblTotalDesconto", &tabTotais};
  qv::ui::Label lblTotalLiquido{*this, "lblTotalLiquido", &tabTotais};

  // --- centre: the bar "Evolução de Vendas/Vendedores", its filters and the charts ---
  qv::ui::Edit edtDataIni{*this, "edtDataIni", qv::ui::EditKind::Date, &RolagemFundo};
  qv::ui::Edit edtDataFim{*this, "edtDataFim", qv::ui::EditKind::Date, &RolagemFundo};
  qv::ui::Button UniButton3{*this, "UniButton3", &RolagemFundo};  // "Estático"
  qv::ui::Button UniButton2{*this, "UniButton2", &RolagemFundo};  // "Dinâmico"
  qv::ui::Button btnRecalcularGraf{*this, "btnRecalcularGraf", &RolagemFundo};
  qv::ui::ComboBox cbTipoGraf{*this, "cbTipoGraf", &RolagemFundo};
  qv::ui::ComboBox cbTipoMov{*this, "cbTipoMov", &RolagemFundo};
  qv::ui::PageControl pgGraficos{*this, "pgGraficos", &RolagemFundo};
  qv::ui::TabSheet tabEstatico{*this, "tabEstatico", pgGraficos, "Estático"};
  qv::ui::PageControl pgEstatico{*this, "pgEstatico", &tabEstatico};
  qv::ui::TabSheet tabBarras{*this, "tabBarras", pgEstatico};
  qv::ui::HTMLFrame UniHTMLFrame2{*this, "UniHTMLFrame2", &tabBarras};
  qv::ui::TabSheet tabPizza{*this, "tabPizza", pgEstatico};
  qv::ui::HTMLFrame UniHTMLFrame6{*this, "UniHTMLFrame6", &tabPizza};
  qv::ui::TabSheet tabColunas{*this, "tabColunas", pgEstatico};
  qv::ui::HTMLFrame UniHTMLFrame3{*this, "UniHTMLFrame3", &tabColunas};
  qv::ui::TabSheet tabDinamico{*this, "tabDinamico", pgGraficos, "Dinâmico"};
  qv::ui::HTMLFrame UniHTMLFrame4{*this, "UniHTMLFrame4", &tabDinamico};

  // --- footer ---
  qv::ui::Panel pnlRodape{*this, "pnlRodape"};
  qv::ui::Label lblVersao{*this, "lblVersao", &pnlRodape};
  qv::ui::Label lblVersaoMob{*this, "lblVersaoMob", &pnlRodape};
  qv::ui::Label lblCNPJ{*this, "lblCNPJ", &pnlRodape};

  // --- overlays ---
  qv::ui::Panel pnlGeral{*this, "pnlGeral"};
  qv::ui::Panel pnlNotificacao{*this, "pnlNotificacao"};
  qv::ui::ListBox listaLog{*this, "listaLog", &pnlNotificacao};
  qv::ui::HTMLFrame frameSplash{*this, "frameSplash"};

  // --- non-visual ---
  qv::ui::Timer TempoExp{*this, "TempoExp"};
  qv::ui::Timer TempoImp{*this, "TempoImp"};
  qv::ui::SweetAlert AlertaGeral{*this, "AlertaGeral"};
  qv::ui::SweetAlert InfoVendedor{*this, "InfoVendedor"};
  qv::ui::Edit edtUser{*this, "edtUser"};  // hidden: the signed-in service account's user id

  // --- start and menu ---
  void pAjustaPrecos();
  void pExportaCarga();
  void UniHTMLFrame1AjaxEvent(const qv::ui::Event& e);

  // --- seller cards ---
  void pListaVendedores();
  const std::vector<VendedorCartao>& Vendedores() const { return vendedores_; }
  void UniHTMLFrame5AjaxEvent(const qv::ui::Event& e);

  // --- notifications (session thread; other threads use PostaNotificacao) ---
  // Appends a line to listaLog (in place of the empty list's placeholder), rings the bell and
  // counts the line on the badge.
  void pAdicionaNotificacao(const std::string& linha);
  void pSinoChegada();   // the arrival bell
  void pContaChegada();  // counts one new line and shows the counter
  void imgNotifClick();
  // Closes the panel and its click catcher: a window opened over the desktop covers them, and the
  // panel could then no longer be closed.
  void FechaNotificacoes();

  // --- the desktop's cloud sign-in; the seller panel borrows FAutenticacao ---
  void pAutentica();
  bool fAutenticado() const;
  std::shared_ptr<qv::cloud::Authentication> FAutenticacao;

  // --- map entries; the importers add theirs numbered on from the current lines ---
  // Adds one entry as number listFollowUp.Count() + 1 and returns that number.
  int pAdicionaEntradaMapa(const EntradaMapa& entrada);
  // Adds several and centres the map on them.
  void pAdicionaEntradasMapa(const std::vector<EntradaMapa>& entradas);
  void pLimpaEntradasMapa();
  const TabelaMapa& tbMapa() const { return tbMapa_; }

  // --- day search, customers and map tools ---
  void btnPesqPedidosClick();
  void UniButton4Click();
  void DefinirLocalPadro1Click();
  double FLatitudeClique = 0;
  double FLongitudeClique = 0;

  // --- automatic timers: the arming rule (also run when a synchronisation form closes) ---
  void ArmaTemporizadores();
  // Their ticks: the full outbound load and the inbound run of every seller, skipped while any
  // synchronisation runs; a user without the right stops the timer with a message.
  void TempoExpTimer();
  void TempoImpTimer();

  // The company CNPJ digits that name the cloud objects (lblCNPJ without "CNPJ:"); empty while
  // the database has not been reached.
  std::string CNPJ() const;

  // Recalculates the charts with the period of edtDataIni and edtDataFim (drawn by the chart
  // builder of Aberturas(); nothing when the build has none).
  void btnRecalcularGrafClick();
  void cbTipoGrafSelect();
  void UniButton2Click();
  void UniButton3Click();
  // "Imprimir Movimentos": the located orders of the day search's day and seller.
  void UniButton1Click();

 protected:
  void OnShow() override;  // UniFormShow

 private:
  struct EventoMenu;
  void DesenhaTopo();
  void DesenhaRegistroRotas();
  void DesenhaFollowUp();
  void DesenhaGraficos();
  bool LucroBruto() const;
  void DesenhaRodapeENotificacoes();
  void PreencheComConexao();
  void CentraMapa();
  bool Permitido(const char* opcao);
  void SemPermissao();
  bool SuperUsuario();
  void FuncaoIndisponivel();
  void MostraExportacaoInterrompida();
  void AbreEnvio(const CargaEnvio& carga);
  void AbreRecebimento(std::optional<std::string> vendedor);
  void TickAutomatico(qv::ui::Timer& timer, const char* opcao, const char* semAcesso, void (TPrincDesktop::*acao)());
  void ImportacaoAutomatica();
  void SincronizeEnviar();
  void SincronizeReceber();
  void CargaParcial(const CargaEnvio& carga);
  void VendedoresCad();
  void AbrePainelVendedor(const VendedorCartao& vendedor);
  void RecebeVendedor(const VendedorCartao& vendedor);
  const VendedorCartao* VendedorDoEvento(const qv::ui::Event& e) const;
  void pCriaAutenticacao();
  void pRespostaUsuario(const qv::cloud::SignIn& usuario);
  void pErroRequisicao(const std::string& requestId, const std::string& errMsg);
  void pnlGeralClick() { imgNotifClick(); }
  void lblCNPJClick();
  void UniImage5Click();
  void ZeraTotais();
  void PreencheTotais(const qv::db::Date& dia, const std::string& codven);
  std::vector<EntradaMapa> PedidosDoDia(const qv::db::Date& dia, const std::string& codven);
  std::vector<EntradaMapa> PreCadastrosDoDia(const qv::db::Date& dia);
  std::optional<std::string> VendedorMapaSelecionado() const;
  void listFollowUpClick(const qv::ui::Event& e);
  void listFollowUpDblClick(const qv::ui::Event& e);
  void UniMap1MarkerDblClick(const qv::ui::Event& e);
  void UniMap1MapClick(const qv::ui::Event& e);
  void UniMap1MapRightClick(const qv::ui::Event& e);
  void UniPopupMenu1Click(const qv::ui::Event& e);
  void AbrePedido(const std::string& idmov, bool avisaAusente);
  void AbreCliente(const std::string& codcfo);
  void RegistroNaoEncontrado();
  static qv::ui::MapMarker Marcador(int n, const EntradaMapa& entrada);
  void CentraNasEntradas(const std::vector<EntradaMapa>& entradas);

  TabelaMapa tbMapa_;
  std::vector<VendedorCartao> vendedores_;   // the cards of the last rebuild
  std::vector<std::string> codigosMapa_;     // CODVEN of each item of cbVendMapa
  qv::cloud::CloudConfig nuvem_;
  int64_t novasNotificacoes_ = 0;  // the lines since the list was last opened (lblContaNotif)
};

// Runs `work` on the session's desktop with the session's next request. Safe from any thread;
// dropped when the session has ended or has no desktop. A worker takes the weak pointer on the
// session's thread (GetSession().weak_from_this()) before it starts.
void PostaDesktop(const std::weak_ptr<qv::ui::Session>& sessao, std::function<void(TPrincDesktop&)> work);
// Appends a notification line from any thread.
void PostaNotificacao(const std::weak_ptr<qv::ui::Session>& sessao, std::string linha);

}  // namespace qv::server
