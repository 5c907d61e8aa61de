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
// so its peak memory (ru_maxrss) and its CPU time are its own. The goal is by CPU: the user and
// system time of the whole process (the embedded engine's threads and the writer's) while
// writing, against the same while only fetching the rows the file is made of. Unlike the
// elapsed time, it does not depend on whether the writer's threads find cores free.
// Fetches and writes run in turns, five of each; the medians are printed.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/outbound_dados.h"
#include "platform/db/Database.h"
#include "sync/ArquivoClientes.h"
#include "sync/ArquivoProdutos.h"
#include "tests/support/ScratchFolder.h"

using namespace qv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRodadas = 5;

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

double SegundosDeCpu() {
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(uso.ru_utime) + s(uso.ru_stime);
}

// The child: one measurement, printed as "seconds cpu-seconds peak-kB count". The CPU time is the
// whole process's (every thread, user and system) while fetching or writing.
int Mede(const std::string& modo, const std::string& arquivo, const fs::path& fdb) {
  db::ConnectParams p;
  p.database = fdb.string();
  db::Database db(p);
  db.connect();
  const double cpu0 = SegundosDeCpu();
  const auto t0 = Clock::now();
  const size_t n = modo == "busca" ? Busca(db, arquivo) : Escreve(db, arquivo, fdb.parent_path());
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = SegundosDeCpu() - cpu0;
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  std::printf("%.3f %.3f %ld %zu\n", s, cpu, uso.ru_maxrss, n);
  return 0;
}

struct Medida {
  double segundos = 0, cpu = 0;
  long picoKb = 0;
  size_t quantidade = 0;
};

Medida MedeEmProcesso(const char* programa, const std::string& modo, const std::string& arquivo, const fs::path& fdb) {
  const std::string cmd = std::string(programa) + " --medir " + modo + " " + arquivo + " '" + fdb.string() + "'";
  FILE* f = popen(cmd.c_str(), "r");
  Medida m;
  if (!f || std::fscanf(f, "%lf %lf %ld %zu", &m.segundos, &m.cpu, &m.picoKb, &m.quantidade) != 4)
    throw std::runtime_error("medição falhou: " + cmd);
  if (pclose(f) != 0) throw std::runtime_error("medição falhou: " + cmd);
  return m;
}

double Mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Fetches and writes taken in turns, so that both meet the same load of the machine; medians.
struct Comparacao {
  double buscaS, buscaCpu, escritaS, escritaCpu;
  long buscaPicoKb = 0, escritaPicoKb = 0;
  size_t linhas = 0, bytes = 0;
};

Comparacao Compara(const char* programa, const std::string& arquivo, const fs::path& fdb, int rodadas) {
  std::vector<double> bs, bc, es, ec;
  Comparacao c{};
  for (int i = 0; i < rodadas; ++i) {
    const Medida busca = MedeEmProcesso(programa, "busca", arquivo, fdb);
    const Medida escrita = MedeEmProcesso(programa, "escreve", arquivo, fdb);
    bs.push_back(busca.segundos);
    bc.push_back(busca.cpu);
    es.push_back(escrita.segundos);
    ec.push_back(escrita.cpu);
    c.buscaPicoKb = std::max(c.buscaPicoKb, busca.picoKb);
    c.escritaPicoKb = std::max(c.escritaPicoKb, escrita.picoKb);
    c.linhas = busca.quantidade;
    c.bytes = escrita.quantidade;
  }
  c.buscaS = Mediana(bs);
  c.buscaCpu = Mediana(bc);
  c.escritaS = Mediana(es);
  c.escritaCpu = Mediana(ec);
  return c;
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
      const Comparacao c = Compara(argv[0], arquivo, fdb, kRodadas);
      std::printf("%s.json: %zu rows fetched in %.3f s, %.3f s of CPU (peak %ld MB); ", arquivo.c_str(), c.linhas,
                  c.buscaS, c.buscaCpu, c.buscaPicoKb / 1024);
      std::printf("file of %.1f MB written in %.3f s, %.3f s of CPU (peak %ld MB); medians of %d runs\n",
                  static_cast<double>(c.bytes) / 1e6, c.escritaS, c.escritaCpu, c.escritaPicoKb / 1024, kRodadas);
      std::printf("  CPU write/fetch: %.2f (goal <= 1.30); time write/fetch: %.2f; peak memory of the writer %ld MB "
                  "(goal < 200 MB)\n",
                  c.escritaCpu / c.buscaCpu, c.escritaS / c.buscaS, c.escritaPicoKb / 1024);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "erro: %s\n", e.what());
    return 1;
  }
  return 0;
}
