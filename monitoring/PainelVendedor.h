#pragma once
// TfrmPainelVendedor: the seller panel, the office's window on one seller. Its side buttons
// select the tabs (the tab bar is hidden): the app's movements, the pre-registrations, the flex
// accounts, the check-in/check-out route and, revealed by a double-click on the seller's name,
// the received files with the two download counters. What it handed out (the seller, the
// listed rows, the route's visits, the listed files) stays here and checks every click.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "monitoring/ArquivosRecebidos.h"
#include "monitoring/ConsultasPainel.h"
#include "monitoring/ContasFlex.h"
#include "monitoring/RotaCheckIn.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qv::monitoring {

class TfrmPainelVendedor : public qv::ui::Form {
 public:
  static constexpr const char* ClassName = "TfrmPainelVendedor";
  explicit TfrmPainelVendedor(qv::ui::Session& s);

  // The seller of this opening: lblVendedor's hint takes the code, its caption "[code] name".
  void DefineVendedor(const std::string& codven, const std::string& legenda);
  const std::string& CodVen() const { return codven_; }

  // --- side menu ---
  qv::ui::Panel pnlMenu{*this, "pnlMenu"};
  qv::ui::Label lblVendedor{*this, "lblVendedor", &pnlMenu};
  qv::ui::Button UniButton10{*this, "UniButton10", &pnlMenu};  // "Movimentos"
  qv::ui::Button UniButton2{*this, "UniButton2", &pnlMenu};    // "Flex"
  qv::ui::Button UniButton3{*this, "UniButton3", &pnlMenu};    // "Check-In / Check-Out"
  qv::ui::Button UniButton1{*this, "UniButton1", &pnlMenu};    // "Pré-Cadastros"
  qv::ui::Button UniButton5{*this, "UniButton5", &pnlMenu};    // "Inform. Vendedor"
  qv::ui::Button UniButton4{*this, "UniButton4", &pnlMenu};    // "Fechar"

  // --- header and tabs ---
  qv::ui::Label UniLabel41{*this, "UniLabel41"};
  qv::ui::Button btnFechar{*this, "btnFechar"};
  qv::ui::PageControl pgPrincipal{*this, "pgPrincipal"};
  qv::ui::TabSheet tbVendas{*this, "tbVendas", pgPrincipal, "Movimentos"};
  qv::ui::TabSheet tbPreCad{*this, "tbPreCad", pgPrincipal, "Pré-Cadastro"};
  qv::ui::TabSheet tbFlex{*this, "tbFlex", pgPrincipal, "Flex"};
  qv::ui::TabSheet tbFollowUp{*this, "tbFollowUp", pgPrincipal, "Check-In / Check-Out"};
  qv::ui::TabSheet UniTabSheet4{*this, "UniTabSheet4", pgPrincipal, "Info. Vendedor"};

  // --- tab 0: movements ---
  qv::ui::Edit edtDataIniVen{*this, "edtDataIniVen", qv::ui::EditKind::Date, &tbVendas};
  qv::ui::Edit edtDataFimVen{*this, "edtDataFimVen", qv::ui::EditKind::Date, &tbVendas};
  qv::ui::ComboBox cbTipoMov{*this, "cbTipoMov", &tbVendas};
  qv::ui::Edit edtPesqMov{*this, "edtPesqMov", &tbVendas};
  qv::ui::Grid UniDBGrid1{*this, "UniDBGrid1", &tbVendas};
  qv::ui::Panel UniContainerPanel6{*this, "UniContainerPanel6", &tbVendas};
  qv::ui::Label lblInfoNmrMov{*this, "lblInfoNmrMov", &UniContainerPanel6};
  qv::ui::Label lblInfoDataEmissao{*this, "lblInfoDataEmissao", &UniContainerPanel6};
  qv::ui::Label lblInfoValorLiq{*this, "lblInfoValorLiq", &UniContainerPanel6};

  // --- tab 1: pre-registrations ---
  qv::ui::Edit edtDataIniPreCad{*this, "edtDataIniPreCad", qv::ui::EditKind::Date, &tbPreCad};
  qv::ui::Edit edtDataFimPreCad{*this, "edtDataFimPreCad", qv::ui::EditKind::Date, &tbPreCad};
  qv::ui::ComboBox cbTipoPreCad{*this, "cbTipoPreCad", &tbPreCad};
  qv::ui::Edit edtPesqPreCad{*this, "edtPesqPreCad", &tbPreCad};
  qv::ui::Grid UniDBGrid2{*this, "UniDBGrid2", &tbPreCad};

  // --- tab 2: flex accounts ---
  qv::ui::Panel UniContainerPanel9{*this, "UniContainerPanel9", &tbFlex};
  qv::ui::Label lblContaFlex{*this, "lblContaFlex", &UniContainerPanel9};
  qv::ui::Button btnAddFlex{*this, "btnAddFlex", &UniContainerPanel9};
  qv::ui::Button btnCancelaFlex{*this, "btnCancelaFlex", &UniContainerPanel9};
  qv::ui::Button btnConfirmaAddFlex{*this, "btnConfirmaAddFlex", &UniContainerPanel9};
  qv::ui::Button btnPesqFlex{*this, "btnPesqFlex", &UniContainerPanel9};
  qv::ui::Panel pnlGeralFlex{*this, "pnlGeralFlex", &tbFlex};
  qv::ui::Panel pnlAddContaFlex2{*this, "pnlAddContaFlex2", &pnlGeralFlex};
  qv::ui::Edit DTInicioFlex{*this, "DTInicioFlex", qv::ui::EditKind::Date, &pnlAddContaFlex2};
  qv::ui::Edit DTValidadeFlex{*this, "DTValidadeFlex", qv::ui::EditKind::Date, &pnlAddContaFlex2};
  qv::ui::Edit UniEdit1{*this, "UniEdit1", qv::ui::EditKind::Number, &pnlAddContaFlex2};
  qv::ui::Panel pnlInfoValoresFlex{*this, "pnlInfoValoresFlex", &pnlGeralFlex};
  qv::ui::Label lblFlexTotalEntradas{*this, "lblFlexTotalEntradas", &pnlInfoValoresFlex};
  qv::ui::Label lblFlexTotalSaidas{*this, "lblFlexTotalSaidas", &pnlInfoValoresFlex};
  qv::ui::Label lblFlexTotalUtilizado{*this, "lblFlexTotalUtilizado", &pnlInfoValoresFlex};
  qv::ui::Label lblFlexTotalConta{*this, "lblFlexTotalConta", &pnlInfoValoresFlex};
  qv::ui::PageControl pgInfoContaFlex{*this, "pgInfoContaFlex", &pnlGeralFlex};
  qv::ui::TabSheet tbPedidosFlex{*this, "tbPedidosFlex", pgInfoContaFlex, "Lista de Vendas"};
  qv::ui::Grid gridPedidosFlex{*this, "gridPedidosFlex", &tbPedidosFlex};
  qv::ui::TabSheet tbExtratoFlex{*this, "tbExtratoFlex", pgInfoContaFlex, "Extrato de Movimentação"};
  qv::ui::Edit edtValorFlex{*this, "edtValorFlex", qv::ui::EditKind::Number, &tbExtratoFlex};
  qv::ui::Button UniButton9{*this, "UniButton9", &tbExtratoFlex};
  qv::ui::Grid UniDBGrid4{*this, "UniDBGrid4", &tbExtratoFlex};
  qv::ui::TabSheet tbContasFlex{*this, "tbContasFlex", pgInfoContaFlex, "Contas Flex"};
  qv::ui::Panel pnlContasFlex{*this, "pnlContasFlex", &tbContasFlex};
  qv::ui::HTMLFrame SBContasFlex{*this, "SBContasFlex", &pnlContasFlex};
  qv::ui::Label lblInfoSelectConta{*this, "lblInfoSelectConta", &pnlContasFlex};

  // --- tab 3: check-in / check-out ---
  qv::ui::Edit edtDataIniCheck{*this, "edtDataIniCheck", qv::ui::EditKind::Date, &tbFollowUp};
  qv::ui::Edit edtDataFimCheck{*this, "edtDataFimCheck", qv::ui::EditKind::Date, &tbFollowUp};
  qv::ui::ComboBox cbTipoMovCheckIn{*this, "cbTipoMovCheckIn", &tbFollowUp};
  qv::ui::Edit edtPesqCheck{*this, "edtPesqCheck", &tbFollowUp};
  qv::ui::Panel sbCheckIn{*this, "sbCheckIn", &tbFollowUp};

  // --- tab 4: received files and counters ---
  qv::ui::Edit edtDataInfoVend{*this, "edtDataInfoVend", qv::ui::EditKind::Date, &UniTabSheet4};
  qv::ui::ComboBox UniComboBox2{*this, "UniComboBox2", &UniTabSheet4};
  qv::ui::Edit UniEdit2{*this, "UniEdit2", &UniTabSheet4};
  qv::ui::PageControl UniPageControl1{*this, "UniPageControl1", &UniTabSheet4};
  qv::ui::TabSheet tbArquivos{*this, "tbArquivos", UniPageControl1, "Arquivos"};
  qv::ui::ListBox listFile{*this, "listFile", &tbArquivos};
  qv::ui::TabSheet tbVisualizaArquivo{*this, "tbVisualizaArquivo", UniPageControl1, "Visualiza Arquivo"};
  qv::ui::Memo memoVisualizaArquivo{*this, "memoVisualizaArquivo", &tbVisualizaArquivo};
  qv::ui::Button UniButton6{*this, "UniButton6", &tbVisualizaArquivo};  // "Fechar Visualização"
  qv::ui::Button UniButton8{*this, "UniButton8", &tbVisualizaArquivo};  // "Formatar JSON"
  qv::ui::TabSheet tbVisualizaPedidos{*this, "tbVisualizaPedidos", UniPageControl1, "Visualiza Pedidos(Arquivo)"};
  qv::ui::Panel sbPedidos{*this, "sbPedidos", &tbVisualizaPedidos};
  qv::ui::Button UniButton19{*this, "UniButton19", &tbVisualizaPedidos};  // "Voltar"
  qv::ui::Label UniLabel49{*this, "UniLabel49", &UniTabSheet4};
  qv::ui::Button UniButton14{*this, "UniButton14", &UniTabSheet4};
  qv::ui::Button UniButton15{*this, "UniButton15", &UniTabSheet4};
  qv::ui::Label UniLabel50{*this, "UniLabel50", &UniTabSheet4};
  qv::ui::Button UniButton16{*this, "UniButton16", &UniTabSheet4};
  qv::ui::Button UniButton17{*this, "UniButton17", &UniTabSheet4};

  // --- operations ---
  void pConsultaMovimentos();
  void pConsultaPreCadastro();
  void SelecionaAba(int aba);  // selects the tab and runs pgPrincipalChangeValue
  void pListaCheckInOut();
  void pLimpaCheckInOut();
  void pListaArquivosRecebidos();
  void pLimpaPedidosArquivo();
  // The IDMOV of the current movement row (0 when the list is empty).
  int64_t IdMovAtual() const { return idmovAtual_; }
  const std::vector<Visita>& Rota() const { return rota_; }
  const std::vector<std::string>& ArquivosListados() const { return arquivosListados_; }
  // The Flex tab: its tables, totals and cards; "Pesquisar" (also "Cancelar" and the side button).
  const VisaoFlex& Flex() const { return *flex_; }
  void btnPesqFlexClick();

 protected:
  void OnShow() override;

 private:
  void DesenhaMenu();
  void DesenhaGrades();
  void LigaEventos();
  void pgPrincipalChangeValue();
  void DSS_VendasDataChange();
  void UniDBGrid1DblClick(int linha);
  void UniDBGrid2DblClick(int linha);
  void lblVendedorDblClick();
  // The route's card i and the connector before it.
  void AdicionaConector(int i, const std::optional<DistanciaTempo>& trecho, const std::optional<std::string>& tempo);
  void AdicionaCartao(int i, const Visita& v);
  void pImprimirClick(int i);
  void pCompartilhaWhatsapp(int i);
  void pAbreMapa(int i);
  // Received files.
  void listFileDblClick(const qv::ui::Event& e);
  void AdicionaPedidoArquivo(int i, const PedidoArquivo& p);
  void AdicionaAvisoPedidos(const std::string& texto);
  void MostraArquivoAcimaDoLimite(const std::filesystem::path& caminho, std::uintmax_t tamanho, std::uintmax_t limite);
  void CarregaContadores();
  void MudaContadorClick(Contador contador, qv::ui::Label& rotulo, int passo);

  // Flex accounts.
  void CriaFlex();
  void DesenhaFlex();
  void LigaEventosFlex();
  void EntraFlex();
  void pSelecionaConta(int conta);
  void btnAddFlexClick();
  void btnConfirmaAddFlexClick();
  void UniButton9Click();
  void gridPedidosFlexColumnActionClick(int linha);
  void MostraTotaisFlex();
  void MostraDatasFlex();
  void LeDatasFlex();

  std::string codven_;
  std::shared_ptr<const LinhasConsulta> movimentos_;
  std::shared_ptr<const LinhasConsulta> preCadastros_;
  int64_t idmovAtual_ = 0;
  std::vector<Visita> rota_;
  std::filesystem::path pastaListada_;
  std::vector<std::string> arquivosListados_;
  std::unique_ptr<VisaoFlex> flex_;
  // edtValorFlex still holds the "0" a posting put back: nothing has been typed since.
  bool valorFlexReposto_ = false;
};

// The forms of the monitoring subsystem: registered with the application, and the desktop's
// openers of the seller panel and the order view filled.
void RegistraMonitoramento(qv::ui::Application& app);

}  // namespace qv::monitoring
