#pragma once
// Import of the mobile app's customer-location file ("client-latlng.json"): the positions the
// seller captured for customers, stored in FCFO and audited in GAUDITORIA.
#include <string>
#include <string_view>

#include "platform/db/Database.h"
#include "sync/ImportaComum.h"

namespace qv::sync {

struct ResultadoLocalizacoes : ResultadoImportacao {
  int alteradas = 0;  // positions that changed a customer
};

// Imports every position of the file, each in its own transaction. The app keeps sending the
// positions it knows, so only a changed position is written and audited. The audit names
// `codVenArquivo`, the seller whose folder held the file (an entry naming another seller is
// refused; without a folder, the entry's own "codven"), and the user running the import
// (`idUsuario`).
ResultadoLocalizacoes fImportaLocalizacoes(qv::db::Database& db, std::string_view conteudo, std::string_view arquivo,
                                           std::string_view codVenArquivo, int64_t idUsuario);

}  // namespace qv::sync
