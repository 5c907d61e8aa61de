// Memory held by one user's signed-in sessions: N sign-ins of the same user through the login,
// each leaving the desktop open and its browser gone (the session stays until it idles out). The
// resident memory grows by what the kept sessions hold; first with the cap of signed-in sessions
// per user, then without it (the baseline, in the same run).
//
// Then the login pages: the pool full of pages from 10 addresses (100 each, every one just used),
// and visitors from other addresses, who must still get the login page (with the time a new
// session takes in the full pool beside one with room); and login pages each sent a 1 MB name, with
// the login's edit lengths and without them (the baseline, in the same run).
//
//   build/bench/bench_sessoes [sign-ins] [cap] [pages with a 1 MB name]   (defaults 1000, 10, 200)
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/BaseBench.h"
#include "cloudstub/CloudStub.h"
#include "platform/ui/TestDriver.h"
#include "server/ConfigNuvem.h"
#include "server/Login.h"
#include "server/ServerModule.h"
#include "tests/support/RawClients.h"
#include "tests/support/ScratchFolder.h"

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

ui::ClientInfo Navegador(const std::string& endereco) {
  return {endereco, "Mozilla/5.0 (X11)", "/", "servidor:8080"};
}

// A new session from `endereco` that reached the login page, or null when it got the busy page.
std::shared_ptr<ui::Session> AbreLogin(ui::Application& app, const std::string& endereco, double& micros) {
  const auto t0 = std::chrono::steady_clock::now();
  auto s = app.NewSession(Navegador(endereco));
  micros += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
  if (!s) return nullptr;
  s->Handle({{"event", "$start"}});
  return s->Find<server::TfrmLogin>() ? s : nullptr;
}

// The pool full of login pages from 10 addresses, every one just used, then `visitantes` visitors
// from as many other addresses: how many got the login page.
void PaginasDeDezEnderecos(ui::Application& app, int visitantes) {
  const std::size_t porEndereco = app.Config().maxAnonymousSessionsPerAddress;
  const std::size_t paginas = std::min<std::size_t>(app.Config().maxAnonymousSessions, 10 * porEndereco);
  double microsComVaga = 0, microsCheio = 0;
  std::vector<std::string> abertas;
  for (std::size_t i = 0; i < paginas; ++i)
    if (auto s = AbreLogin(app, "198.51.100." + std::to_string(1 + i % 10), microsComVaga)) abertas.push_back(s->Id());
  const std::size_t cheio = abertas.size();
  int atendidos = 0;
  for (int v = 0; v < visitantes; ++v)
    if (auto s = AbreLogin(app, "203.0.113." + std::to_string(1 + v % 250), microsCheio)) {
      abertas.push_back(s->Id());
      ++atendidos;
    }
  std::printf("bench_sessoes: %zu login pages held from 10 addresses (%zu each), each just used\n", cheio,
              porEndereco);
  std::printf("  visitors from other addresses given the login page: %d of %d (goal: all)\n", atendidos, visitantes);
  std::printf("  a new session: %.1f us with room, %.1f us in the full pool (ratio %.2f)\n",
              microsComVaga / std::max<std::size_t>(1, paginas), microsCheio / std::max(1, visitantes),
              (microsCheio / std::max(1, visitantes)) / std::max(1e-9, microsComVaga / std::max<std::size_t>(1, paginas)));
  for (const auto& id : abertas) app.RemoveSession(id);
}

// The pool's own work, apart from what the program's sessions cost to make and to end: plain
// sessions filling the pool from 10 addresses (each just used), then visitors from other addresses.
void EscolhaNoPoolCheio(std::size_t cheio, int visitantes) {
  ui::Settings config;
  config.maxAnonymousSessions = cheio;
  ui::Application app(config);
  double microsComVaga = 0, microsCheio = 0;
  int atendidos = 0;
  const auto abre = [&](const std::string& endereco, double& micros) {
    const auto t0 = std::chrono::steady_clock::now();
    auto s = app.NewSession(Navegador(endereco));
    micros += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    if (s) s->Handle(nlohmann::json::object());  // just used
    return s != nullptr;
  };
  for (std::size_t i = 0; i < cheio; ++i) abre("198.51.100." + std::to_string(1 + i % 10), microsComVaga);
  for (int v = 0; v < visitantes; ++v) atendidos += abre("203.0.113." + std::to_string(1 + v % 250), microsCheio);
  const double comVaga = microsComVaga / std::max<std::size_t>(1, cheio), noCheio = microsCheio / std::max(1, visitantes);
  std::printf("  the pool alone (plain sessions): %d of %d visitors in; a new session %.1f us with room, %.1f us in "
              "the full pool of %zu (ratio %.2f)\n",
              atendidos, visitantes, comVaga, noCheio, cheio, noCheio / std::max(1e-9, comVaga));
}

// `n` login pages from 10 addresses, each sent a 1 MB name (with the login's length, or with the
// length taken off); the growth of the resident memory while they are held.
long PaginasComNomeGrande(ui::Application& app, int n, bool comTamanho) {
  const std::string mega(1024 * 1024, 'x');
  std::vector<std::shared_ptr<ui::Session>> paginas;
  ::malloc_trim(0);
  const long antes = testsupport::ResidentBytes();
  double micros = 0;
  for (int i = 0; i < n; ++i) {
    auto s = AbreLogin(app, "192.0.2." + std::to_string(1 + i % 10), micros);
    if (!s) continue;
    if (!comTamanho) s->Execute([](ui::Session& s) { s.Get<server::TfrmLogin>().edtLogin.SetMaxLength(0); });
    s->Handle({{"event", "$values"}, {"values", {{"TfrmLogin", {{"edtLogin", mega}}}}}});
    paginas.push_back(std::move(s));
  }
  ::malloc_trim(0);
  const long cresceu = testsupport::ResidentBytes() - antes;
  for (auto& s : paginas) app.RemoveSession(s->Id());
  return cresceu;
}

}  // namespace

int main(int argc, char** argv) {
  const int entradas = argc > 1 ? std::atoi(argv[1]) : 1000;
  const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-sessoes");
  const fs::path& pasta = pastaDaExecucao.Path();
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
  std::printf("  ratio with/without the cap: %.3f (goal: the memory of the capped sessions only)\n",
              static_cast<double>(comLimite) / std::max(1L, semLimite));


  PaginasDeDezEnderecos(app, 100);
  EscolhaNoPoolCheio(app.Config().maxAnonymousSessions, 1000);
  const int grandes = argc > 3 ? std::atoi(argv[3]) : 200;
  PaginasComNomeGrande(app, 10, true);  // what every login page shares is in place first
  const long comTamanho = PaginasComNomeGrande(app, grandes, true);
  const long semTamanho = PaginasComNomeGrande(app, grandes, false);
  std::printf("bench_sessoes: %d login pages from 10 addresses, each sent a 1 MB name\n", grandes);
  std::printf("  with the login's edit lengths: resident memory %+8.1f MB (%.1f KB a page)\n", Megabytes(comTamanho),
              static_cast<double>(comTamanho) / 1024.0 / std::max(1, grandes));
  std::printf("  without them (baseline):       resident memory %+8.1f MB (%.1f KB a page)\n", Megabytes(semTamanho),
              static_cast<double>(semTamanho) / 1024.0 / std::max(1, grandes));
  std::printf("  ratio with/without the lengths: %.3f (goal: a few KB a page)\n",
              static_cast<double>(comTamanho) / std::max(1L, semTamanho));

  server::DefineConfiguracaoNuvem(std::nullopt);
  stub.stop();
  server::TuSM::Destroy();
  return 0;
}
