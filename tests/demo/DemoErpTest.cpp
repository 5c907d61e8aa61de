// The demo ERP database as the demo script creates it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/db/Database.h"
#include "tests/support/ErpFixture.h"

namespace qv::testes {
namespace {

namespace fs = std::filesystem;

int64_t inteiro(db::Database& db, const std::string& sql) { return db.query(sql).at(0)[0].asInt(); }

// The ids the ERP draws for its own rows stand past the demo's rows, as in a real ERP, so the
// demo's imports never meet its own customers and movements there; the customer-code counter
// keeps the customer keyed by hand above it, as real ERPs hold such rows.
TEST(DemoErp, GeradoresDeIdsFicamAlemDasLinhasDaDemonstracao) {
  const fs::path dir = testsupport::pastaTemporaria("demo/geradores");
  fs::remove_all(dir / "erp");
  const fs::path base = dir / "erp" / "DEMO.FDB";
  const std::string comando =
      std::string("'") + QV_DEMO_ERP_EXE + "' '" + dir.string() + "' '" + base.string() + "' > /dev/null";
  ASSERT_EQ(std::system(comando.c_str()), 0);

  db::Database db(testsupport::parametros(base));
  EXPECT_GE(inteiro(db, "SELECT GEN_ID(GEN_FCFO_ID, 0) FROM RDB$DATABASE"),
            inteiro(db, "SELECT MAX(ID) FROM FCFO"));
  EXPECT_GE(inteiro(db, "SELECT VALOR FROM GAUTOINC WHERE TABELA = 'TMOV' AND CAMPO = 'IDMOV'"),
            inteiro(db, "SELECT MAX(IDMOV) FROM TMOV"));
  EXPECT_EQ(inteiro(db, "SELECT VALOR FROM GAUTOINC WHERE TABELA = 'FCFO' AND CAMPO = 'C'"), 3);
  EXPECT_EQ(inteiro(db, "SELECT COUNT(*) FROM FCFO WHERE CODCFO = 'C00008'"), 1);
}

}  // namespace
}  // namespace qv::testes
