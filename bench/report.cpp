// The prints and the charts under load.
//
// Order print: an order of 1,000 and one of 10,000 lines printed with the order template, each in
// a process of its own (so each peak memory is its own), against the bare fetch of the same item
// rows in the same process; pages per second; then four prints of the large order at once.
// Charts: a recalculation (four charts) over 50 sellers and 50,000 movements, against one grouped
// query of the same totals.
//
//   build/bench/bench_report [lines]          (default 10000; the small order has lines / 10)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/Medicao.h"
#include "monitoring/Graficos.h"
#include "monitoring/Relatorios.h"
#include "monitoring/VisualizaReport.h"
#include "server/Catalogo.h"
#include "server/ExecutorPlano.h"
#include "server/ServerModule.h"
#include "tests/support/ErpFixture.h"
#include "tests/support/ScratchFolder.h"

using namespace qv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kVendedores = 50;
constexpr int kMovimentos = 50000;

double Ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Returns the peak resident set size of this process so far, which getrusage reports in kilobytes
// on Linux. The peak never drops during a process's life, so each order is printed in a child
// process to get a peak of its own.
long PicoKb() {
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  return uso.ru_maxrss;
}

// Runs pdfinfo on the file and takes the number after the first line that starts with "Pages:". It
// returns 0 when pdfinfo cannot be run or prints no such line.
int Paginas(const fs::path& pdf) {
  FILE* p = popen(("pdfinfo '" + pdf.string() + "' 2>/dev/null").c_str(), "r");
  char linha[256];
  int paginas = 0;
  while (p && fgets(linha, sizeof linha, p))
    if (std::sscanf(linha, "Pages: %d", &paginas) == 1) break;
  if (p) pclose(p);
  return paginas;
}

// Seeds the copied base. Order IDMOV 1 gets lines / 10 items and IDMOV 2 gets lines items, so the
// default 10000 gives 1000 and 10000. Each item's quantity is MOD(I, 7) + 1, from 1 to 7, and its
// total is 12.5 times that quantity.
void PreparaBase(const fs::path& fdb, int linhas) {
  testsupport::copiaBaseErp(fdb);
  db::Database db(testsupport::parametros(fdb));
  server::criaObjetosDoPrograma(db);
  // Two orders (IDMOV 1: lines / 10 items, IDMOV 2: lines items).
  for (const auto& [idmov, itens] : {std::pair{1, linhas / 10}, std::pair{2, linhas}}) {
    db.execute("INSERT INTO TMOV (CODEMPRESA, IDMOV, CODFILIAL, CODCFO, CODVEN1, NUMEROMOV, DATAEMISSAO, TIPO, STATUS, "
               "VALORBRUTO, VALORLIQUIDO) VALUES (1, :ID, 1, 'C00001', '1', :ID, CURRENT_DATE, '1', 'A', 0, 0)",
               {{"ID", idmov}});
    db.execute("EXECUTE BLOCK (ID INTEGER = :ID, N INTEGER = :N) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO "
               "BEGIN INSERT INTO TMOVITENS (CODEMPRESA, IDMOV, NSEQ, CODPRD, CODUND, QUANTIDADE, PRECOUNITARIO, "
               "VALORUNITARIO, VALORTOTALITEM, VALORCONSUMOFLEX, PRECOUNITARIOSELEC) VALUES (1, :ID, :I, "
               "IIF(MOD(:I, 2) = 0, '0001', '0002'), 'UN', MOD(:I, 7) + 1, 12.5, 7, 12.5 * (MOD(:I, 7) + 1), "
               "IIF(MOD(:I, 5) = 0, 0.75, 0), 1); I = I + 1; END END",
               {{"ID", idmov}, {"N", itens}});
  }
  // 50 app sellers with pre-sale and quote types, 50,000 movements over 30 days.
  db.execute("EXECUTE BLOCK (N INTEGER = :N) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO BEGIN "
             "INSERT INTO TVENDEDOR (CODEMPRESA, CODVEN, NOME) VALUES (1, 'V' || LPAD(:I, 3, '0'), 'VENDEDOR ' || :I); "
             "INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, USER_UID, EMAIL) VALUES (1, 'V' || LPAD(:I, 3, '0'), 'T', "
             "'uid-' || :I, 'v' || :I || '@x.com'); "
             "INSERT INTO TMOBILETIPOMOV (CODEMPRESA, CODVEN, CODTMV, TIPOMOV, ORDEM) VALUES (1, 'V' || LPAD(:I, 3, '0'), "
             "'2.1.01', 'P', 1); "
             "INSERT INTO TMOBILETIPOMOV (CODEMPRESA, CODVEN, CODTMV, TIPOMOV, ORDEM) VALUES (1, 'V' || LPAD(:I, 3, '0'), "
             "'2.1.02', 'O', 2); I = I + 1; END END",
             {{"N", kVendedores}});
  db.execute("EXECUTE BLOCK (N INTEGER = :N, V INTEGER = :V) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO BEGIN "
             "INSERT INTO TMOV (CODEMPRESA, IDMOV, CODVEN1, CODTMV, NUMEROMOV, DATAEMISSAO, TIPO, STATUS, VALORLIQUIDO, "
             "IDMOVMOBILE) VALUES (1, 100000 + :I, 'V' || LPAD(MOD(:I, :V) + 1, 3, '0'), IIF(MOD(:I, 4) = 0, '2.1.02', "
             "'2.1.01'), :I, CURRENT_DATE - MOD(:I, 30), '1', IIF(MOD(:I, 50) = 0, 'C', 'A'), 10 + MOD(:I, 90), :I); "
             "INSERT INTO TMOVITENS (CODEMPRESA, IDMOV, NSEQ, CODPRD, QUANTIDADE, VALORUNITARIO, VALORTOTALITEM) "
             "VALUES (1, 100000 + :I, 1, '0001', 2, 3 + MOD(:I, 5), 10 + MOD(:I, 90)); I = I + 1; END END",
             {{"N", kMovimentos}, {"V", kVendedores}});
}

// Creates the server module on the run folder and port 8080, points it at the seeded file and
// connects. The parent calls it only after both child prints have exited.
server::TuSM& AbreBase(const fs::path& pasta, const fs::path& fdb) {
  auto& sm = server::TuSM::Create(pasta.string(), 8080);
  sm.ApontaBaseLocal(fdb.string());
  sm.Conectar();
  return sm;
}

// Fetches the order header and takes its first row; at(0) throws when the order is missing. The
// item query's rows reach the template one by one through the callback ImprimeRelVenda passes in,
// so this code never gathers them into a container.
void ImprimeOrdem(server::TuSM& sm, int idmov, const fs::path& pdf) {
  const db::Params p{{"CODEMPRESA", 1}, {"IDMOV", idmov}};
  const auto cabecalho = sm.Conexao().query(monitoring::kSqlRelVenda, p);
  monitoring::ImprimeRelVenda(pdf, cabecalho.at(0), [&](const auto& linha) {
    sm.Conexao().forEach(monitoring::kSqlRelVendaItens, p, linha);
  });
}

// One print in this process: "ms fetch_ms pages peak_kb".
int Filho(const fs::path& pasta, const fs::path& fdb, int idmov) {
  // The bare fetch runs first and reads the same item rows the print reads right after, so the
  // print starts with those rows already read once.
  auto& sm = AbreBase(pasta, fdb);
  const db::Params p{{"CODEMPRESA", 1}, {"IDMOV", idmov}};
  auto t0 = Clock::now();
  long linhas = 0;
  sm.Conexao().forEach(monitoring::kSqlRelVendaItens, p, [&](const db::Row&) { ++linhas; });
  const double busca = Ms(t0);
  const fs::path pdf = pasta / ("ordem-" + std::to_string(idmov) + ".pdf");
  t0 = Clock::now();
  ImprimeOrdem(sm, idmov, pdf);
  const double impressao = Ms(t0);
  // The field order and count (print ms, fetch ms, pages, peak KB, lines) must match the fscanf in
  // EmOutroProcesso.
  std::printf("%.2f %.2f %d %ld %ld\n", impressao, busca, Paginas(pdf), PicoKb(), linhas);
  return 0;
}

// One print measured in its child process.
struct Impressao {
  double ms = 0, buscaMs = 0;
  int paginas = 0;
  long picoKb = 0, linhas = 0;
};

// Runs this same binary in child mode and reads its one output line. Any failure to start the
// child or to read all five fields ends the whole run with status 1.
Impressao EmOutroProcesso(const char* self, const fs::path& pasta, const fs::path& fdb, int idmov) {
  const std::string cmd = std::string(self) + " --filho '" + pasta.string() + "' '" + fdb.string() + "' " +
                          std::to_string(idmov);
  Impressao m;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p || std::fscanf(p, "%lf %lf %d %ld %ld", &m.ms, &m.buscaMs, &m.paginas, &m.picoKb, &m.linhas) != 5) {
    std::fprintf(stderr, "bench_report: the child print failed\n");
    std::exit(1);
  }
  pclose(p);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode is taken only with exactly four arguments after the program name, the first being
  // --filho. It prints one order and returns.
  if (argc == 5 && std::string(argv[1]) == "--filho") return Filho(argv[2], argv[3], std::atoi(argv[4]));
  // A non-numeric argument reads as 0 and is raised to 10, so the small order always has at least
  // 10 / 10 = 1 line.
  const int linhas = argc > 1 ? std::max(10, std::atoi(argv[1])) : 10000;
  const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-report");
  const fs::path& pasta = pastaDaExecucao.Path();
  const fs::path fdb = pasta / "erp.fdb";
  PreparaBase(fdb, linhas);

  // The two children run one after the other against the same database file.
  const Impressao pequena = EmOutroProcesso(argv[0], pasta, fdb, 1);
  const Impressao grande = EmOutroProcesso(argv[0], pasta, fdb, 2);

  auto& sm = AbreBase(pasta, fdb);
  auto t0 = Clock::now();
  std::vector<std::thread> sessoes;
  // All four threads share the single module and its connection, and each writes its own PDF. The
  // total is then compared with the large order's time from its child process.
  for (int s = 0; s < 4; ++s)
    sessoes.emplace_back([&sm, &pasta, s] { ImprimeOrdem(sm, 2, pasta / ("paralela-" + std::to_string(s) + ".pdf")); });
  for (auto& t : sessoes) t.join();
  const double quatro = Ms(t0);

  // Charts: the four charts of a recalculation against one grouped query of the same totals.
  const std::string ini = "01/01/2000", fim = "31/12/2099";
  std::vector<double> base, recalculo;
  size_t pontos = 0;
  // Five rounds, reported as medians. The row count kept is the one from the last round.
  for (int r = 0; r < 5; ++r) {
    t0 = Clock::now();
    // Matches what the charts sum: movements not cancelled, with a mobile id, of type '2.1.01'.
    // The setup pairs that type with 'P', the kind passed to the charts.
    pontos = sm.Conexao()
                 .query("SELECT M.CODVEN1, SUM(COALESCE(M.VALORLIQUIDO, 0)) FROM TMOV M WHERE M.CODEMPRESA = 1 AND "
                        "M.STATUS <> 'C' AND COALESCE(M.IDMOVMOBILE, 0) > 0 AND M.CODTMV = '2.1.01' GROUP BY 1")
                 .size();
    base.push_back(Ms(t0));
    t0 = Clock::now();
    // A new chart object is built inside each timed round, so its construction counts toward the
    // recalculation time.
    monitoring::TGraficos g;
    for (int modelo : {1, 2, 3, 5}) g.fGraficoEstatico1(modelo, ini, fim, "P");
    recalculo.push_back(Ms(t0));
  }

  std::printf("bench_report: order print (RelVenda), each size in a process of its own\n");
  for (const auto* m : {&pequena, &grande}) {
    std::printf("  %6ld lines: bare fetch %8.2f ms | print %9.2f ms (%.1fx fetch) | %4d pages, %.1f pages/s | "
                "peak %6.1f MB\n",
                m->linhas, m->buscaMs, m->ms, m->ms / m->buscaMs, m->paginas, m->paginas / (m->ms / 1000.0),
                m->picoKb / 1024.0);
  }
  // Compares the two peaks: a ratio near 1 means memory stays flat as the order grows tenfold.
  std::printf("  peak memory %ld lines / %ld lines: %.2fx (goal: flat, under 150 MB)\n", grande.linhas, pequena.linhas,
              static_cast<double>(grande.picoKb) / pequena.picoKb);
  std::printf("  four sessions printing %ld lines at once: %.2f ms (%.2fx one print)\n", grande.linhas, quatro,
              quatro / grande.ms);
  std::printf("charts: %d sellers, %d movements, median of 5\n", kVendedores, kMovimentos);
  std::printf("  baseline: one grouped query of the totals   %8.2f ms (%zu rows)\n", Mediana(base), pontos);
  std::printf("  recalculation (models 1, 2, 3, 5)            %8.2f ms (%.2fx baseline; goal <= 2x)\n",
              Mediana(recalculo), Mediana(recalculo) / Mediana(base));
  return 0;
}
