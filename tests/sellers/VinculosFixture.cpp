/*
 * Gives each sellers test its own database: SetUp names a folder after the suite and test, empties
 * it, copies the ERP base there updated with seed-vinculos.sql, and opens it. Chaves and Coluna
 * then read results back as sorted sets, so comparisons ignore row order.
 */
#include "tests/sellers/VinculosFixture.h"

#include "tests/support/ErpFixture.h"

namespace fs = std::filesystem;

namespace qv::testes {

void VinculosTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  dir_ = testsupport::pastaTemporaria(std::string("sellers/") + info->test_suite_name() + "." + info->name());
  // The folder is wiped before the copy, so files left by an earlier run of the same test cannot
  // reach this one.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  const fs::path base =
      testsupport::copiaBaseAtualizada(dir_ / "erp.fdb", testsupport::pastaFixturesErp() / "seed-vinculos.sql");
  db_ = std::make_unique<db::Database>(testsupport::parametros(base));
}

std::set<std::string> VinculosTest::Chaves(const sellers::LinhasCarregadas& linhas) {
  std::set<std::string> chaves;
  for (int i = 0; i < linhas.Visiveis(); ++i) chaves.insert(linhas.Chave(i));
  return chaves;
}

std::multiset<std::string> VinculosTest::Coluna(const std::string& sql, const db::Params& params) {
  std::multiset<std::string> valores;
  for (const auto& r : db_->query(sql, params)) valores.insert(r[0].asString());
  return valores;
}

}  // namespace qv::testes
