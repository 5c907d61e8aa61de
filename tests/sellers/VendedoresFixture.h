#pragma once
// The sellers form opened from a logged-in desktop on a fixture database with the program's
// objects, the cloud stand-in signed in as the service account, and the sellers of the app
// that a test inserts.
#include <memory>
#include <string>
#include <vector>

#include "sellers/Vendedores.h"
#include "tests/desktop/DesktopFixture.h"

namespace qv::testes {

class VendedoresTest : public DesktopTest {
 protected:
  static constexpr const char* F = "TfrmVendedores";

  void SetUp() override;
  // A TMOBILE row for an ERP seller with the given extra columns ("HABFLEX = 'T'"...), linked to
  // stock location 002 of branch 1.
  void Vendedor(const std::string& codven, const std::string& colunas = "", const std::string& valores = "");
  // Links of every kind for a seller (TMOBILETABPRECO: table 1 active, table 2 not).
  void Ligacoes(const std::string& codven);
  // The desktop of a new session with the sellers form opened from its menu.
  std::unique_ptr<qv::ui::TestDriver> Abre();
  static sellers::TfrmVendedores& V(qv::ui::TestDriver& d) { return d.Get<sellers::TfrmVendedores>(); }
  // Chooses a row of the list, as a click does.
  static void Escolhe(qv::ui::TestDriver& d, int linha);
  static void Aba(qv::ui::TestDriver& d, int indice);
  // One column of a seller's row as text ("<null>" for NULL).
  std::string Coluna(const std::string& codven, const std::string& coluna);
  int64_t Conta(const std::string& sql);
  // Every row of the seller tables as text, to tell that nothing was written.
  std::string Fotografia();
  // Counts the updates of TMOBILE in VQ_UPDATES.
  void ContaAtualizacoes();
  // Makes the database refuse updates of TMOBILE whose `condicao` on NEW holds.
  void RecusaAtualizacao(const std::string& condicao);
};

}  // namespace qv::testes
