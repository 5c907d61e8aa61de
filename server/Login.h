#pragma once
// TfrmLogin: the first form of every desktop session. It fixes the data folder, loads the
// configuration files, connects when needed, offers the first setup or upgrade of the
// program's objects and checks the user against the ERP's users.
#include "platform/ui/Controls.h"
#include "platform/ui/Form.h"
#include "server/AtualizaBD.h"
#include "server/TentativasLogin.h"

namespace qv::server {

class TfrmLogin : public qv::ui::Form {
 public:
  static constexpr const char* ClassName = "TfrmLogin";
  explicit TfrmLogin(qv::ui::Session& s);

  qv::ui::Label UniLabel6{*this, "UniLabel6"};
  qv::ui::Edit edtLogin{*this, "edtLogin"};
  qv::ui::Edit edtSenha{*this, "edtSenha", qv::ui::EditKind::Password};
  qv::ui::Button btnAcessar{*this, "btnAcessar"};
  qv::ui::Label lblVersaoMob{*this, "lblVersaoMob"};
  qv::ui::Label UniLabel1{*this, "UniLabel1"};
  qv::ui::HTMLFrame frameSplash{*this, "frameSplash"};
  qv::ui::SweetAlert UniAlert{*this, "UniAlert"};
  qv::ui::SweetAlert Alert2{*this, "Alert2"};

  void btnAcessarClick();

 protected:
  void OnCreate() override;  // UniLoginFormCreate
  void OnShow() override;    // UniLoginFormShow

 private:
  bool CamposVazios();  // says so when a field is empty
  std::string Conta() const;
  TentativasLogin::Tentativa Tentativa();  // of this request's browser on Conta()
  std::string NavegadorDaConta();
  void Acessa(const TentativasLogin::Tentativa& tentativa, bool podeConectar);
  void Entra(const TentativasLogin::Tentativa& tentativa);
  void Alerta(qv::ui::AlertType tipo, std::string titulo, std::string texto);
  void edtLoginKeyPress(const qv::ui::Event& e);
  void edtSenhaKeyPress(const qv::ui::Event& e);
  void UniAlertConfirm();
  void UniLabel1Click();

  TAtualizaBD atualiza_;
};

// "Versão Mobile: 23.05.01" for 230501.
std::string TextoVersaoMobile(int versao);

}  // namespace qv::server
