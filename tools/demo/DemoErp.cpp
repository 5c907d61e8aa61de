// Creates the demo ERP database and points the server's configuration at it.
//
//   qv-demo-erp [--erp-puro] <data folder> <database file>
// The database is created only when the file does not exist yet: the ERP's tables and demo
// data, then (unless --erp-puro) the program's own objects, two sellers bound to the demo
// accounts of the local cloud stand-in and the sellers' settings of demo-vendedores.sql. Config.json in the data folder gets the path,
// "localhost" (embedded engine) and the default map point.
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "platform/db/Database.h"
#include "server/Catalogo.h"
#include "server/ExecutorPlano.h"
#include "server/ServerModule.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Files.h"
#include "platform/report/Picture.h"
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

// A PNG logo for branch 1: a rounded badge with two bars, drawn with cairo.
std::string demoLogoPng() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 160, 128);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.04, 0.44, 0.64);
  cairo_arc(cr, 64, 64, 60, 0, 6.2832);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 36, 40, 56, 14);
  cairo_rectangle(cr, 36, 70, 38, 14);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.21, 0.65, 0.87);
  cairo_rectangle(cr, 128, 30, 24, 68);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::string png = qv::report::EncodePng(s);
  cairo_surface_destroy(s);
  return png;
}

// What the prints, the charts and the review show in the demo: the branch logo, more of today's
// orders of seller 1 (one of about 100 items, one without location, one north of the equator),
// pre-registrations whose CEPs the web stand-in knows, their cities, and 30 days of app sales of
// both sellers over the movement kinds (linked to the sellers by monitoramento.sql), seller 2
// selling below cost.
void addPrintAndChartData(qv::db::Database& db) {
  db.execute("UPDATE GFILIAL SET LOGOTIPO = :LOGO WHERE CODEMPRESA = 1 AND CODFILIAL = 1", {{"LOGO", demoLogoPng()}});
  db.execute("UPDATE TVENDEDOR SET NOME = 'Ana <b>Vendas</b> D''Ávila \"Rápida\"' WHERE CODEMPRESA = 1 AND CODVEN = '2'");
  // Today: an order of 100 items, one without location and one in Roraima (north of the equator).
  const char* pedido =
      "INSERT INTO TMOV (CODEMPRESA, IDMOV, CODVEN1, CODFILIAL, CODTMV, CODCFO, NUMEROMOV, DATAEMISSAO, TIPO, STATUS, "
      "VALORBRUTO, VALORLIQUIDO, VALORDESC, VALORDESP, VALORFRETE, VALORTOTALFLEX, IDMOVMOBILE, LATITUDE, LONGITUDE) "
      "VALUES (1, :ID, '1', 1, '2.1.01', :CFO, :ID, CURRENT_DATE, '1', 'A', :VALOR, :VALOR, 0, 0, 0, 0, :ID, :LAT, :LNG)";
  db.execute(pedido, {{"ID", 90004}, {"CFO", "C00002"}, {"VALOR", *qv::db::Currency::parse("5050")}, {"LAT", -23.54},
                      {"LNG", -46.64}});
  db.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 100) DO BEGIN "
             "INSERT INTO TMOVITENS (CODEMPRESA, IDMOV, NSEQ, CODPRD, CODUND, QUANTIDADE, PRECOUNITARIO, VALORUNITARIO, "
             "VALORTOTALITEM, VALORCONSUMOFLEX, PRECOUNITARIOSELEC) VALUES (1, 90004, :I, IIF(MOD(:I, 2) = 0, '0001', "
             "'0002'), 'UN', 1, :I, :I * 0.6, :I, IIF(MOD(:I, 10) = 0, 1.5, 0), 1); I = I + 1; END END");
  db.execute(pedido, {{"ID", 90005}, {"CFO", "C00001"}, {"VALOR", *qv::db::Currency::parse("75.40")}, {"LAT", 0},
                      {"LNG", 0}});
  db.execute(pedido, {{"ID", 90006}, {"CFO", "C00002"}, {"VALOR", *qv::db::Currency::parse("642.10")}, {"LAT", 2.82},
                      {"LNG", -60.67}});
  // Pre-registrations of today in Rio Grande do Sul and São Paulo, and their cities.
  db.execute("INSERT INTO GCIDADE (IDCIDADE, CODIGOIBGE, CIDADE) VALUES (9001, '4314902', 'Porto Alegre')");
  db.execute("INSERT INTO GCIDADE (IDCIDADE, CODIGOIBGE, CIDADE) VALUES (4305108, '4305108', 'Caxias do Sul')");
  const char* precad =
      "INSERT INTO FCFO (CODEMPRESA, CODCFO, ID, NOME, NOMEFANTASIA, CGCCFO, TIPO, PESSOAFISJUR, INDICADORIE, ATIVO, "
      "TELEFONE, EMAIL, RUA, NUMERO, BAIRRO, CIDADE, CODETD, CEP, CODPAIS, IDPRECLI, STATUSPRECADASTRO, DATACRIACAO, "
      "LATITUDE, LONGITUDE, RUAENTREGA, COMPLEMENTREGA, CEPENTREGA, CODETDENTREGA) VALUES (1, :COD, :ID, :NOME, "
      ":FANTASIA, :CNPJ, 'C', 'J', 'C', 'F', :FONE, :EMAIL, :RUA, '10', :BAIRRO, :CIDADE, :UF, :CEP, '1058', :ID, 'P', "
      "CURRENT_TIMESTAMP, :LAT, :LNG, :RUA, 'Fundos', :CEP, :UF)";
  db.execute(precad, {{"COD", "C00101"}, {"ID", 101}, {"NOME", "Armazém Gaúcho Ltda"}, {"FANTASIA", "Armazém Gaúcho"},
                      {"CNPJ", "22.333.444/0001-55"}, {"FONE", "(51) 3222-1000"}, {"EMAIL", "compras@gaucho.com.br"},
                      {"RUA", "Rua dos Andradas"}, {"BAIRRO", "Centro Histórico"}, {"CIDADE", "Porto Alegre"},
                      {"UF", "RS"}, {"CEP", "90010-000"}, {"LAT", -30.0277}, {"LNG", -51.2287}});
  db.execute(precad, {{"COD", "C00102"}, {"ID", 102}, {"NOME", "Empório da Sé ME"}, {"FANTASIA", "Empório da Sé"},
                      {"CNPJ", "33.444.555/0001-66"}, {"FONE", "(11) 3105-2000"}, {"EMAIL", "contato@emporio.com.br"},
                      {"RUA", "Praça da Sé"}, {"BAIRRO", "Sé"}, {"CIDADE", "São Paulo"}, {"UF", "SP"},
                      {"CEP", "01001-000"}, {"LAT", -23.5503}, {"LNG", -46.6339}});
  // 30 days of sales from the app: both sellers, pre-sales, quotes and bonuses; seller 2's
  // pre-sales cost more than they sell for.
  db.execute(
      "EXECUTE BLOCK AS DECLARE D INTEGER = 0; DECLARE K INTEGER; DECLARE ID INTEGER = 91000; DECLARE V VARCHAR(2); "
      "DECLARE T VARCHAR(10); BEGIN WHILE (D < 30) DO BEGIN K = 0; WHILE (K < 4) DO BEGIN "
      "V = IIF(MOD(K, 2) = 0, '1', '2'); T = IIF(K < 2, '2.1.01', IIF(K = 2, '2.1.02', '2.2.01')); ID = ID + 1; "
      "INSERT INTO TMOV (CODEMPRESA, IDMOV, CODVEN1, CODFILIAL, CODTMV, CODCFO, NUMEROMOV, DATAEMISSAO, TIPO, STATUS, "
      "VALORBRUTO, VALORLIQUIDO, IDMOVMOBILE, LATITUDE, LONGITUDE) VALUES (1, :ID, :V, 1, :T, 'C00001', :ID, "
      "CURRENT_DATE - :D - 1, '1', 'A', 100 + :D * 7 + :K * 13, 100 + :D * 7 + :K * 13, :ID, -23.55, -46.63); "
      "INSERT INTO TMOVITENS (CODEMPRESA, IDMOV, NSEQ, CODPRD, CODUND, QUANTIDADE, PRECOUNITARIO, VALORUNITARIO, "
      "VALORTOTALITEM, VALORCONSUMOFLEX, PRECOUNITARIOSELEC) VALUES (1, :ID, 1, '0001', 'UN', 2, "
      "(100 + :D * 7 + :K * 13) / 2.0, IIF(:V = '2', (100 + :D * 7 + :K * 13) / 1.6, (100 + :D * 7 + :K * 13) / 3.0), "
      "100 + :D * 7 + :K * 13, 0, 1); K = K + 1; END D = D + 1; END END");
}

// Today's received order files of seller 1, as the inbound run files them: one file with an
// order that became a movement and one that did not, and a file that is not a list of orders.
// Numbered far past the seller's counter, so the seller's first real files of the day keep their
// own names.
void addReceivedFiles(const fs::path& dataDir) {
  const auto hoje = qv::text::LocalNow().date;
  const auto pasta = qv::sync::PastaFinalizados(dataDir, "1", qv::sync::TipoArquivoApp::Pedidos, hoje);
  qv::os::CreatePrivateFolders(pasta);
  const std::string dia = qv::text::FormatDateBR(hoje);
  const auto privado = qv::os::Access::Private;
  qv::os::WriteFileAtomic(
      pasta / "pedidos-9001.json",
      "[{\"idpedido\": 101, \"codven\": \"1\", \"codcfo\": \"C00001\", \"valorliquido\": 115.5, \"dataemissao\": \"" + dia +
          " 07:45:00\", \"itens\": []},\n {\"idpedido\": 555, \"codven\": \"1\", \"codcfo\": \"C00002\", "
          "\"valorliquido\": 42, \"dataemissao\": \"" + dia + " 16:10:00\", \"itens\": []}]\n",
      privado);
  qv::os::WriteFileAtomic(pasta / "pedidos-9002.json", "{\"idpedido\": 556, \"codven\": \"1\"", privado);
}

// The ids the ERP draws for its own rows stand past the demo's rows, as a real ERP's do: the
// customers' internal ids (the generator GEN_FCFO_ID) and the movements' ids (the counter
// TMOV.IDMOV). The customer-code counter stays where the seed has it: customers keyed by hand
// above it (C00008) are what real ERPs hold too, and the import passes over their codes.
void advanceIdGenerators(qv::db::Database& db) {
  db.query("SELECT GEN_ID(GEN_FCFO_ID, MAXVALUE(0, (SELECT COALESCE(MAX(ID), 0) FROM FCFO) - GEN_ID(GEN_FCFO_ID, 0))) "
           "FROM RDB$DATABASE");
  db.execute("UPDATE GAUTOINC G SET G.VALOR = MAXVALUE(G.VALOR, (SELECT COALESCE(MAX(M.IDMOV), 0) FROM TMOV M "
             "WHERE M.CODEMPRESA = G.CODEMPRESA)) WHERE G.TABELA = 'TMOV' AND G.CAMPO = 'IDMOV'");
}

void addDemoData(qv::db::Database& db) {
  qv::server::criaObjetosDoPrograma(db);
  addDemoSellers(db);
  addTodaysOrders(db);
  addProductPictures(db);
  db.executeScript(readText(fs::path(QV_DEMO_SQL_DIR) / "demo-vendedores.sql"));
  addPrintAndChartData(db);
  db.executeScript(readText(fs::path(QV_DEMO_SQL_DIR) / "monitoramento.sql"));
}

void createErp(const fs::path& file, bool withProgramObjects) {
  qv::db::ConnectParams p;
  p.database = file.string();
  qv::db::Database::create(p);
  qv::db::Database db(p);
  for (const char* script : {"schema.sql", "seed.sql"}) db.executeScript(readText(fs::path(QV_ERP_SQL_DIR) / script));
  if (withProgramObjects) addDemoData(db);
  advanceIdGenerators(db);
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
