#pragma once
// The forms of the other subsystems that the desktop opens. Those forms are built on top of the
// server library, so the desktop cannot reach their accessors itself: each subsystem fills its
// entry when the program is put together (the executable links every subsystem), and the
// desktop calls the entry after its own checks. An entry left empty means the form is not part
// of this build; the desktop then tells the user the function is unavailable.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Database.h"
#include "platform/ui/Session.h"

namespace qv::server {

// How the outbound form is to be opened: its Tag (0 full load, 1 products, 2 customers,
// 3 sellers' files), its height and the stage panels made visible.
struct CargaEnvio {
  int tag = 0;
  int altura = 0;
  std::vector<std::string> paineis;  // "pnlProdutos", "pnlClientes", "pnlCondPgto", ...
  bool operator==(const CargaEnvio&) const = default;
};

// The inbound run: the CNPJ digits that name the cloud objects (its FCNPJ) and, from a seller
// card, the one seller whose files are received (its FVendedorFiltro).
struct Recebimento {
  std::string cnpj;
  std::optional<std::string> vendedor;
  bool operator==(const Recebimento&) const = default;
};

// The seller panel: lblVendedor takes `codven` as its hint and `legenda` ("[code] name").
struct PainelVendedor {
  std::string codven;
  std::string legenda;
  bool operator==(const PainelVendedor&) const = default;
};

using GeradorGrafico =
    std::function<std::string(int modelo, const std::string& inicio, const std::string& fim, const std::string& tipo)>;

struct AberturasDesktop {
  std::function<void(qv::ui::Session&, const CargaEnvio&)> envio;             // outbound form
  std::function<void(qv::ui::Session&, const Recebimento&)> recebimento;      // inbound form
  std::function<void(qv::ui::Session&)> vendedores;                           // sellers form
  std::function<void(qv::ui::Session&, const PainelVendedor&)> painelVendedor;  // seller panel
  // The order view, filled for the order IDMOV (the desktop has checked that it exists).
  std::function<void(qv::ui::Session&, int64_t idmov)> pedido;
  // The pre-registration form, filled from a customer row of FCFO (pAbrePreCadastro).
  std::function<void(qv::ui::Session&, const qv::db::Row& cliente)> preCadastro;
  // The chart builder of one recalculation: the HTML of chart model 1-5 for the period
  // ("dd/mm/yyyy") and the kind ("O", "B", "D", "P"; "L" for gross profit). Throws when the data
  // cannot be read.
  std::function<GeradorGrafico()> graficos;
  // The follow-up print of the located orders of a day and seller, shown in the print viewer;
  // false (nothing shown) when there are none. Throws when the data cannot be read.
  std::function<bool(qv::ui::Session&, const qv::db::Date& dia, const std::string& codven)> imprimeFollowUp;
};

// The process's table; set at start-up, before the first session, and read by every desktop.
AberturasDesktop& Aberturas();

}  // namespace qv::server
