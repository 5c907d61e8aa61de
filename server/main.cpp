// The server executable: decides whether to serve or hand over to a running copy,
// opens the browser, creates the server module and serves until it is stopped.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "monitoring/PainelVendedor.h"
#include "platform/os/BuildVersion.h"
#include "platform/os/InstanceLock.h"
#include "platform/os/OpenUrl.h"
#include "platform/os/Paths.h"
#include "platform/os/Startup.h"
#include "platform/os/StopSignals.h"
#include "platform/ui/HttpServer.h"
#include "sellers/Vendedores.h"
#include "server/Aplicacao.h"
#include "server/ServerModule.h"
#include "sync/Sincronizacao.h"
#include "sync/SincronizacaoRec.h"

namespace {

void say(std::FILE* to, const std::string& line) {
  std::fprintf(to, "[%s] %s\n", std::string(qv::os::kConsoleTitle).c_str(), line.c_str());
  std::fflush(to);
}

void say(const std::string& line) { say(stdout, line); }

}  // namespace

int main() {
  const auto exeDir = qv::os::ExecutableDir();
  // The lock lives until main returns, so a copy started meanwhile sees this one as running.
  auto lock = qv::os::InstanceLock::tryAcquire(exeDir, qv::os::kConsoleTitle);
  const auto ini = qv::os::ReadMultiInstanceSettings(exeDir);
  const auto decision = qv::os::DecideStartup(lock.otherCopyRuns(), ini.ativo, ini.porta);

  qv::os::OpenUrlHooks hooks;
  hooks.printUrl = [](const std::string& url) { say("Abra no navegador: " + url); };
  hooks.showError = [](const std::string& message) { say(message); };
  // The browser is opened before the decision is acted on: both the handing-over copy and the
  // serving one open it.
  qv::os::AbrirURL(decision.url, hooks);
  if (decision.handOver) {
    say("Outra cópia já está em execução; o navegador foi aberto nela.");
    return 0;
  }

  // Blocked before any other thread starts; one thread waits for them and stops the server.
  qv::os::BlockStopSignals();
  qv::ui::HttpServer http(qv::server::LimitesConexao());
  // Detached. On a stop signal, http.stop() makes the blocking listen below return, and main then
  // prints its last line and returns.
  std::thread([&http] {
    qv::os::WaitForStopSignal();
    http.stop();
  }).detach();
  auto& sm = qv::server::TuSM::Create(exeDir.string(), decision.port);
  // Routes are mounted before the modules below register with the application, and all of this
  // happens before listen.
  sm.MontaServidorHttp(http);
  qv::sync::RegistraSincronizacao(sm.Aplicacao());
  qv::sync::RegistraSincronizacaoRec(sm.Aplicacao());
  qv::sellers::RegistraVendedores(sm.Aplicacao());
  qv::monitoring::RegistraMonitoramento(sm.Aplicacao());

  // Only a non-empty warning is printed, and it goes to stderr.
  if (const auto aviso = qv::server::AvisoPastaWeb(sm.Aplicacao().Config()); !aviso.empty()) say(stderr, aviso);
  say("Quorvo " + qv::os::BuildVersion() + " em http://localhost:" + std::to_string(sm.Porta()));
  // Blocks while serving. It returns false at once when the port cannot be bound.
  if (!http.listen("0.0.0.0", sm.Porta())) {
    say("Não foi possível escutar na porta " + std::to_string(sm.Porta()) + ".");
    return 1;
  }
  say("Servidor encerrado.");
  return 0;
}
