// The desktop with 50 app sellers and a day of 2,000 orders on the map: how long the show and
// the day search take, and how many bytes of JSON their responses send to the browser. The
// baseline is the bare fetch of the same orders through the database layer, in the same run.
//
//   build/bench/bench_desktop [orders] [rounds]      (default 2000 orders, 10 rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cloudstub/CloudStub.h"
#include "platform/text/Dates.h"
#include "bench/BaseBench.h"
#include "bench/Medicao.h"
#include "platform/ui/TestDriver.h"
#include "server/Catalogo.h"
#include "server/ConfigNuvem.h"
#include "server/ExecutorPlano.h"
#include "server/MainModule.h"
#include "server/PrincipalDesktop.h"
#include "server/ServerModule.h"
#include "tests/support/ErpFixture.h"
#include "tests/support/ScratchFolder.h"

using namespace qv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kVendedores = 50;

// The ERP fixture with the program's objects, 50 app sellers and the day's orders of the first.
void PreparaBase(server::TuSM& sm, const fs::path& fdb, int pedidos, const text::CivilDate& hoje) {
  auto& db = BaseComObjetos(sm, fdb);
  // LPAD makes the codes V001 to V050, so 'V001', which every order below uses, is the first
  // seller.
  db.execute("EXECUTE BLOCK (N INTEGER = :N) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO BEGIN "
             "INSERT INTO TVENDEDOR (CODEMPRESA, CODVEN, NOME) VALUES (1, 'V' || LPAD(:I, 3, '0'), "
             "'VENDEDOR NÚMERO ' || :I || ' DA EQUIPE'); "
             "INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, USER_UID, EMAIL) VALUES (1, 'V' || LPAD(:I, 3, '0'), "
             "'T', 'uid-' || :I, 'v' || :I || '@exemplo.com.br'); I = I + 1; END END",
             {{"N", kVendedores}});
  db.execute("EXECUTE BLOCK (N INTEGER = :N, DIA DATE = :DIA) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO BEGIN "
             "INSERT INTO TMOV (CODEMPRESA, IDMOV, CODVEN1, NUMEROMOV, DATAEMISSAO, TIPO, VALORBRUTO, VALORFRETE, "
             "VALORDESP, VALORDESC, VALORLIQUIDO, IDMOVMOBILE, LATITUDE, LONGITUDE) VALUES (1, 100000 + :I, 'V001', "
             "LPAD(:I, 6, '0'), :DIA, '1', 100 + :I, 5, 1, 2, 104 + :I, :I, -15.6 - :I / 10000.0, -56.1 - :I / 10000.0); "
             "I = I + 1; END END",
             {{"N", pedidos}, {"DIA", db::Date{hoje.y, hoje.m, hoje.d}}});
}

}  // namespace

int main(int argc, char** argv) {
  const int pedidos = argc > 1 ? std::atoi(argv[1]) : 2000;
  // Rounds are clamped to at least 1, so Mediana has an element and sessoes.back() below exists;
  // the order count is not clamped.
  const int rodadas = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-desktop");
  const fs::path& pasta = pastaDaExecucao.Path();
  // The date is taken once, so the inserted orders and the baseline filter use the same day.
  const auto hoje = text::LocalNow().date;

  auto& sm = server::TuSM::Create(pasta.string(), 8080);
  PreparaBase(sm, pasta / "erp.fdb", pedidos, hoje);

  cloudstub::CloudStub stub;
  stub.start();
  // The cloud stub is running and configured before any session is shown.
  server::DefineConfiguracaoNuvem(stub.configWithServiceAccount("sincronizacao@bench.local", "bench"));

  // Baseline: the day's orders fetched bare.
  const Medida base = Mede(rodadas, [&](int) {
    // The baseline's size is the row count, printed as rows rather than bytes.
    return sm.Conexao()
        .query("SELECT M.LATITUDE, M.LONGITUDE, M.IDMOV, M.VALORLIQUIDO, M.NUMEROMOV FROM TMOV M "
               "WHERE M.DATAEMISSAO = :DIA AND M.CODEMPRESA = 1 AND M.CODVEN1 = 'V001'",
               {{"DIA", db::Date{hoje.y, hoje.m, hoje.d}}})
        .size();
  });

  // Each show round builds a fresh driver and keeps it here, so every session stays alive until
  // the end; the last one is reused for the search.
  std::vector<std::unique_ptr<ui::TestDriver>> sessoes;
  const Medida show = Mede(rodadas, [&](int) {
    auto d = std::make_unique<ui::TestDriver>(sm.Aplicacao());
    // What a round measures is the size of the dumped JSON that Run returns, which stands for the
    // bytes sent to the browser.
    const size_t bytes = d->Run([](ui::Session& s) {
                            s.As<server::TUniMainModule>().IDUsuarioLogado = 1;
                            s.Get<server::TPrincDesktop>().Show();
                          }).dump().size();
    sessoes.push_back(std::move(d));
    return bytes;
  });

  auto& d = *sessoes.back();
  // The seller combo is set to index 0 once, before every search round.
  d.Choose("TPrincDesktop", "cbVendMapa", 0);
  const Medida pesquisa = Mede(rodadas, [&](int) { return d.Click("TPrincDesktop", "btnPesqPedidos").dump().size(); });
  // The count of entries is read after the last search round.
  const int entradas = d.Get<server::TPrincDesktop>().listFollowUp.Count();

  // The importers add their entries one by one, each in its own call.
  const Medida importacao = Mede(std::max(1, rodadas / 5), [&](int) {
    return d.Run([&](ui::Session& s) {
              auto& desk = s.Get<server::TPrincDesktop>();
              desk.pLimpaEntradasMapa();
              for (int i = 1; i <= pedidos; ++i)
                desk.pAdicionaEntradaMapa(server::EntradaPedidoImportado(std::to_string(i), std::to_string(i),
                                                                         db::Currency::fromUnits(i), -15.6, -56.1));
            }).dump().size();
  });

  std::printf("bench_desktop: %d sellers, %d orders of one seller on the day, %d rounds (median)\n", kVendedores,
              pedidos, rodadas);
  std::printf("  baseline: bare fetch of the day's orders   %8.2f ms (%zu rows)\n", base.ms, base.bytes);
  std::printf("  desktop show (cards, combo, sign-in)        %8.2f ms  %8zu bytes of JSON\n", show.ms, show.bytes);
  // For example, a 4 ms baseline against an 18 ms search prints 4.5x.
  std::printf("  day search (%d entries, totals)           %8.2f ms  %8zu bytes of JSON  (%.1fx baseline; goal: at most "
              "5x)\n",
              entradas, pesquisa.ms, pesquisa.bytes, pesquisa.ms / base.ms);
  std::printf("  %d entries added one by one (importers)   %8.2f ms  %8zu bytes of JSON  (%.1fx baseline; goal: at "
              "most 5x)\n",
              pedidos, importacao.ms, importacao.bytes, importacao.ms / base.ms);

  // The drivers, built on sm.Aplicacao(), are released first; then the cloud configuration is
  // cleared, the stub stops, and TuSM is destroyed last.
  sessoes.clear();
  server::DefineConfiguracaoNuvem(std::nullopt);
  stub.stop();
  server::TuSM::Destroy();
  return 0;
}
