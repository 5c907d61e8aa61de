#pragma once
// TfrmVendedores: the administrator's screen for the app's sellers. The list on the left holds
// the sellers with a TMOBILE row (active or inactive ones); the tabs on the right edit the
// selected seller's device settings and links, each control writing at once.
//
// The selected seller is one key, atual_ (CODEMPRESA, CODVEN), fixed when a row of the list is
// chosen. The selection load reads that seller's row by key into vendedor_, every write goes
// through Grava/AtualizaCampo with that key, and a refused write is reported and the screen
// shows the stored state again. Lists and combos keep each item's key beside its text.
//
// One class, its code by concern: Vendedores.cpp (the shell: list, selection load, tab change,
// writes, closing), VendedoresGeral.cpp (general settings, adding and removing sellers),
// VendedoresVinculo.cpp (cloud binding), VendedoresProdutos.cpp, VendedoresClientes.cpp,
// VendedoresTabelasERepresentantes.cpp, VendedoresLigacoes.cpp (the tabs' link lists),
// VendedoresCartoes.cpp (movement-type and branch cards, receipt header) and
// VendedoresSupervisores.cpp; VendedoresComum.h holds what they share.
#include <map>
#include <utility>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/Identity.h"
#include "platform/db/Database.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "sellers/ChaveVendedor.h"
#include "sellers/ListasEscolha.h"

namespace qv::sellers {

// The index-th piece of a text cut at a separator (0 is the text before the first one); empty
// when the text has fewer separators than the piece needs.
std::string fExtraiToken(std::string_view texto, int indice, char separador);

// A number as the form shows it: at most two decimals, a decimal comma, no grouping ("0.##":
// 5, "2,5", "2,25", "0").
std::string TextoNumero(const qv::db::Currency& valor);

// A decimal edit's text as a number: empty is 0; digits with at most one separator, comma or
// point. Anything else has no value.
std::optional<qv::db::Currency> NumeroDigitado(std::string_view texto);

// The memo lines of a signed-in account, as pMostraDadosUsuario writes them (no refresh token).
std::vector<std::string> LinhasUsuario(const qv::cloud::Account& usuario);

class TfrmVendedores : public qv::ui::Form {
 public:
  static constexpr const char* ClassName = "TfrmVendedores";
  explicit TfrmVendedores(qv::ui::Session& s);

  // --- top bar ---
  qv::ui::Panel pnlTopo{*this, "pnlTopo"};
  qv::ui::Label lblNomeVend{*this, "lblNomeVend", &pnlTopo};
  qv::ui::Button UniButton4{*this, "UniButton4", &pnlTopo};  // removes the seller
  qv::ui::Button UniButton5{*this, "UniButton5", &pnlTopo};  // adds a seller (the seller picker)
  qv::ui::Button btnFechar{*this, "btnFechar", &pnlTopo};

  // --- the seller list ---
  qv::ui::ListBox ListVendedor{*this, "ListVendedor"};

  qv::ui::PageControl UniPageControl2{*this, "UniPageControl2"};

  // --- tab 0: general ---
  qv::ui::TabSheet tbGeral{*this, "tbGeral", UniPageControl2, "Geral"};
  qv::ui::Edit edtDescMax{*this, "edtDescMax", &tbGeral};
  qv::ui::Label lblComissao{*this, "lblComissao", &tbGeral};
  qv::ui::Edit edtComissao{*this, "edtComissao", &tbGeral};
  qv::ui::CheckBox cbAtivo{*this, "cbAtivo", &tbGeral};
  qv::ui::CheckBox cbFlex{*this, "cbFlex", &tbGeral};
  qv::ui::CheckBox cbSupervisor{*this, "cbSupervisor", &tbGeral};
  qv::ui::Panel UniContainerPanel3{*this, "UniContainerPanel3", &tbGeral};  // the cloud account binding
  qv::ui::Edit edtEmail{*this, "edtEmail", &UniContainerPanel3};
  qv::ui::Edit edtEmailSenha{*this, "edtEmailSenha", qv::ui::EditKind::Password, &UniContainerPanel3};
  qv::ui::Label UniLabel9{*this, "UniLabel9", &UniContainerPanel3};
  qv::ui::Button UniButton1{*this, "UniButton1", &UniContainerPanel3};
  qv::ui::Button UniButton7{*this, "UniButton7", &UniContainerPanel3};
  qv::ui::Button UniButton8{*this, "UniButton8", &UniContainerPanel3};
  qv::ui::Panel pnlListaMov{*this, "pnlListaMov", &tbGeral};  // movement-type cards
  qv::ui::Button UniButton11{*this, "UniButton11", &pnlListaMov};
  qv::ui::Panel ScrollMov{*this, "ScrollMov", &pnlListaMov};
  qv::ui::Button UniButton12{*this, "UniButton12", &tbGeral};  // branch cards
  qv::ui::Panel sbFilial{*this, "sbFilial", &tbGeral};

  // --- tab 1: products ---
  qv::ui::TabSheet tbProdutos{*this, "tbProdutos", UniPageControl2, "Produtos"};
  qv::ui::Panel pnlPrecos{*this, "pnlPrecos", &tbProdutos};
  qv::ui::CheckBox cbPreco1{*this, "cbPreco1", &pnlPrecos};
  qv::ui::CheckBox cbPreco2{*this, "cbPreco2", &pnlPrecos};
  qv::ui::CheckBox cbPreco3{*this, "cbPreco3", &pnlPrecos};
  qv::ui::CheckBox cbPreco4{*this, "cbPreco4", &pnlPrecos};
  qv::ui::CheckBox cbPreco5{*this, "cbPreco5", &pnlPrecos};
  qv::ui::ComboBox cbPrecoPadrao{*this, "cbPrecoPadrao", &tbProdutos};
  qv::ui::ComboBox cbSaldo{*this, "cbSaldo", &tbProdutos};
  qv::ui::CheckBox cbApenasSaldo{*this, "cbApenasSaldo", &tbProdutos};
  qv::ui::CheckBox cbProdImagem{*this, "cbProdImagem", &tbProdutos};
  qv::ui::CheckBox cbRegraPreco{*this, "cbRegraPreco", &tbProdutos};
  qv::ui::CheckBox cbHabDescCondPgto{*this, "cbHabDescCondPgto", &tbProdutos};
  qv::ui::ComboBox cbEditaPreco{*this, "cbEditaPreco", &tbProdutos};
  qv::ui::Label lblVarPrecoAcima{*this, "lblVarPrecoAcima", &tbProdutos};
  qv::ui::Edit edtVarPrecoAcima{*this, "edtVarPrecoAcima", &tbProdutos};
  qv::ui::Label lblVarPrecoAbaixo{*this, "lblVarPrecoAbaixo", &tbProdutos};
  qv::ui::Edit edtVarPrecoAbaixo{*this, "edtVarPrecoAbaixo", &tbProdutos};
  qv::ui::Edit UniEdit13{*this, "UniEdit13", &tbProdutos};
  qv::ui::ListBox listTipoProd{*this, "listTipoProd", &tbProdutos};
  qv::ui::Edit UniEdit14{*this, "UniEdit14", &tbProdutos};
  qv::ui::ListBox listGrupoProd{*this, "listGrupoProd", &tbProdutos};
  qv::ui::Edit UniEdit1{*this, "UniEdit1", &tbProdutos};
  qv::ui::ListBox listFabProd{*this, "listFabProd", &tbProdutos};

  // --- tab 2: customers ---
  qv::ui::TabSheet tbClientes{*this, "tbClientes", UniPageControl2, "Clientes"};
  qv::ui::ComboBox cbExpCli{*this, "cbExpCli", &tbClientes};
  qv::ui::ComboBox cbVerifParc{*this, "cbVerifParc", &tbClientes};
  qv::ui::Label lblLimiteCred{*this, "lblLimiteCred", &tbClientes};
  qv::ui::ComboBox cbLimiteCred{*this, "cbLimiteCred", &tbClientes};
  qv::ui::ComboBox cbHabFinan{*this, "cbHabFinan", &tbClientes};
  qv::ui::CheckBox cbDescMaxCliente{*this, "cbDescMaxCliente", &tbClientes};
  qv::ui::ComboBox cbConceitoPreCad{*this, "cbConceitoPreCad", &tbClientes};
  qv::ui::Panel pnlRegraRegiao{*this, "pnlRegraRegiao", &tbClientes};
  qv::ui::PageControl UniPageControl1{*this, "UniPageControl1", &pnlRegraRegiao};
  qv::ui::TabSheet tbRegiao{*this, "tbRegiao", UniPageControl1, "Região"};
  qv::ui::Edit edtRegiao{*this, "edtRegiao", &tbRegiao};
  qv::ui::ListBox listRegiao{*this, "listRegiao", &tbRegiao};
  qv::ui::TabSheet tbTipoCliente{*this, "tbTipoCliente", UniPageControl1, "Tipo de Cliente"};
  qv::ui::Edit edtTipoCliente{*this, "edtTipoCliente", &tbTipoCliente};
  qv::ui::ListBox listTipoCliente{*this, "listTipoCliente", &tbTipoCliente};

  // --- tab 3: price tables ---
  qv::ui::TabSheet tbTabelaPreco{*this, "tbTabelaPreco", UniPageControl2, "Tabela de Preço"};
  qv::ui::CheckBox cbHabTabPreco{*this, "cbHabTabPreco", &tbTabelaPreco};
  qv::ui::Label lblTabPreco{*this, "lblTabPreco", &tbTabelaPreco};
  qv::ui::Edit edtPesqTabPreco{*this, "edtPesqTabPreco", &tbTabelaPreco};
  qv::ui::ListBox listTabPreco{*this, "listTabPreco", &tbTabelaPreco};
  qv::ui::Label lblTabPreco2{*this, "lblTabPreco2", &tbTabelaPreco};

  // --- tab 4: receipt header of a branch ---
  qv::ui::TabSheet tbParametros{*this, "tbParametros", UniPageControl2, "Parâmetros"};
  qv::ui::ComboBox cbFilialImpresso{*this, "cbFilialImpresso", &tbParametros};
  qv::ui::Label lblCNPJImpresso{*this, "lblCNPJImpresso", &tbParametros};
  qv::ui::ComboBox cbCabecalhoImpresso{*this, "cbCabecalhoImpresso", &tbParametros};
  qv::ui::Label lblTextoCabImpresso{*this, "lblTextoCabImpresso", &tbParametros};
  qv::ui::Edit edtTextoImpresso{*this, "edtTextoImpresso", &tbParametros};
  qv::ui::CheckBox cbParamRazao{*this, "cbParamRazao", &tbParametros};
  qv::ui::CheckBox cbParamCNPJ{*this, "cbParamCNPJ", &tbParametros};
  qv::ui::Label lblImpFantasia{*this, "lblImpFantasia", &tbParametros};
  qv::ui::Label lblImpRazaoSocial{*this, "lblImpRazaoSocial", &tbParametros};
  qv::ui::Label lblImpEndereco{*this, "lblImpEndereco", &tbParametros};
  qv::ui::Label lblImpContato{*this, "lblImpContato", &tbParametros};
  qv::ui::Label lblImpCidade{*this, "lblImpCidade", &tbParametros};
  qv::ui::Label lblImpCNPJ{*this, "lblImpCNPJ", &tbParametros};
  qv::ui::Label lblVendedorImpressoFake{*this, "lblVendedorImpressoFake", &tbParametros};

  // --- tab 5: supervised sellers ---
  qv::ui::TabSheet tbSupervisor{*this, "tbSupervisor", UniPageControl2, "Supervisor"};
  qv::ui::ComboBox cbFilialSupervisor{*this, "cbFilialSupervisor", &tbSupervisor};
  qv::ui::Label lblCNPJSupervisor{*this, "lblCNPJSupervisor", &tbSupervisor};
  qv::ui::Edit edtVendedorSupervisor{*this, "edtVendedorSupervisor", &tbSupervisor};
  qv::ui::ListBox lbVendedorMonitorado{*this, "lbVendedorMonitorado", &tbSupervisor};

  // --- tab 6: representatives ---
  qv::ui::TabSheet tbRepresentante{*this, "tbRepresentante", UniPageControl2, "Representantes"};
  qv::ui::CheckBox cbHabRepresentante{*this, "cbHabRepresentante", &tbRepresentante};
  qv::ui::Label lblRepresentante{*this, "lblRepresentante", &tbRepresentante};
  qv::ui::Edit edtPesqRepresentante{*this, "edtPesqRepresentante", &tbRepresentante};
  qv::ui::ListBox listRepresentante{*this, "listRepresentante", &tbRepresentante};
  qv::ui::Label lblRepresentante2{*this, "lblRepresentante2", &tbRepresentante};

  // --- tab 7: the sign-in's log (tab hidden) ---
  qv::ui::TabSheet UniTabSheet3{*this, "UniTabSheet3", UniPageControl2, "Log"};
  qv::ui::Memo memUser{*this, "memUser", &UniTabSheet3};

  // --- bottom bar ---
  qv::ui::Panel pnlRodape{*this, "pnlRodape"};
  qv::ui::Button UniButton3{*this, "UniButton3", &pnlRodape};
  qv::ui::CheckBox cbVendAtivo{*this, "cbVendAtivo", &pnlRodape};
  qv::ui::Button btnFechar2{*this, "btnFechar2", &pnlRodape};

  // --- non-visual ---
  qv::ui::SweetAlert AlertaDeletaVen{*this, "AlertaDeletaVen"};
  qv::ui::SweetAlert AlertAutenticacao{*this, "AlertAutenticacao"};
  qv::ui::SweetAlert AlertaCondPgto{*this, "AlertaCondPgto"};
  qv::ui::SweetAlert AlertOptions{*this, "AlertOptions"};  // a movement type's information
  qv::ui::Timer TutorialTimer{*this, "TutorialTimer"};

  // The selected seller; empty while the list has none.
  const std::optional<ChaveVendedor>& Atual() const { return atual_; }
  // The selected seller's row as last read and written (empty without a seller).
  const qv::db::Row& Vendedor() const { return vendedor_; }

  // The selection load: reads the selected list row's seller by key and sets every control.
  void ListVendedorChange();
  // Fills the list with the active sellers (checked box) or the inactive ones.
  void pCarregaVendedores();
  // Appends a row to one of the form's lists, keeping its key (the pick lists use it).
  void AcrescentaItem(qv::ui::ListBox& lista, std::string codigo, std::string texto);
  // The key of a list row (empty when out of range).
  std::string CodigoDoItem(const qv::ui::ListBox& lista, int indice) const;

  // The per-column writer of the combos and edits: writes `valor` into one TMOBILE column of
  // the current seller unless the form's copy already holds it (numbers compared as numbers).
  // False when nothing could be written; a refusal has then been reported.
  bool AtualizaCampo(std::string_view coluna, const qv::db::Value& valor);

  struct Ligacao;  // one list of linked records (VendedoresComum.h)

 protected:
  void OnShow() override;  // UniFormShow

 private:
  // Design, by concern.
  void DesenhaTopoELista();
  void DesenhaGeral();
  void DesenhaVinculo();
  void DesenhaCartoes();
  void DesenhaProdutos();
  void DesenhaClientes();
  void DesenhaTabelasERepresentantes();
  void DesenhaImpresso();
  void DesenhaSupervisor();
  void DesenhaRodape();
  void Pesquisa(qv::ui::Edit& edit, bool soBotao0, Escolha escolha, qv::ui::ListBox& lista);
  void UniButton5Click();
  void UniButton11Click();
  void UniButton12Click();

  // List, selection and tabs.
  void ListVendedorClick(const qv::ui::Event& e);
  void cbVendAtivoClick();
  void UniPageControl2Change();
  void HabilitaAbas(bool habilitadas);
  void MostraGeral();
  void LimpaControles();
  void MostraVendedor();  // every control that shows a column, from vendedor_
  bool LeVendedor(const ChaveVendedor& chave);
  // The seams of the movement-type and branch cards, built by their own forms' code.
  // Movement-type cards (one per linked type) and branch cards (one per linked stock location).
  void pLimpaMov();
  void pListaMov(int codEmpresa, const std::string& codVen);
  void CartaoMovimento(int n, const std::string& codtmv, const std::string& nome, const std::string& tipo);
  void pcbListMov(qv::ui::ComboBox& combo, qv::ui::Image& imagem, const std::string& codtmv, std::string& guardado);
  void pRemoverMov(const std::string& codtmv);
  void pInfoMovimento(const std::string& codtmv);
  void pLimpaFilial();
  void pListaFilial(int codEmpresa, const std::string& codVen);
  void CartaoFilial(int n, int codfilial, const std::string& nomeFantasia, const std::string& codloc,
                    const qv::db::Rows& locais);
  void pcbListFilial(qv::ui::ComboBox& combo, int codfilial, const std::vector<std::string>& locais,
                     std::string& guardado);
  void pRemoverFilial(int codfilial, const std::string& codloc);
  // Receipt header of the branch chosen on tab 4, and its preview.
  std::optional<int> FilialEscolhida(const qv::ui::ComboBox& combo) const;
  void pCarregaImpresso();
  void pGravaImpresso();
  void pAtualizaImpresso();
  void LimpaImpresso();
  // Sellers monitored by the selected supervisor in the branch chosen on tab 5.
  void pListaSupervisionados();
  void lbVendedorMonitoradoDblClick(const qv::ui::Event& e);
  void edtVendedorSupervisorTrigger(int botao);
  // Tabs 1 to 6 wait for a branch: disabled, with the hint "Configure as Filiais".
  void AbasAguardamFilial(bool aguardam);
  void CarregaProdutos();
  void CarregaClientes();
  void CarregaTabelaPreco();
  void CarregaRepresentantes();
  void CarregaLista(const Ligacao& ligacao);
  void RemoveLigacao(const Ligacao& ligacao, const qv::ui::Event& e);
  void RetiraItem(qv::ui::ListBox& lista, int indice);  // the row and its key
  const Ligacao* LigacaoDe(const qv::ui::ListBox& lista) const;

  // Writes.
  std::optional<int64_t> Grava(const ChaveVendedor& chave, std::string_view sql, qv::db::Params params = {});
  void GuardaNaCopia(std::string_view coluna, const qv::db::Value& valor);
  void Falha(const std::exception& erro);
  void GravaFlag(std::string_view coluna, const qv::ui::CheckBox& caixa);
  // A percentage (discount, commission, price variation) lies between 0 and 100; other values are
  // refused.
  void GravaPercentual(qv::ui::Edit& edit, std::string_view coluna);
  void GravaCombo(const qv::ui::ComboBox& combo, std::string_view coluna);

  // Tab 0.
  void UniButton4Click();
  void AlertaDeletaVenConfirm(const qv::ui::Event& e);
  void OfereceInativacao(const ChaveVendedor& chave);
  bool ExcluiVendedor(const ChaveVendedor& chave);
  void RetiraDaLista(const ChaveVendedor& chave);
  std::pair<std::string, std::string> ValoresDoVinculo() const;  // trimmed e-mail, password
  void pAutenticaEmail();
  void AvisaFalha(const char* texto);  // a refusal told in a dialog
  void RemoveVinculo();
  void pRespostaUsuario(const qv::cloud::SignIn& usuario, std::optional<std::string>& uidRecebido);
  void pErroRequisicao(const std::string& requestId, const std::string& errMsg);
  void pMostraDadosUsuario(qv::ui::Memo& memo, const qv::cloud::Account& usuario);
  void MostraErroAutenticacao(const char* texto, bool ofereceTutorial);
  void MostraVinculo();
  void MostraEstadoVinculo(bool autenticado);
  void LimpaVinculo();
  void UniButton7Click();
  void edtEmailTrigger(int botao);
  void AlertAutenticacaoConfirm(const qv::ui::Event& e);
  void TutorialTimerTimer();
  void MostraTutorial();

  // Tab 1.
  void MudaPrecos();
  void cbSaldoSelect();
  void cbEditaPrecoSelect();
  void HabilitaVariacoes();
  void cbHabDescCondPgtoClick();
  void AlertaCondPgtoConfirm(const qv::ui::Event& e);
  void PedeConfirmacaoCondPgto(int tag, const char* texto);
  void MudaRegraExclusiva(const qv::ui::CheckBox& caixa, std::string_view coluna, std::string_view outra, int tag,
                          const char* texto);

  // Tabs 2, 3 and 6.
  void cbExpCliSelect();
  void cbConceitoPreCadSelect();
  void cbHabTabPrecoClick();
  void cbHabRepresentanteClick();
  void MostraControlesTabPreco(bool visiveis);
  void MostraControlesRepresentante(bool visiveis);

  // Closing.
  void btnFechar2Click();
  void Fecha();

  std::optional<ChaveVendedor> atual_;
  qv::db::Row vendedor_;
  std::optional<std::pair<std::string, std::string>> tentativa_;  // e-mail and password of the last attempt
  // Which exits of the password field, with the values unchanged, still belong to the last attempt:
  // the one right after an Enter, or every one once a dialog told its failure.
  enum class SaidasDaTentativa { Nenhuma, ProximaDoEnter, Todas };
  SaidasDaTentativa saidasDaTentativa_ = SaidasDaTentativa::Nenhuma;
  std::vector<std::string> saldos_;            // balance number of each item of cbSaldo
  std::vector<std::string> conceitos_;         // CODCONCEITO of each item of cbConceitoPreCad ("" = none)
  std::map<const qv::ui::ListBox*, std::vector<std::string>> chavesListas_;  // the key of each list row
  std::vector<int> filiais_;            // the branch code of each item of cbFilialImpresso
  std::vector<int> filiaisSupervisor_;  // the branch code of each item of cbFilialSupervisor
};

// Fills the desktop's opening of the sellers form and registers the form classes.
void RegistraVendedores(qv::ui::Application& app);

}  // namespace qv::sellers
