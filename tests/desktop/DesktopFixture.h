#pragma once
// A server module on a fixture database with the program's objects, the in-process cloud
// stand-in with the service account, and the openers of the other subsystems' forms replaced by
// recorders, so each test sees what the desktop hands over.
#include <memory>
#include <string>
#include <vector>

#include "cloudstub/CloudStub.h"
#include "server/AberturasDesktop.h"
#include "server/PrincipalDesktop.h"
#include "tests/forms/FormsFixture.h"

namespace qv::testes {

struct Aberto {
  std::vector<server::CargaEnvio> envios;
  std::vector<server::Recebimento> recebimentos;
  int vendedores = 0;
  std::vector<server::PainelVendedor> paineis;
  std::vector<int64_t> pedidos;
  std::vector<std::string> clientes;  // CODCFO of the rows handed to the pre-registration form
  bool nada() const {
    return envios.empty() && recebimentos.empty() && vendedores == 0 && paineis.empty() && pedidos.empty() &&
           clientes.empty();
  }
};

class DesktopTest : public FormsTest {
 protected:
  static constexpr const char* kEmailServico = "sincronizacao@teste.local";
  static constexpr const char* kSenhaServico = "senha-servico";
  static constexpr const char* kUidServico = "uid-servico";

  void SetUp() override;
  void TearDown() override;

  // A session logged in through the login form, on its desktop.
  std::unique_ptr<qv::ui::TestDriver> Desktop(const std::string& login = "ADMIN", const std::string& senha = "123");
  static server::TPrincDesktop& D(qv::ui::TestDriver& d) { return d.Get<server::TPrincDesktop>(); }
  void Sql(const std::string& sql);
  // Sellers of the app: João ('1'), Ana with markup and a quote ('2'), a code with letters
  // ('SUP01'), and two that get no card (no cloud user id; inactive).
  void VendedoresApp();
  // The cloud settings of the stand-in with the service account's e-mail and password.
  qv::cloud::CloudConfig Nuvem() const;

  qv::cloudstub::CloudStub stub_;
  Aberto aberto_;
};

}  // namespace qv::testes
