// The seller panel on a large day: 20,000 app movements listed, a route of 100 visits whose
// distance service answers in 50 ms, and an order view of 1,000 items. Each is timed with the
// JSON bytes its response sends, against a baseline of the same run: the bare fetch through the
// database layer, and for the route 99 requests of 50 ms one after the other. Then a received order
// file of 50,000 orders double-clicked in the seller information tab: its time, its answer and the
// process's resident memory before it, at its peak during it (against the memory before) and after.
//
//   build/bench/bench_monitoring [movements] [rounds]      (default 20000 movements, 5 rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/Medicao.h"
#include "monitoring/ArquivosRecebidos.h"
#include "monitoring/PainelVendedor.h"
#include "monitoring/VisualizaPedido.h"
#include "platform/text/Dates.h"
#include "platform/ui/TestDriver.h"
#include "server/AberturasDesktop.h"
#include "server/ExecutorPlano.h"
#include "server/ServerModule.h"
#include "tests/support/ErpFixture.h"
#include "webstub/WebStub.h"
#include "tests/support/ScratchFolder.h"

using namespace qv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Count of log rows PreparaBase gives seller 1 and of route visits; main also raises the movement
// count to at least this, so each visit's SEQUENCIALZYN (100000 + I) names a movement that exists.
constexpr int kVisitas = 100;
constexpr int kItens = 1000;
// Delay the stub's distance service adds to each request; the route's baseline is (100 - 1) × 50 =
// 4950 ms.
constexpr int kAtrasoMs = 50;
// IDMOV of the large order, above the range the movement block fills for the default count (100001
// to 120000).
constexpr int kPedidoGrande = 900000;

// The step returns its bytes and the moment its timed part began (preparation before it is not
// counted).
Medida Mede(int rodadas, const std::function<std::pair<size_t, Clock::time_point>()>& passo) {
  // Mede runs the step `rodadas` times and keeps each round's milliseconds from the start the step
  // reports to its return; main always passes at least 1, so there is always a time.
  std::vector<double> tempos;
  size_t bytes = 0;
  for (int i = 0; i < rodadas; ++i) {
    const auto [enviados, inicio] = passo();
    // Bytes are those of the last round only; rounds of one step are expected to send the same.
    bytes = enviados;
    tempos.push_back(std::chrono::duration<double, std::milli>(Clock::now() - inicio).count());
  }
  return {Mediana(tempos), bytes};
}

// Overload for steps that time all of their own work: the start is taken just before the step
// runs.
Medida Mede(int rodadas, const std::function<size_t()>& passo) {
  return Mede(rodadas, [&] {
    const auto inicio = Clock::now();
    return std::make_pair(passo(), inicio);
  });
}

constexpr int kPedidosArquivo = 50000;

// Resident memory of the process in MB: now, and at its peak since the last ZeraPico().
struct Memoria {
  // Both in MB, read from the kernel's kB values.
  double atual = 0, pico = 0;
};

Memoria LeMemoria() {
  // Linux only: VmRSS is the current resident set, VmHWM its peak; if the file cannot be read,
  // both stay 0.
  std::ifstream status("/proc/self/status");
  Memoria m;
  for (std::string linha; std::getline(status, linha);) {
    // atof skips the spaces after the tag and stops at " kB", so "VmRSS:   204800 kB" gives 204800
    // / 1024 = 200 MB.
    if (linha.rfind("VmRSS:", 0) == 0) m.atual = std::atof(linha.c_str() + 6) / 1024;
    if (linha.rfind("VmHWM:", 0) == 0) m.pico = std::atof(linha.c_str() + 6) / 1024;
  }
  return m;
}

// Writing 5 to clear_refs resets the process's peak resident set (VmHWM) to its current size, so a
// later VmHWM covers only what came after.
void ZeraPico() { std::ofstream("/proc/self/clear_refs") << "5"; }

// An order file as the app sends it, of `pedidos` orders, filed today for seller 1.
size_t GravaArquivoPedidos(const fs::path& pasta, int pedidos) {
  // The received folder does not exist yet in a fresh scratch folder.
  fs::create_directories(pasta);
  std::ofstream arquivo(pasta / "pedidos-1.json", std::ios::binary);
  arquivo << "[";
  // Orders are separated by ",\n", written before every order but the first, so the array stays
  // valid JSON; each order has one item.
  for (int i = 1; i <= pedidos; ++i) {
    arquivo << (i > 1 ? ",\n" : "") << R"({"idpedido": )" << i
            << R"(, "codven": "1", "codcfo": "C00001", "valorliquido": 10.5, "dataemissao": "05/03/2024 10:00:00", )"
            << R"("itens": [{"codprd": "0001", "quantidade": 1, "precounitario": 10.5}]})";
  }
  arquivo << "]";
  // The stream was opened fresh, so its position after the closing bracket is the file's size in
  // bytes.
  return static_cast<size_t>(arquivo.tellp());
}

// Seller 1 with the day's movements, the first 100 with their log rows along a road, and one
// order of 1,000 items.
void PreparaBase(server::TuSM& sm, const fs::path& fdb, int movimentos, const db::Date& hoje) {
  testsupport::copiaBaseErp(fdb);
  {
    db::Database db(testsupport::parametros(fdb));
    server::criaObjetosDoPrograma(db);
  }
  sm.ApontaBaseLocal(fdb.string());
  sm.Conectar();
  // Every following insert runs on the server module's connection, the one the panel reads
  // through.
  auto& db = sm.Conexao();
  db.execute("INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO) VALUES (1, '1', 'T')");
  // The movement type is registered as 'P', the type the panel's filter in main asks for.
  db.execute("INSERT INTO TMOBILETIPOMOV (CODEMPRESA, CODVEN, CODTMV, TIPOMOV, ORDEM) VALUES (1, '1', '2.1.01', 'P', 1)");
  db.execute("EXECUTE BLOCK (N INTEGER = :N, DIA DATE = :DIA) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO BEGIN "
             "INSERT INTO TMOV (CODEMPRESA, IDMOV, CODVEN1, CODFILIAL, CODTMV, CODCFO, NUMEROMOV, DATAEMISSAO, STATUS, "
             "VALORBRUTO, VALORDESC, VALORLIQUIDO, IDMOVMOBILE) VALUES (1, 100000 + :I, '1', 1, '2.1.01', "
             "IIF(MOD(:I, 2) = 0, 'C00001', 'C00002'), LPAD(:I, 6, '0'), :DIA, 'A', 100 + :I, 1, 99 + :I, :I); "
             "I = I + 1; END END",
             {{"N", movimentos}, {"DIA", hoje}});
  db.execute("EXECUTE BLOCK (N INTEGER = :N, DIA TIMESTAMP = :DIA) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO "
             "BEGIN INSERT INTO TMOBILEPEDIDO (CODEMPRESA, SEQUENCIALMOB, SEQUENCIALZYN, TABELADESTINO, DATAEMISSAO, "
             "DATAFINALIZACAO, LATITUDE, LONGITUDE) VALUES (1, :I, 100000 + :I, 'TMOV', DATEADD(:I * 300 SECOND TO :DIA), "
             "DATEADD(:I * 300 + 120 SECOND TO :DIA), -15.6 - :I / 1000.0, -56.1 - :I / 1000.0); I = I + 1; END END",
             {{"N", kVisitas}, {"DIA", db::Timestamp{hoje, {}}}});
  db.execute("INSERT INTO TMOV (CODEMPRESA, IDMOV, CODVEN1, CODFILIAL, CODTMV, CODCFO, NUMEROMOV, DATAEMISSAO, "
             "VALORLIQUIDO, IDMOVMOBILE) VALUES (1, :ID, '1', 1, '2.1.01', 'C00001', 'GRANDE', :DIA, 1000, 0)",
             {{"ID", kPedidoGrande}, {"DIA", hoje}});
  // Items NSEQ 1 to 1000 alternate between product 0001 (even) and 0002 (odd), each of quantity 1
  // at price 1.
  db.execute("EXECUTE BLOCK (N INTEGER = :N, ID INTEGER = :ID) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO "
             "BEGIN INSERT INTO TMOVITENS (CODEMPRESA, IDMOV, NSEQ, CODPRD, CODUND, QUANTIDADE, PRECOUNITARIO, "
             "VALORTOTALITEM, VALORCONSUMOFLEX) VALUES (1, :ID, :I, IIF(MOD(:I, 2) = 0, '0001', '0002'), 'UN', 1, 1, 1, "
             "0.01); I = I + 1; END END",
             {{"N", kItens}, {"ID", kPedidoGrande}});
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument gives atoi 0, raised to 100, like any count under 100.
  const int movimentos = argc > 1 ? std::max(kVisitas, std::atoi(argv[1])) : 20000;
  const int rodadas = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-monitoring");
  const fs::path& pasta = pastaDaExecucao.Path();
  const auto agora = text::LocalNow().date;
  // agora also names the received folder's date further down.
  const db::Date hoje{agora.y, agora.m, agora.d};

  auto& sm = server::TuSM::Create(pasta.string(), 8080);
  PreparaBase(sm, pasta / "erp.fdb", movimentos, hoje);
  monitoring::RegistraMonitoramento(sm.Aplicacao());
  webstub::WebStub stub;
  stub.start();
  // With both web services pointed at the stub, no request leaves the machine, and every distance
  // answer waits 50 ms.
  stub.servico("distancia").SetAtraso(std::chrono::milliseconds(kAtrasoMs));
  monitoring::ConfigServicosWeb servicos;
  servicos.distanciaUrl = servicos.mapaUrl = stub.baseUrl();
  monitoring::DefineServicosWeb(servicos);

  ui::TestDriver d(sm.Aplicacao());
  d.Start();
  d.Run([](ui::Session& s) { server::Aberturas().painelVendedor(s, {"1", "[1] Bench"}); });
  const auto filtro = monitoring::FiltroMovimentos{"1", 'P', hoje, hoje, ""};

  monitoring::ConsultaMovimentos(sm.Conexao(), filtro);  // both measures start from a warm cache
  // For this baseline, the Medida's bytes hold the fetched row count, printed as rows.
  const Medida fetch = Mede(rodadas, [&] { return monitoring::ConsultaMovimentos(sm.Conexao(), filtro).size(); });
  // Each round lists budgets (none) first, so the pre-sales' listing sends its page again.
  const Medida lista = Mede(rodadas, [&] {
    d.Choose("TfrmPainelVendedor", "cbTipoMov", 0);
    d.PressEnter("TfrmPainelVendedor", "edtPesqMov");
    d.Choose("TfrmPainelVendedor", "cbTipoMov", 3);
    // Only the second Enter is timed; the switch of the movement type and the listing of budgets
    // come before t0.
    const auto t0 = Clock::now();
    // Bytes are the length of the reply's JSON dump.
    const size_t bytes = d.PressEnter("TfrmPainelVendedor", "edtPesqMov").dump().size();
    return std::make_pair(bytes, t0);
  });
  // Rows in the grid after the last round, printed beside the listing.
  const int linhas = d.Get<monitoring::TfrmPainelVendedor>().UniDBGrid1.RowCount();

  d.Click("TfrmPainelVendedor", "UniButton3");
  // Reset after the click, so only the requests of the route's Enter are counted.
  stub.servico("distancia").ZeraPedidos();
  const Medida rota = Mede(1, [&] { return d.PressEnter("TfrmPainelVendedor", "edtPesqCheck").dump().size(); });
  const long pedidosDistancia = stub.servico("distancia").Pedidos();
  // The integer product 4950 becomes the double the route is compared with.
  const double emSequencia = (kVisitas - 1) * kAtrasoMs;

  // Baseline for the order view: the row count of the items' query for the large order, with their
  // product names.
  const Medida itensBase = Mede(rodadas, [&] {
    return sm.Conexao()
        .query("SELECT MI.IDMOV, MI.NSEQ, MI.CODPRD, P.NOMEFANTASIA, MI.PRECOUNITARIO, MI.QUANTIDADE, "
               "MI.VALORTOTALITEM, MI.VALORCONSUMOFLEX FROM TMOVITENS MI LEFT OUTER JOIN TPRODUTO P ON "
               "P.CODEMPRESA = MI.CODEMPRESA AND P.CODPRD = MI.CODPRD WHERE MI.CODEMPRESA = 1 AND MI.IDMOV = :ID "
               "ORDER BY MI.NSEQ",
               {{"ID", kPedidoGrande}})
        .size();
  });
  const Medida visualiza = Mede(rodadas, [&] {
    // A view left open by the previous round is closed first, before the start is taken, so
    // closing is not timed here.
    if (d.OnPage("TfrmVisualizaPedido")) d.Click("TfrmVisualizaPedido", "UniButton1");
    const auto inicio = Clock::now();
    const size_t bytes = d.Run([](ui::Session& s) { monitoring::AbreVisualizaPedido(s, kPedidoGrande); }).dump().size();
    return std::make_pair(bytes, inicio);
  });
  // Timed once, on the view the last round left open.
  const Medida fecha = Mede(1, [&] { return d.Click("TfrmVisualizaPedido", "UniButton1").dump().size(); });

  // The file goes into seller 1's received folder for today, so the panel's list finds it; its
  // size is printed in MB.
  const size_t tamanhoArquivo =
      GravaArquivoPedidos(monitoring::PastaRecebidos(pasta, "1", 0, agora), kPedidosArquivo);
  // These three events bring the panel to the received files before memory is read, so their cost
  // stays outside the measure.
  d.Fire("TfrmPainelVendedor", "lblVendedor", "dblclick");
  d.Click("TfrmPainelVendedor", "UniButton5");
  d.Fire("TfrmPainelVendedor", "UniEdit2", "trigger", {{"button", 0}});
  // Read before the reset, so antes.atual is the memory before the double-click, and the reset
  // puts the peak at that level.
  const Memoria antes = LeMemoria();
  ZeraPico();
  // Index 0 is the first file listed, the only one written.
  const Medida arquivo = Mede(1, [&] { return d.Fire("TfrmPainelVendedor", "listFile", "dblclick", {{"index", 0}}).dump().size(); });
  // durante.pico is the peak since ZeraPico, which covers the double-click.
  const Memoria durante = LeMemoria();
  d.Click("TfrmPainelVendedor", "UniButton6");
  // Read after UniButton6 has been clicked.
  const Memoria depois = LeMemoria();

  std::printf("bench_monitoring: %d movements of one seller on the day, %d rounds (median)\n", movimentos, rodadas);
  std::printf("  baseline: bare fetch of the movement list   %9.2f ms (%zu rows)\n", fetch.ms, fetch.bytes);
  // Ratio of listing to bare fetch, e.g. 30 ms against 12 ms prints 2.5x.
  std::printf("  movement list in the panel (%d rows)     %9.2f ms %9zu bytes of JSON  (%.1fx baseline; goal: at most "
              "3x)\n",
              linhas, lista.ms, lista.bytes, lista.ms / fetch.ms);
  std::printf("  baseline: %d distance requests of %d ms in sequence  %9.2f ms\n", kVisitas - 1, kAtrasoMs,
              emSequencia);
  // Under 1 means the distance requests overlapped, e.g. 1000 ms / 4950 ms prints 0.20x.
  std::printf("  route of %d visits (%ld requests)          %9.2f ms %9zu bytes of JSON  (%.2fx baseline)\n", kVisitas,
              pedidosDistancia, rota.ms, rota.bytes, rota.ms / emSequencia);
  std::printf("  baseline: bare fetch of %d items           %9.2f ms\n", kItens, itensBase.ms);
  std::printf("  order view of %d items                     %9.2f ms %9zu bytes of JSON  (%.1fx baseline)\n", kItens,
              visualiza.ms, visualiza.bytes, visualiza.ms / itensBase.ms);
  std::printf("  closing it                                  %9.2f ms %9zu bytes of JSON\n", fecha.ms, fecha.bytes);
  std::printf("  received file of %d orders (%.1f MB) opened  %9.2f ms %9zu bytes of JSON\n", kPedidosArquivo,
              tamanhoArquivo / 1048576.0, arquivo.ms, arquivo.bytes);
  // Peak over memory before, e.g. 300 MB against 200 MB prints 1.50x.
  std::printf("    resident memory: %.0f MB before, peak %.0f MB during (%.2fx before), %.0f MB after\n", antes.atual,
              durante.pico, durante.pico / antes.atual, depois.atual);

  // The stub stops, the panel openings are reset and the server module is destroyed, in that
  // order.
  stub.stop();
  server::Aberturas() = {};
  server::TuSM::Destroy();
  return 0;
}
