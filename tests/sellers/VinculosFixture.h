#pragma once
// A copy of the ERP fixture with the program's objects and the rows of seed-vinculos.sql.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/db/Database.h"
#include "sellers/ChaveVendedor.h"
#include "sellers/ListasEscolha.h"

namespace qv::testes {

class VinculosTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // The keys a loaded list keeps visible, sorted.
  static std::set<std::string> Chaves(const sellers::LinhasCarregadas& linhas);
  // The values of one column over the rows of a query, sorted.
  std::multiset<std::string> Coluna(const std::string& sql, const db::Params& params = {});

  const sellers::ChaveVendedor joao_{1, "1"};
  const sellers::ChaveVendedor ana_{1, "2"};
  std::filesystem::path dir_;
  std::unique_ptr<db::Database> db_;
};

}  // namespace qv::testes
