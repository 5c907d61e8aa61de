// The server executable: decides whether to serve or hand over to a running copy,
// opens the browser, creates the server module and serves until it is stopped.
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "monitoring/PainelVendedor.h"
#include "platform/os/BuildVersion.h"
#include "platform/os/InstanceLock.h"
#include "platform/os/OpenUrl.h"
#include "platform/os/Paths.h"
#include "platform/os/Startup.h"
#include "platform/ui/HttpServer.h"
#include "sellers/Vendedores.h"
#include "server/Aplicacao.h"
#include "server/ServerModule.h"
#include "sync/Sincronizacao.h"
#include "sync/SincronizacaoRec.h"

namespace {

// SIGINT and SIGTERM are taken by one thread that stops the server, so the handler
// work does not run inside a signal handler. They are blocked before any other thread
// starts (threads inherit the mask), so none of them receives them instead.
sigset_t blockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

std::thread stopOnSignals(const sigset_t& set, httplib::Server& http) {
  return std::thread([set, &http] {
    int sig = 0;
    sigwait(&set, &sig);
    http.stop();
  });
}

void say(const std::string& line) {
  std::printf("[%s] %s\n", std::string(qv::os::kConsoleTitle).c_str(), line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  const auto exeDir = qv::os::ExecutableDir();
  auto lock = qv::os::InstanceLock::tryAcquire(exeDir, qv::os::kConsoleTitle);
  const auto ini = qv::os::ReadMultiInstanceSettings(exeDir);
  const auto decision = qv::os::DecideStartup(lock.otherCopyRuns(), ini.ativo, ini.porta);

  qv::os::OpenUrlHooks hooks;
  hooks.printUrl = [](const std::string& url) { say("Abra no navegador: " + url); };
  hooks.showError = [](const std::string& message) { say(message); };
  qv::os::AbrirURL(decision.url, hooks);
  if (decision.handOver) {
    say("Outra cópia já está em execução; o navegador foi aberto nela.");
    return 0;
  }

  const sigset_t stopSignals = blockStopSignals();
  qv::ui::HttpServer http(qv::server::LimitesConexao());
  std::thread signals = stopOnSignals(stopSignals, http);
  signals.detach();
  auto& sm = qv::server::TuSM::Create(exeDir.string(), decision.port);
  sm.MontaServidorHttp(http);
  qv::sync::RegistraSincronizacao(sm.Aplicacao());
  qv::sync::RegistraSincronizacaoRec(sm.Aplicacao());
  qv::sellers::RegistraVendedores(sm.Aplicacao());
  qv::monitoring::RegistraMonitoramento(sm.Aplicacao());

  say("Quorvo " + qv::os::BuildVersion() + " em http://localhost:" + std::to_string(sm.Porta()));
  if (!http.listen("0.0.0.0", sm.Porta())) {
    say("Não foi possível escutar na porta " + std::to_string(sm.Porta()) + ".");
    return 1;
  }
  say("Servidor encerrado.");
  return 0;
}
