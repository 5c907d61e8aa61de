#pragma once
// A copy of the ERP fixture with the program's objects, connected as the server module's database.
#include <filesystem>

#include "platform/db/Database.h"
#include "server/ExecutorPlano.h"
#include "server/ServerModule.h"
#include "tests/support/ErpFixture.h"

inline qv::db::Database& BaseComObjetos(qv::server::TuSM& sm, const std::filesystem::path& fdb) {
  qv::testsupport::copiaBaseErp(fdb);
  {
    qv::db::Database db(qv::testsupport::parametros(fdb));
    qv::server::criaObjetosDoPrograma(db);
  }
  sm.ApontaBaseLocal(fdb.string());
  sm.Conectar();
  return sm.Conexao();
}
