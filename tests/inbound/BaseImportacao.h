#pragma once
// The database of the import tests: the ERP fixture after the program's setup and upgrade, with
// the sellers and prices of seed-inbound.sql; and the sample app files of tests/fixtures/inbound.
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::testes {

// Writes a fresh copy of that database to `destino` and returns it.
std::filesystem::path copiaBaseImportacao(const std::filesystem::path& destino);

// The bytes of a sample app file.
std::string arquivoApp(std::string_view nome);

}  // namespace qv::testes
