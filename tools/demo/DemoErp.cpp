// Creates the demo ERP database and points the server's configuration at it.
//
//   qv-demo-erp <data folder> <database file>
// The database is created only when the file does not exist yet; Config.json in the data
// folder gets the path, "localhost" (embedded engine) and the default map point.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/db/Database.h"
#include "server/ServerModule.h"

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("não foi possível ler " + p.string());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void createErp(const fs::path& file) {
  qv::db::ConnectParams p;
  p.database = file.string();
  qv::db::Database::create(p);
  qv::db::Database db(p);
  for (const char* script : {"schema.sql", "seed.sql"}) db.executeScript(readText(fs::path(QV_ERP_SQL_DIR) / script));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "uso: %s <pasta de dados> <arquivo do banco>\n", argv[0]);
    return 2;
  }
  const fs::path dataDir = fs::absolute(argv[1]);
  const fs::path dbFile = fs::absolute(argv[2]);
  try {
    fs::create_directories(dataDir);
    fs::create_directories(dbFile.parent_path());
    if (!fs::exists(dbFile)) {
      createErp(dbFile);
      std::printf("banco de demonstração criado: %s\n", dbFile.c_str());
    }
    auto& sm = qv::server::TuSM::Create(dataDir.string(), 8080);
    if (auto erro = sm.CarregaConfig(); !erro.empty()) throw std::runtime_error("Config.json: " + erro);
    sm.ComConfig([&](qv::db::MemTable& t) {
      t.set(0, "CAMINHOBASE", dbFile.string());
      t.set(0, "SERVIDOR", std::string("localhost"));
      t.set(0, "TIPOCONEXAO", int64_t{1});
    });
    if (auto erro = sm.SalvaConfig(); !erro.empty()) throw std::runtime_error(erro);
    std::printf("configuração gravada em %sConfig.json\n", sm.PastaDados().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "erro: %s\n", e.what());
    return 1;
  }
  return 0;
}
