#pragma once
// TfrmPreCadastroCliente: the review of one customer registered by a seller's app. Every edit and
// choice is stored in the customer's FCFO row (company 1) as soon as the user leaves or picks it;
// the address tabs complete themselves from the postal-code service; the decision buttons approve,
// reject, inactivate or delete the customer; "Imprimir Pré-Cadastro" prints what is stored.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "monitoring/BuscaCep.h"
#include "platform/db/Database.h"
#include "platform/ui/Callback.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"

namespace qv::monitoring {

class TfrmPreCadastroCliente : public qv::ui::Form {
 public:
  static constexpr const char* ClassName = "TfrmPreCadastroCliente";
  explicit TfrmPreCadastroCliente(qv::ui::Session& s);

  // --- header and identification ---
  qv::ui::Label lblVendedor{*this, "lblVendedor"};
  qv::ui::Label lblCodCfo{*this, "lblCodCfo"};  // the customer under review
  qv::ui::Label lblNomeCliente{*this, "lblNomeCliente"};
  qv::ui::Label lblTelefone{*this, "lblTelefone"};

  // --- decisions ---
  qv::ui::Button UniButton4{*this, "UniButton4"};  // approve
  qv::ui::Button UniButton5{*this, "UniButton5"};  // delete
  qv::ui::Button UniButton6{*this, "UniButton6"};  // inactivate
  qv::ui::Button UniButton3{*this, "UniButton3"};  // reject

  // --- main data ---
  qv::ui::Edit edtRazaoSocial{*this, "edtRazaoSocial"};
  qv::ui::Edit edtNomeFantasia{*this, "edtNomeFantasia"};
  qv::ui::Edit edtCpfCnpj{*this, "edtCpfCnpj"};
  qv::ui::Edit edtInscEst{*this, "edtInscEst"};
  qv::ui::Edit edtRg{*this, "edtRg"};
  qv::ui::Edit edtTelefone{*this, "edtTelefone"};
  qv::ui::Edit edtTelefone2{*this, "edtTelefone2"};
  qv::ui::Edit edtCelularFax{*this, "edtCelularFax"};
  qv::ui::Edit edtEmail{*this, "edtEmail"};
  qv::ui::ComboBox cbTipoPessoa{*this, "cbTipoPessoa"};
  qv::ui::ComboBox cbTipoCad{*this, "cbTipoCad"};
  qv::ui::ComboBox cbIndicadorIE{*this, "cbIndicadorIE"};
  qv::ui::Edit edtTipoCli{*this, "edtTipoCli"};
  qv::ui::Edit UniEdit15{*this, "UniEdit15"};  // region: shown, never used

  // --- the address tabs ---
  qv::ui::PageControl pgEnderecos{*this, "pgEnderecos"};
  qv::ui::TabSheet tabEndereco{*this, "tabEndereco", pgEnderecos, "Endereço"};
  qv::ui::Edit edtRua{*this, "edtRua", &tabEndereco};
  qv::ui::Edit edtNumero{*this, "edtNumero", &tabEndereco};
  qv::ui::Edit edtComp{*this, "edtComp", &tabEndereco};
  qv::ui::Edit edtBairro{*this, "edtBairro", &tabEndereco};
  qv::ui::Edit edtCidade{*this, "edtCidade", &tabEndereco};
  qv::ui::Edit edtCxPostal{*this, "edtCxPostal", &tabEndereco};
  qv::ui::Edit edtPais{*this, "edtPais", &tabEndereco};
  qv::ui::Edit edtCepEndereco{*this, "edtCepEndereco", &tabEndereco};
  qv::ui::ComboBox cbUFEndereco{*this, "cbUFEndereco", &tabEndereco};
  qv::ui::TabSheet tabCobranca{*this, "tabCobranca", pgEnderecos, "Endereço Cobrança"};
  qv::ui::Edit edtRuaPgto{*this, "edtRuaPgto", &tabCobranca};
  qv::ui::Edit edtNumPgto{*this, "edtNumPgto", &tabCobranca};
  qv::ui::Edit edtCompPgto{*this, "edtCompPgto", &tabCobranca};
  qv::ui::Edit edtBairropgto{*this, "edtBairropgto", &tabCobranca};
  qv::ui::Edit edtCidadePgto{*this, "edtCidadePgto", &tabCobranca};
  qv::ui::Edit edtCxPgto{*this, "edtCxPgto", &tabCobranca};
  qv::ui::Edit edtPaisPgto{*this, "edtPaisPgto", &tabCobranca};
  qv::ui::Edit EdtCepPgto{*this, "EdtCepPgto", &tabCobranca};
  qv::ui::ComboBox cbUFEnderecoPgto{*this, "cbUFEnderecoPgto", &tabCobranca};
  qv::ui::TabSheet tabEntrega{*this, "tabEntrega", pgEnderecos, "Endereço Entrega"};
  qv::ui::Edit edtRuaEntreg{*this, "edtRuaEntreg", &tabEntrega};
  qv::ui::Edit edtNumEntreg{*this, "edtNumEntreg", &tabEntrega};
  qv::ui::Edit edtCompEntreg{*this, "edtCompEntreg", &tabEntrega};
  qv::ui::Edit edtBairroEntreg{*this, "edtBairroEntreg", &tabEntrega};
  qv::ui::Edit edtCidadeEntrega{*this, "edtCidadeEntrega", &tabEntrega};
  qv::ui::Edit edtCxEntreg{*this, "edtCxEntreg", &tabEntrega};
  qv::ui::Edit edtPaisEntreg{*this, "edtPaisEntreg", &tabEntrega};
  qv::ui::Edit edtCepEntrega{*this, "edtCepEntrega", &tabEntrega};
  qv::ui::ComboBox cbUFEnderecoEntreg{*this, "cbUFEnderecoEntreg", &tabEntrega};

  // --- foot ---
  qv::ui::Button UniButton2{*this, "UniButton2"};  // "Imprimir Pré-Cadastro"
  qv::ui::Button UniButton1{*this, "UniButton1"};  // "Fechar Pré-Cadastro"
  qv::ui::SweetAlert AlertPreCad{*this, "AlertPreCad"};

  // The edits that store themselves, each with the FCFO column it writes (its hint).
  const std::vector<qv::ui::Edit*>& EditsGravados() const { return gravados_; }
  // The last answer of the postal-code service per address tab (tbBuscaCEP), by CEP edit name.
  std::optional<RespostaCEP> tbBuscaCEP(const std::string& edtCep) const;

  // Runs after a deletion went through, before the form closes: the opener queries its list
  // again (the seller panel's pre-registrations).
  qv::ui::Callback<void()> AoExcluir;
  // Runs after an approval, rejection or inactivation went through (the form stays open): the
  // opener's list then shows the stored status.
  qv::ui::Callback<void()> AoDecidir;

  // Fills the form from a customer row of FCFO (pAbrePreCadastro).
  void Preenche(const qv::db::Row& cliente);

 protected:
  void OnCreate() override;

 private:
  // One address tab: its CEP edit, the edits the look-up fills and its state list.
  struct Endereco {
    qv::ui::Edit* cep;
    qv::ui::Edit* cidade;
    qv::ui::Edit* rua;
    qv::ui::Edit* bairro;
    qv::ui::Edit* complemento;
    qv::ui::ComboBox* uf;
  };
  void Desenha();
  void DesenhaEdits();
  void DesenhaEscolhas();
  void DesenhaEnderecos();
  void DesenhaDecisoes();
  // The control stores itself in `coluna` (kept in its hint); messages name that column `rotulo`.
  void LigaColuna(qv::ui::Control& controle, const char* coluna, const char* rotulo);
  std::string CodCfo() const { return lblCodCfo.Caption(); }
  // Writes one column of the customer; a refusal is reported and the control shows the stored
  // value again. True when written.
  bool Grava(const std::string& coluna, const std::string& valor);
  std::string ValorGravado(const std::string& coluna);
  void GravaEdit(qv::ui::Edit& edit);
  void GravaEscolha(qv::ui::ComboBox& combo, const std::string& coluna);
  void MostraEscolha(qv::ui::ComboBox& combo, const std::string& coluna, const std::string& valor);
  void edtCepEnderecoExit();
  void GravaCidadeDoCep();
  void BuscaCep(const Endereco& endereco);
  bool PodeDecidir(int tag);
  void Pergunta(int tag, const std::string& pergunta);
  void AlertPreCadConfirm(const qv::ui::Event& e);
  void Decide(int tag);
  void UniButton2Click();
  void edtTipoCliTriggerEvent();

  std::vector<qv::ui::Edit*> gravados_;
  std::vector<qv::ui::ComboBox*> escolhas_;  // the lists that store themselves, column in the hint
  std::map<std::string, std::string> rotulos_;  // column, as in the hints -> the caption that names it
  std::vector<Endereco> enderecos_;
  std::map<std::string, RespostaCEP> respostas_;  // one answer per tab
};

// The session's review form.
TfrmPreCadastroCliente& frmPreCadastroCliente(qv::ui::Session& s);

// Fills the review from the current row of a customer query and shows it modally.
void pAbrePreCadastro(qv::ui::Session& s, const qv::db::Row& cliente);

// The statement of the pre-registration print (parameter CODCFO; company 1).
extern const char* const kSqlRelPreCad;

}  // namespace qv::monitoring
