/*
 * Builds the import tests' database from the ERP fixture plus seed-inbound.sql, and reads sample
 * app files.
 */
#include "tests/inbound/BaseImportacao.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/db/Database.h"
#include "server/Catalogo.h"
#include "server/ExecutorPlano.h"
#include "tests/support/ErpFixture.h"

namespace fs = std::filesystem;

namespace qv::testes {

fs::path copiaBaseImportacao(const fs::path& destino) {
  return testsupport::copiaBaseAtualizada(destino, fs::path(QV_FIXTURES_DIR) / "erp" / "seed-inbound.sql");
}

std::string arquivoApp(std::string_view nome) {
  // The name is appended unchanged under the fixtures' inbound folder.
  return testsupport::leArquivo(fs::path(QV_FIXTURES_DIR) / "inbound" / std::string(nome));
}

}  // namespace qv::testes
