#pragma once
// Test databases built from the ERP fixture (tests/fixtures/erp: schema.sql, then seed.sql).
// Creating a database from SQL takes a while, so each kind is built once into a cache folder
// and every test receives a copy of that prepared file.
#include <filesystem>
#include <functional>
#include <string>

#include "platform/db/Database.h"

namespace qv::testsupport {

// $QV_TEST_TMP, else the system's temp folder: where the tests' folders and the fixture cache are.
std::filesystem::path raizTemporaria();

// Folder for a test's files: raizTemporaria() / `sub`, created. It belongs to the running test:
// removed with all it holds once the test has passed; kept when it failed, its path printed
// ("[ kept     ]"). Asked for outside a test, it goes at the program's end if every test passed.
std::filesystem::path pastaTemporaria(const std::string& sub);

// The folder holding the ERP fixture's SQL files.
std::filesystem::path pastaFixturesErp();

// Connection parameters of an embedded database file.
db::ConnectParams parametros(const std::filesystem::path& arquivo);

// Writes a fresh copy of the ERP fixture database to `destino` (replacing any file there)
// and returns `destino`.
std::filesystem::path copiaBaseErp(const std::filesystem::path& destino);

// Same, for a fixture database changed further by `prepara` (for example the program's first
// setup). `chave` names the preparation in the cache: it must change whenever what `prepara`
// does changes (include a hash of its statements), or an older prepared file is reused.
using Preparo = std::function<void(const db::ConnectParams&)>;
std::filesystem::path copiaBasePreparada(const std::filesystem::path& destino, const std::string& chave,
                                         const Preparo& prepara);

// A fresh copy of the ERP fixture with the program's objects at the current version, and the
// statements of `seedExtra` (a SQL file of the test's own) run after them.
std::filesystem::path copiaBaseAtualizada(const std::filesystem::path& destino,
                                          const std::filesystem::path& seedExtra = {});

// The ERP fixture's schema with every customer and product code column (CODCFO, CODPRD and the
// CODPRD... columns) given the collation `colacao`, e.g. "WIN_PTBR" (case- and accent-insensitive).
std::string schemaErpComColacao(const std::string& colacao);

// The content of a fixture file; throws when it is missing.
std::string leArquivo(const std::filesystem::path& arquivo);

// Stable 64-bit FNV-1a hash in hex, for cache keys.
std::string hashTexto(std::string_view texto);

}  // namespace qv::testsupport
