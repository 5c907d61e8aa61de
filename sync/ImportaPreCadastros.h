#pragma once
// Import of a pre-registration file of the mobile app ("precliente-N.json"): customers the
// seller registered in the app, written into the ERP's customer table FCFO to wait for review,
// and logged in TMOBILEPEDIDO.
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Database.h"
#include "sync/ImportaComum.h"

namespace qv::sync {

// A customer that reached the ERP: what the desktop shows of it (map marker, follow-up line).
struct PreCadastroImportado {
  std::string codcfo;
  std::string nomefantasia;
  std::string contato;
  double latitude = 0;
  double longitude = 0;
  int32_t idprecli = 0;
  std::string codven;
  bool novo = true;  // false: an earlier import booked its code, and this one wrote it over
};

struct ResultadoPreCadastros : ResultadoImportacao {
  std::vector<PreCadastroImportado> clientes;  // in the file's order
};

// Imports every pre-registration of the file, each in one transaction with its customer code
// and its log row. A pre-registration imported before (same seller and app id) keeps its code
// and its customer row is updated; a new one takes the next code of the ERP's customer-code
// mask. `codVenPasta` is the seller whose cloud folder the file came from, the only seller its
// records may name; `idUsuario` the user running the import, named as the customer's creator.
ResultadoPreCadastros fImportaPreCadastros(qv::db::Database& db, std::string_view conteudo, std::string_view arquivo,
                                           std::string_view codVenPasta, int64_t idUsuario);

// The text preceded by as many "0" as make it `largura` characters long; a text already that
// long or longer comes back unchanged.
std::string fZerosEsquerda(std::string_view texto, int largura);

}  // namespace qv::sync
