// Memory held by one user's signed-in sessions: N sign-ins of the same user through the login,
// each leaving the desktop open and its browser gone (the session stays until it idles out). The
// resident memory grows by what the kept sessions hold; first with the cap of signed-in sessions
// per user, then without it (the baseline, in the same run).
//
//   build/bench/bench_sessoes [sign-ins] [cap]      (defaults 1000 and the setting's default, 10)
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/BaseBench.h"
#include "cloudstub/CloudStub.h"
#include "platform/ui/TestDriver.h"
#include "server/ConfigNuvem.h"
#include "server/ServerModule.h"
#include "tests/support/RawClients.h"

using namespace qv;
namespace fs = std::filesystem;

namespace {

double Megabytes(long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Signs `user` in `n` times, each from a browser of its own that then goes away; returns the
// growth of the resident memory and the sessions kept.
std::pair<long, std::size_t> EntraVezes(ui::Application& app, int n) {
  ::malloc_trim(0);
  const long antes = testsupport::ResidentBytes();
  for (int i = 0; i < n; ++i) {
    ui::TestDriver d(app, {"198.51.100." + std::to_string(i % 250), "Mozilla/5.0 (X11)", "/", "servidor:8080"});
    d.Start();
    d.Type("TfrmLogin", "edtLogin", "VENDAS");
    d.Type("TfrmLogin", "edtSenha", "senha");
    d.Click("TfrmLogin", "btnAcessar");
    if (!d.OnPage("TPrincDesktop")) {
      std::fprintf(stderr, "sign-in %d did not reach the desktop\n", i);
      std::exit(1);
    }
  }
  ::malloc_trim(0);
  return {testsupport::ResidentBytes() - antes, app.SessionCount()};
}

}  // namespace

int main(int argc, char** argv) {
  const int entradas = argc > 1 ? std::atoi(argv[1]) : 1000;
  const fs::path pasta = fs::temp_directory_path() / "qv-bench-sessoes";
  fs::remove_all(pasta);
  fs::create_directories(pasta);
  auto& sm = server::TuSM::Create(pasta.string(), 8080);
  BaseComObjetos(sm, pasta / "erp.fdb");
  cloudstub::CloudStub stub;
  stub.start();
  server::DefineConfiguracaoNuvem(stub.configWithServiceAccount("sincronizacao@bench.local", "bench"));
  auto& app = sm.Aplicacao();
  if (argc > 2) app.Config().maxSessionsPerUser = static_cast<std::size_t>(std::atoi(argv[2]));
  const std::size_t limite = app.Config().maxSessionsPerUser;

  // One sign-in first, so that what every session shares (caches, the connection) is in place.
  EntraVezes(app, 1);
  const auto [comLimite, mantidasComLimite] = EntraVezes(app, entradas);
  app.Config().maxSessionsPerUser = static_cast<std::size_t>(entradas) * 2;
  const auto [semLimite, mantidasSemLimite] = EntraVezes(app, entradas);

  std::printf("bench_sessoes: %d sign-ins of one user, each leaving the desktop open\n", entradas);
  std::printf("  at most %zu sessions per user: %6zu sessions kept, resident memory %+8.1f MB\n", limite,
              mantidasComLimite, Megabytes(comLimite));
  std::printf("  without the cap (baseline):   %6zu sessions kept, resident memory %+8.1f MB (%.0f KB a session)\n",
              mantidasSemLimite, Megabytes(semLimite),
              static_cast<double>(semLimite) / 1024.0 / std::max<std::size_t>(1, mantidasSemLimite - mantidasComLimite));
  std::printf("  ratio with/without the cap: %.3f\n", static_cast<double>(comLimite) / std::max(1L, semLimite));

  server::DefineConfiguracaoNuvem(std::nullopt);
  stub.stop();
  server::TuSM::Destroy();
  fs::remove_all(pasta);
  return 0;
}
