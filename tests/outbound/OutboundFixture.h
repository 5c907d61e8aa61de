#pragma once
// A copy of the ERP fixture with the program's objects and the rows of seed-outbound.sql, an
// upload folder, and readers of the files written there.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/db/Database.h"
#include "sync/ArquivoComum.h"

namespace qv::testes {

class SaidaTest : public ::testing::Test {
 protected:
  static constexpr int kEmpresa = 1;

  void SetUp() override;

  // The bytes of a file of the upload folder.
  std::string Le(const std::string& nome) const;
  // The file read as the app reads it: Windows-1252 text holding JSON.
  nlohmann::json Json(const std::string& nome) const;
  // The file equals tests/fixtures/outbound/<golden> byte for byte (QV_ATUALIZA_GOLDEN=1
  // rewrites the golden from the file instead).
  void ConfereGolden(const std::string& nome, const std::string& golden) const;

  std::filesystem::path dir_, upload_;
  std::unique_ptr<db::Database> db_;
  sync::Progresso progresso_;
};

// A fresh copy of the fixture database the outbound tests write from, at `destino`.
std::filesystem::path CopiaBaseSaida(const std::filesystem::path& destino);

// The lines of a text, split at CR LF.
std::vector<std::string> Linhas(const std::string& texto);

}  // namespace qv::testes
