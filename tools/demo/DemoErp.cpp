// Creates the demo ERP database and points the server's configuration at it.
//
//   qv-demo-erp [--erp-puro] <data folder> <database file>
// The database is created only when the file does not exist yet: the ERP's tables and demo
// data, then (unless --erp-puro) the program's own objects, two sellers bound to the demo
// accounts of the local cloud stand-in and the sellers' settings of demo-vendedores.sql. Config.json in the data folder gets the path,
// "localhost" (embedded engine) and the default map point.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/db/Database.h"
#include "server/Catalogo.h"
#include "server/ExecutorPlano.h"
#include "server/ServerModule.h"
#include "platform/os/Files.h"
#include "platform/text/Dates.h"
#include "sync/RecebimentoPastas.h"

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& p) {
  auto text = qv::os::ReadFile(p);
  if (!text) throw std::runtime_error("não foi possível ler " + p.string());
  return std::move(*text);
}

// The sellers using the app in the demo, bound to the stand-in's accounts (tools/cloudstub/seed-demo.json).
void addDemoSellers(qv::db::Database& db) {
  const char* sql =
      "INSERT INTO TMOBILE (CODEMPRESA, CODVEN, DESCRICAO, ATIVO, EMAIL, EMAILSENHA, USER_UID, HABILITAIMAGEM, "
      "HABFLEX) VALUES (1, :CODVEN, :NOME, 'T', :EMAIL, :SENHA, :UID, 'T', :FLEX)";
  // Seller 1 uses flex (its accounts are in the stand-in's seed); seller 2 does not.
  db.execute(sql, {{"CODVEN", "1"}, {"NOME", "João da Silva"}, {"EMAIL", "vendedor1@quorvo-demo.local"},
                   {"SENHA", "vendedor1"}, {"UID", "vendedor1-uid"}, {"FLEX", "T"}});
  db.execute(sql, {{"CODVEN", "2"}, {"NOME", "Ana Vendas"}, {"EMAIL", "vendedor2@quorvo-demo.local"},
                   {"SENHA", "vendedor2"}, {"UID", "vendedor2-uid"}, {"FLEX", "F"}});
}

// Orders of today that came from the app, so the desktop's map and totals have a day to show.
void addTodaysOrders(qv::db::Database& db) {
  struct Pedido { int idmov; const char* codven; const char* codcfo; const char* valor; double lat, lng; };
  const Pedido pedidos[] = {{90001, "1", "C00001", "1234.50", -23.5505, -46.6333},
                            {90002, "1", "C00002", "310.00", -23.5617, -46.6559},
                            {90003, "2", "C00001", "89.90", -23.5329, -46.6395}};
  for (const auto& p : pedidos) {
    db.execute(
        "INSERT INTO TMOV (CODEMPRESA, IDMOV, CODVEN1, CODFILIAL, CODTMV, CODCFO, NUMEROMOV, DATAEMISSAO, TIPO, "
        "STATUS, VALORBRUTO, VALORLIQUIDO, IDMOVMOBILE, LATITUDE, LONGITUDE) VALUES (1, :ID, :VEN, 1, '2.1.01', "
        ":CFO, :NUM, CURRENT_DATE, '1', 'A', :VALOR, :VALOR, :ID, :LAT, :LNG)",
        {{"ID", p.idmov}, {"VEN", p.codven}, {"CFO", p.codcfo}, {"NUM", std::to_string(p.idmov)},
         {"VALOR", *qv::db::Currency::parse(p.valor)}, {"LAT", p.lat}, {"LNG", p.lng}});
  }
}

// A square picture of one colour as a 24-bit BMP, the simplest format the image stage reads.
std::string solidBmp(int side, unsigned char r, unsigned char g, unsigned char b) {
  const int rowBytes = (side * 3 + 3) / 4 * 4;
  const int pixels = rowBytes * side;
  std::string bmp(54 + pixels, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(2, static_cast<uint32_t>(bmp.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(side));
  put32(22, static_cast<uint32_t>(side));
  bmp[26] = 1;
  bmp[28] = 24;
  put32(34, static_cast<uint32_t>(pixels));
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const size_t at = 54 + static_cast<size_t>(y * rowBytes + x * 3);
      bmp[at] = static_cast<char>(b);
      bmp[at + 1] = static_cast<char>(g);
      bmp[at + 2] = static_cast<char>(r);
    }
  return bmp;
}

// Pictures of two products, so the demo's load builds the images archive.
void addProductPictures(qv::db::Database& db) {
  const char* sql = "INSERT INTO TPRODIMAGEM (CODEMPRESA, CODPRD, CODIMAGEM, ORDEMPESQUISA, IMAGEM) "
                    "VALUES (1, :PRD, :PRD, 1, :IMAGEM)";
  db.execute(sql, {{"PRD", "0001"}, {"IMAGEM", solidBmp(64, 0x36, 0xA7, 0xDE)}});
  db.execute(sql, {{"PRD", "0002"}, {"IMAGEM", solidBmp(64, 0x41, 0x3F, 0x41)}});
}

// Today's received order files of seller 1, as the inbound run files them: one file with an
// order that became a movement and one that did not, and a file that is not a list of orders.
void addReceivedFiles(const fs::path& dataDir) {
  const auto hoje = qv::text::LocalNow().date;
  const auto pasta = qv::sync::PastaFinalizados(dataDir, "1", qv::sync::TipoArquivoApp::Pedidos, hoje);
  fs::create_directories(pasta);
  const std::string dia = qv::text::FormatDateBR(hoje);
  std::ofstream(pasta / "pedidos-7.json", std::ios::binary)
      << "[{\"idpedido\": 101, \"codven\": \"1\", \"codcfo\": \"C00001\", \"valorliquido\": 115.5, \"dataemissao\": \""
      << dia << " 07:45:00\", \"itens\": []},\n {\"idpedido\": 555, \"codven\": \"1\", \"codcfo\": \"C00002\", "
      << "\"valorliquido\": 42, \"dataemissao\": \"" << dia << " 16:10:00\", \"itens\": []}]\n";
  std::ofstream(pasta / "pedidos-8.json", std::ios::binary) << "{\"idpedido\": 556, \"codven\": \"1\"";
}

void createErp(const fs::path& file, bool withProgramObjects) {
  qv::db::ConnectParams p;
  p.database = file.string();
  qv::db::Database::create(p);
  qv::db::Database db(p);
  for (const char* script : {"schema.sql", "seed.sql"}) db.executeScript(readText(fs::path(QV_ERP_SQL_DIR) / script));
  if (!withProgramObjects) return;
  qv::server::criaObjetosDoPrograma(db);
  addDemoSellers(db);
  addTodaysOrders(db);
  addProductPictures(db);
  db.executeScript(readText(fs::path(QV_DEMO_SQL_DIR) / "demo-vendedores.sql"));
  db.executeScript(readText(fs::path(QV_DEMO_SQL_DIR) / "monitoramento.sql"));
}

}  // namespace

int main(int argc, char** argv) {
  const bool erpPuro = argc == 4 && std::string(argv[1]) == "--erp-puro";
  if (argc != 3 && !erpPuro) {
    std::fprintf(stderr, "uso: %s [--erp-puro] <pasta de dados> <arquivo do banco>\n", argv[0]);
    return 2;
  }
  const fs::path dataDir = fs::absolute(argv[argc - 2]);
  const fs::path dbFile = fs::absolute(argv[argc - 1]);
  try {
    fs::create_directories(dataDir);
    fs::create_directories(dbFile.parent_path());
    if (!fs::exists(dbFile)) {
      createErp(dbFile, !erpPuro);
      if (!erpPuro) addReceivedFiles(dataDir);
      std::printf("banco de demonstração criado: %s\n", dbFile.c_str());
    }
    auto& sm = qv::server::TuSM::Create(dataDir.string(), 8080);
    if (auto erro = sm.ApontaBaseLocal(dbFile.string()); !erro.empty()) throw std::runtime_error(erro);
    std::printf("configuração gravada em %sConfig.json\n", sm.PastaDados().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "erro: %s\n", e.what());
    return 1;
  }
  return 0;
}
