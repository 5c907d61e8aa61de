#pragma once
// TfrmConfig: the connection settings, the automatic export and import periods and the
// optional export queries. Tag 0 (from the login) leaves the connection settings editable;
// tag 1 (from the desktop) locks them.
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "server/AtualizaBD.h"

namespace qv::server {

class TfrmConfig : public qv::ui::Form {
 public:
  static constexpr const char* ClassName = "TfrmConfig";
  explicit TfrmConfig(qv::ui::Session& s);

  qv::ui::PageControl pgConfig{*this, "pgConfig"};
  qv::ui::TabSheet tabDados{*this, "tabDados", pgConfig, "Configurações de Dados"};
  qv::ui::Panel UniContainerPanel2{*this, "UniContainerPanel2", &tabDados};
  qv::ui::Edit edtCaminhoBD{*this, "edtCaminhoBD", &UniContainerPanel2};
  qv::ui::Button UniButton2{*this, "UniButton2", &UniContainerPanel2};
  qv::ui::RadioGroup rgTipoConexao{*this, "rgTipoConexao", &UniContainerPanel2};
  qv::ui::Edit edtServidor{*this, "edtServidor", &UniContainerPanel2};
  qv::ui::Edit edtUser{*this, "edtUser", &UniContainerPanel2};
  qv::ui::Edit edtPass{*this, "edtPass", qv::ui::EditKind::Password, &UniContainerPanel2};
  qv::ui::Button UniButton4{*this, "UniButton4", &UniContainerPanel2};
  qv::ui::TabSheet tabSQLProd{*this, "tabSQLProd", pgConfig, "SQL Produtos"};
  qv::ui::Memo memoSQLProd{*this, "memoSQLProd", &tabSQLProd};
  qv::ui::Button UniButton5{*this, "UniButton5", &tabSQLProd};
  qv::ui::TabSheet tabSQLCli{*this, "tabSQLCli", pgConfig, "SQL Clientes"};
  qv::ui::Memo memoSQLCli{*this, "memoSQLCli", &tabSQLCli};
  qv::ui::Button UniButton6{*this, "UniButton6", &tabSQLCli};
  qv::ui::TabSheet tabSincronizacao{*this, "tabSincronizacao", pgConfig, "Sincronização"};
  qv::ui::Edit edtTempoExp{*this, "edtTempoExp", qv::ui::EditKind::Number, &tabSincronizacao};
  qv::ui::Edit edtTempoImp{*this, "edtTempoImp", qv::ui::EditKind::Number, &tabSincronizacao};
  qv::ui::Label lblTempoMinExp{*this, "lblTempoMinExp", &tabSincronizacao};
  qv::ui::Label lblTempoMinImp{*this, "lblTempoMinImp", &tabSincronizacao};
  qv::ui::Label lblIntervalo{*this, "lblIntervalo", &tabSincronizacao};
  qv::ui::CheckBox chkProdutos{*this, "chkProdutos", &tabSincronizacao};
  qv::ui::CheckBox chkVendedores{*this, "chkVendedores", &tabSincronizacao};
  qv::ui::CheckBox chkStatus{*this, "chkStatus", &tabSincronizacao};
  qv::ui::CheckBox chkClientes{*this, "chkClientes", &tabSincronizacao};
  qv::ui::TabSheet tabWeb{*this, "tabWeb", pgConfig, "Configuração Web"};
  qv::ui::Edit edtPathWeb{*this, "edtPathWeb", &tabWeb};
  qv::ui::Button UniButton3{*this, "UniButton3"};
  qv::ui::Button UniButton1{*this, "UniButton1"};
  qv::ui::Button UniButton7{*this, "UniButton7"};
  qv::ui::SweetAlert AlertConfig{*this, "AlertConfig"};
  qv::ui::SweetAlert ALTSucesso{*this, "ALTSucesso"};

  void UniButton1Click();  // Salvar Configurações
  void UniButton4Click();  // Testar Conexão
  // A password taken from the database list: kept here, never put into the page's edit; the next
  // save stores it unless another one is typed.
  void UsaSenhaDaLista(std::string senha);

 protected:
  void OnShow() override;

 private:
  void UniButton2Click();
  void UniButton3Click();
  void UniButton5Click();
  void UniButton6Click();
  void AlertConfigConfirm();
  void ALTSucessoConfirm();
  void PreencheCampos();
  // The period rules; the message that refuses the two periods, or empty.
  std::optional<std::string> RecusaTempos();
  void SalvaSQL(const char* coluna, const qv::ui::Memo& memo);
  // The password to store: the one typed, else one taken from the list, else the stored one.
  std::string SenhaASalvar(const std::string& gravada) const;
  void MostraSenhaVazia(bool haSenha);

  TAtualizaBD atualiza_;
  std::optional<std::string> senhaDaLista_;
};

// The refusal of a pair of automatic periods (minutes, 0 = off), or nothing when accepted.
std::optional<std::string> RegraTempos(int64_t exportacao, int64_t importacao);

}  // namespace qv::server
