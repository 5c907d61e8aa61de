// Writing "produtos.json" and "clientes.json" against merely fetching the same rows through the
// database layer, on a generated ERP of 100,000 products and 50,000 customers.
//
//   build/bench/bench_outbound [products] [customers] [collation]   (default 100000, 50000, none)
//   build/bench/bench_outbound --gerar <file.fdb> <products> <customers> [collation]   (the database only)
//
// A collation (e.g. WIN_PTBR, case- and accent-insensitive) is given to the ERP's customer and
// product code columns.
//
// Each measurement runs in a process of its own (this program started again with "--medir"),
// so its peak memory (ru_maxrss) is its own; the best time of three runs is kept.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/outbound_dados.h"
#include "platform/db/Database.h"
#include "sync/ArquivoClientes.h"
#include "sync/ArquivoProdutos.h"
#include "tests/support/ScratchFolder.h"

using namespace qv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using Consultas = std::vector<std::pair<std::string, db::Params>>;

Consultas ConsultasDe(const std::string& arquivo) {
  return arquivo == "produtos" ? sync::ConsultasProdutos(1) : sync::ConsultasClientes(1, {});
}

// The rows of every statement the file reads, one statement after the other.
// With QV_BENCH_DETALHE set, each statement's time goes to stderr.
size_t Busca(db::Database& db, const std::string& arquivo) {
  size_t linhas = 0;
  for (const auto& [sql, params] : ConsultasDe(arquivo)) {
    const auto t0 = Clock::now();
    size_t n = 0;
    db.forEach(sql, params, [&](const db::Row&) { ++n; });
    linhas += n;
    if (std::getenv("QV_BENCH_DETALHE"))
      std::fprintf(stderr, "%8.3f s %8zu rows  %.90s\n", std::chrono::duration<double>(Clock::now() - t0).count(), n,
                   sql.c_str());
  }
  return linhas;
}

size_t Escreve(db::Database& db, const std::string& arquivo, const fs::path& pasta) {
  sync::Progresso progresso;
  const auto r = arquivo == "produtos" ? sync::GeraArquivoProdutos(db, 1, pasta, progresso)
                                       : sync::GeraArquivoClientes(db, 1, pasta, progresso, {});
  if (!r.concluido || !r.erros.empty()) throw std::runtime_error(r.erros.empty() ? "falhou" : r.erros[0]);
  return static_cast<size_t>(fs::file_size(r.arquivos.at(0)));
}

// The child: one measurement, printed as "seconds peak-kB count".
int Mede(const std::string& modo, const std::string& arquivo, const fs::path& fdb) {
  db::ConnectParams p;
  p.database = fdb.string();
  db::Database db(p);
  db.connect();
  const auto t0 = Clock::now();
  const size_t n = modo == "busca" ? Busca(db, arquivo) : Escreve(db, arquivo, fdb.parent_path());
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  std::printf("%.3f %ld %zu\n", s, uso.ru_maxrss, n);
  return 0;
}

struct Medida {
  double segundos = 1e30;
  long picoKb = 0;
  size_t quantidade = 0;
};

Medida MelhorDeTres(const char* programa, const std::string& modo, const std::string& arquivo, const fs::path& fdb) {
  Medida m;
  for (int i = 0; i < 3; ++i) {
    const std::string cmd = std::string(programa) + " --medir " + modo + " " + arquivo + " '" + fdb.string() + "'";
    FILE* f = popen(cmd.c_str(), "r");
    double s = 0;
    long kb = 0;
    size_t n = 0;
    if (!f || std::fscanf(f, "%lf %ld %zu", &s, &kb, &n) != 3) throw std::runtime_error("medição falhou: " + cmd);
    if (pclose(f) != 0) throw std::runtime_error("medição falhou: " + cmd);
    m.segundos = std::min(m.segundos, s);
    m.picoKb = std::max(m.picoKb, kb);
    m.quantidade = n;
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::strcmp(argv[1], "--medir") == 0) return Mede(argv[2], argv[3], argv[4]);
    if (argc >= 5 && std::strcmp(argv[1], "--gerar") == 0) {  // only the database, to look into
      bench::CriaErpGrande(argv[2], QV_ERP_SQL_DIR, std::atoi(argv[3]), std::atoi(argv[4]), argc > 5 ? argv[5] : "");
      return 0;
    }
    const int produtos = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int clientes = argc > 2 ? std::atoi(argv[2]) : 50000;
    const std::string colacao = argc > 3 ? argv[3] : "";
    const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-outbound");
    const fs::path& dir = pastaDaExecucao.Path();
    const fs::path fdb = dir / "erp.fdb";
    const auto t0 = Clock::now();
    bench::CriaErpGrande(fdb, QV_ERP_SQL_DIR, produtos, clientes, colacao);
    std::printf("demo ERP: %d products, %d customers%s%s, generated in %.1f s\n", produtos, clientes,
                colacao.empty() ? "" : ", codes collated ", colacao.c_str(),
                std::chrono::duration<double>(Clock::now() - t0).count());
    for (const std::string arquivo : {"produtos", "clientes"}) {
      const Medida busca = MelhorDeTres(argv[0], "busca", arquivo, fdb);
      const Medida escrita = MelhorDeTres(argv[0], "escreve", arquivo, fdb);
      std::printf(
          "%s.json: %zu rows fetched in %.3f s (peak %ld MB); file of %.1f MB written in %.3f s (peak %ld MB)\n",
          arquivo.c_str(), busca.quantidade, busca.segundos, busca.picoKb / 1024,
          static_cast<double>(escrita.quantidade) / 1e6, escrita.segundos, escrita.picoKb / 1024);
      std::printf("  ratio write/fetch: %.2f (goal <= 1.50); peak memory of the writer %ld MB (goal < 200 MB)\n",
                  escrita.segundos / busca.segundos, escrita.picoKb / 1024);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "erro: %s\n", e.what());
    return 1;
  }
  return 0;
}
