// The order import against plain inserts of the same rows through the database layer, on
// copies of the same database in the same run.
//
//   build/bench/bench_inbound [orders] [items per order] [rounds]      (default 1000, 20 and 3)
//
// The importer reads the app's JSON, looks up keys, numbers, series and costs and writes each
// order with its items and log row in one transaction. The baseline inserts the very rows the
// importer wrote (read back from its database) with one INSERT per row, one transaction per
// order.
//
//   build/bench/bench_inbound precadastros [pre-registrations] [customers] [rounds]
//                                                                      (default 200, 200000 and 3)
//
// The pre-registration import into an ERP holding that many customers against the same import
// into one holding 200, both without an index on the customers' internal id (as the demo ERP
// and a bare one), each customer's id drawn from the generator, as a real ERP's. The files
// (20 records each) are imported as one inbound run imports them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/db/Database.h"
#include "sync/ImportaPedidos.h"
#include "sync/ImportaPreCadastros.h"
#include "tests/inbound/BaseImportacao.h"
#include "tests/support/ErpFixture.h"
#include "tests/support/ScratchFolder.h"

using namespace qv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using sync::Json;

namespace {

constexpr int kProdutos = 200;
constexpr int kPedidosPorArquivo = 20;

std::string codigoProduto(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "B%04d", n);
  return buf;
}

void cadastraProdutos(db::Database& db) {
  db.transaction([](db::Transaction& tx) {
    for (int n = 0; n < kProdutos; ++n) {
      tx.execute("INSERT INTO TPRODUTO (CODEMPRESA, CODPRD, NOMEFANTASIA, CUSTOUNITARIO) VALUES (1, :P, :N, :C)",
                 {{"P", codigoProduto(n)}, {"N", "Produto " + std::to_string(n)}, {"C", db::Currency::fromUnits(n % 7 + 1)}});
      if (n % 2 == 0)
        tx.execute("INSERT INTO TPLANILHAPRECO (CODEMPRESA, CODPRD, CODFILIAL, PRECOUNITARIO) VALUES (1, :P, 1, 2.5)",
                   {{"P", codigoProduto(n)}});
    }
  });
}

Json item(int nseq, int produto) {
  return {{"nseq", std::to_string(nseq)}, {"codprd", codigoProduto(produto)}, {"precoselec", "1"},
          {"quantidade", 2},           {"precounitario", 5.25},            {"valortotal", 10.5},
          {"precotabela", 5.5},        {"campolivre", ""},                 {"comprimento", 0},
          {"largura", 0},              {"altura", 0},                      {"consumoflex", 0.1},
          {"observacao", "item"},      {"precoeditado", "F"},              {"idpromocao", ""},
          {"codund", "UN"}};
}

Json pedido(int id, int itens) {
  Json p = {{"codfilial", "1"}, {"codtmv", "2.1.01"}, {"idpedido", std::to_string(id)}, {"codven", "1"},
            {"seqarquivo", std::to_string((id - 1) / kPedidosPorArquivo + 1)}, {"idflex", "7"},
            {"dataemissao", "05/03/2024 14:30:00"}, {"codcfo", id % 2 ? "C00001" : "C00002"}, {"idpropriedade", 0},
            {"codtabpreco", 1}, {"codcpg", "002"}, {"codportador", "001"}, {"valorsempromocao", 10.5 * itens},
            {"valorbruto", 10.5 * itens}, {"valorliquido", 10.5 * itens - 1 + 2}, {"valordesc", 1.0},
            {"valordesp", nullptr}, {"valorfrete", 2.0}, {"codrepresentante", "R01"}, {"obs1", "Pedido de teste"},
            {"latitude", -23.55}, {"longitude", -46.63}, {"dataalteracao", "05/03/2024 14:35:00"},
            {"datafinalizada", "05/03/2024 14:40:00"}, {"dataenvio", "05/03/2024 14:41:12"}, {"versaomobile", "3.2.1"}};
  Json lista = Json::array();
  for (int n = 1; n <= itens; ++n) lista.push_back(item(n, (id * 7 + n) % kProdutos));
  p["itens"] = lista;
  return p;
}

std::vector<std::string> arquivos(int pedidos, int itens) {
  std::vector<std::string> out;
  for (int inicio = 1; inicio <= pedidos; inicio += kPedidosPorArquivo) {
    Json arquivo = Json::array();
    for (int id = inicio; id < inicio + kPedidosPorArquivo && id <= pedidos; ++id) arquivo.push_back(pedido(id, itens));
    out.push_back(arquivo.dump());
  }
  return out;
}

double segundos(Clock::time_point desde) { return std::chrono::duration<double>(Clock::now() - desde).count(); }

// One order's rows as the importer wrote them.
struct Linhas {
  db::Rows mov, itens, log;
};

std::vector<Linhas> linhasGravadas(db::Database& db) {
  std::vector<Linhas> out;
  for (const auto& m : db.query("SELECT * FROM TMOV ORDER BY IDMOV")) {
    const db::Params chave{{"ID", m["IDMOV"]}};
    out.push_back({{m},
                   db.query("SELECT * FROM TMOVITENS WHERE IDMOV = :ID", chave),
                   db.query("SELECT * FROM TMOBILEPEDIDO WHERE TABELADESTINO = 'TMOV' AND SEQUENCIALZYN = "
                            "CAST(:ID AS VARCHAR(30))",
                            chave)});
  }
  return out;
}

void insere(db::Transaction& tx, const char* tabela, const db::Rows& rows) {
  for (const auto& r : rows) {
    std::string colunas, valores;
    db::Params params;
    for (size_t i = 0; i < r.size(); ++i) {
      const std::string& nome = r.column(i).name;
      colunas += (i ? ", " : "") + nome;
      valores += (i ? ", :" : ":") + nome;
      params.push_back({nome, r[i]});
    }
    tx.execute(std::string("INSERT INTO ") + tabela + " (" + colunas + ") VALUES (" + valores + ")", params);
  }
}

double importaTudo(const fs::path& arquivo, const std::vector<std::string>& conteudos, size_t& importados,
                   size_t& mensagens) {
  db::Database db(testsupport::parametros(arquivo));
  importados = mensagens = 0;
  const auto t0 = Clock::now();
  for (size_t n = 0; n < conteudos.size(); ++n) {
    const auto r = sync::fImportaPedidos(db, conteudos[n], "pedidos-" + std::to_string(n + 1) + ".json", "1");
    importados += r.pedidos.size();
    mensagens += r.mensagens.size();
  }
  return segundos(t0);
}

double insereTudo(const fs::path& arquivo, const std::vector<Linhas>& linhas) {
  db::Database db(testsupport::parametros(arquivo));
  const auto t0 = Clock::now();
  for (const auto& l : linhas)
    db.transaction([&](db::Transaction& tx) {
      insere(tx, "TMOV", l.mov);
      insere(tx, "TMOVITENS", l.itens);
      insere(tx, "TMOBILEPEDIDO", l.log);
    });
  return segundos(t0);
}

// ---------------------------------------------------------------------------------------
// Pre-registrations into a large customer table

constexpr int kClientesBase = 200;

// `n` more customers, their ids drawn from the generator as the ERP draws them.
void cadastraClientes(db::Database& db, int n) {
  db.execute("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " + std::to_string(n) +
             ") DO BEGIN INSERT INTO FCFO (CODEMPRESA, CODCFO, ID, NOME, NOMEFANTASIA, TIPO, PESSOAFISJUR, ATIVO, "
             "CIDADE, CODETD) VALUES (1, 'ERP' || :I, GEN_ID(GEN_FCFO_ID, 1), 'CLIENTE DO ERP ' || :I, 'CLIENTE ' "
             "|| :I, 'C', 'J', 'T', 'São Paulo', 'SP'); I = I + 1; END END");
}

std::vector<std::string> arquivosPreCadastro(int registros) {
  const Json modelo = Json::parse(testes::arquivoApp("precliente-5.json")).at(0);
  std::vector<std::string> out;
  for (int inicio = 1; inicio <= registros; inicio += kPedidosPorArquivo) {
    Json arquivo = Json::array();
    for (int id = inicio; id < inicio + kPedidosPorArquivo && id <= registros; ++id) {
      Json r = modelo;
      r["idprecli"] = id;
      r["seqarqprecli"] = std::to_string(out.size() + 1);
      r["nomefantasia"] = "Cliente novo " + std::to_string(id);
      arquivo.push_back(r);
    }
    out.push_back(arquivo.dump());
  }
  return out;
}

double importaPreCadastros(const fs::path& arquivo, const std::vector<std::string>& conteudos, size_t& importados,
                           size_t& mensagens) {
  db::Database db(testsupport::parametros(arquivo));
  importados = mensagens = 0;
  const auto t0 = Clock::now();
  const server::ChavesTomadasDaCorrida corrida;  // as the inbound run holds it over its files
  for (size_t n = 0; n < conteudos.size(); ++n) {
    const auto r =
        sync::fImportaPreCadastros(db, conteudos[n], "precliente-" + std::to_string(n + 1) + ".json", "1", 1);
    importados += r.clientes.size();
    mensagens += r.mensagens.size();
  }
  return segundos(t0);
}

// Whether two customers share an id.
bool idRepetido(const fs::path& arquivo) {
  db::Database db(testsupport::parametros(arquivo));
  return !db.query("SELECT ID FROM FCFO GROUP BY ID HAVING COUNT(*) > 1").empty();
}

int precadastros(int argc, char** argv) {
  const int registros = argc > 2 ? std::atoi(argv[2]) : 200;
  const int clientes = argc > 3 ? std::atoi(argv[3]) : 200'000;
  const int rodadas = argc > 4 ? std::atoi(argv[4]) : 3;
  const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-inbound");
  const fs::path& dir = pastaDaExecucao.Path();
  const fs::path pequena = dir / "pequena.fdb", grande = dir / "grande.fdb", copia = dir / "copia.fdb";
  for (const auto& [base, n] : {std::pair{pequena, kClientesBase}, std::pair{grande, clientes}}) {
    testes::copiaBaseImportacao(base);
    db::Database db(testsupport::parametros(base));
    cadastraClientes(db, n);
  }
  const auto conteudos = arquivosPreCadastro(registros);

  // Rounds alternate the two on fresh copies; the best time of each counts.
  double tPequena = 1e300, tGrande = 1e300;
  size_t importados = 0, mensagens = 0, importadosPequena = 0, mensagensPequena = 0;
  bool repetido = false;
  for (int r = 0; r < rodadas; ++r) {
    fs::copy_file(pequena, copia, fs::copy_options::overwrite_existing);
    tPequena = std::min(tPequena, importaPreCadastros(copia, conteudos, importadosPequena, mensagensPequena));
    fs::copy_file(grande, copia, fs::copy_options::overwrite_existing);
    tGrande = std::min(tGrande, importaPreCadastros(copia, conteudos, importados, mensagens));
    repetido = repetido || idRepetido(copia);
  }

  std::printf("pre-registrations %d in files of %d, best of %d rounds: imported %zu (%zu message lines)%s\n",
              registros, kPedidosPorArquivo, rodadas, importados, mensagens, repetido ? ", AN ID DOUBLED" : "");
  std::printf("into %7d customers  %8.3f s  (%.1f ms a record)\n", kClientesBase, tPequena,
              1000 * tPequena / std::max<size_t>(importadosPequena, 1));
  std::printf("into %7d customers  %8.3f s  (%.1f ms a record)\n", clientes, tGrande,
              1000 * tGrande / std::max<size_t>(importados, 1));
  std::printf("ratio %d / %d customers: %.2f (goal: at most 1.3)\n", clientes, kClientesBase, tGrande / tPequena);
  const bool todos = importados == static_cast<size_t>(registros) && importadosPequena == importados;
  return todos && !repetido ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "precadastros") return precadastros(argc, argv);
  const int pedidos = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int itens = argc > 2 ? std::atoi(argv[2]) : 20;
  const int rodadas = argc > 3 ? std::atoi(argv[3]) : 3;
  const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-inbound");
  const fs::path& dir = pastaDaExecucao.Path();
  const fs::path modelo = dir / "modelo.fdb", copia = dir / "copia.fdb";
  testes::copiaBaseImportacao(modelo);
  {
    db::Database db(testsupport::parametros(modelo));
    cadastraProdutos(db);
  }
  const auto conteudos = arquivos(pedidos, itens);

  // Rounds alternate the two on fresh copies; the best time of each counts, so a busy disk
  // in one round does not decide the ratio.
  double tImportador = 1e300, tDireto = 1e300;
  size_t importados = 0, mensagens = 0;
  std::vector<Linhas> linhas;
  for (int r = 0; r < rodadas; ++r) {
    fs::copy_file(modelo, copia, fs::copy_options::overwrite_existing);
    tImportador = std::min(tImportador, importaTudo(copia, conteudos, importados, mensagens));
    if (linhas.empty()) {
      db::Database db(testsupport::parametros(copia));
      linhas = linhasGravadas(db);
    }
    fs::copy_file(modelo, copia, fs::copy_options::overwrite_existing);
    tDireto = std::min(tDireto, insereTudo(copia, linhas));
  }

  std::printf("orders %d x %d items, best of %d rounds: imported %zu (%zu message lines)\n", pedidos, itens, rodadas,
              importados, mensagens);
  std::printf("importer       %8.3f s  (%.0f orders/s)\n", tImportador, importados / tImportador);
  std::printf("plain inserts  %8.3f s  (%.0f orders/s)\n", tDireto, linhas.size() / tDireto);
  std::printf("ratio importer / plain inserts: %.2f (goal: at most 1.5)\n", tImportador / tDireto);
  return importados == static_cast<size_t>(pedidos) ? 0 : 1;
}
