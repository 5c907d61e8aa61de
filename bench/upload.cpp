// The upload stage of the outbound load: the files of 200 sellers (payment terms, order statuses
// and parameters, three per seller) sent by the outbound form to the in-process cloud stand-in,
// driven as a browser would (the stage's timer ticked at its interval). The baseline is the same
// files uploaded back to back with platform/cloud in the same run.
//
//   build/bench/bench_upload [sellers] [rounds]      (default 200 sellers, 3 rounds, best kept)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cloud/Storage.h"
#include "cloudstub/CloudStub.h"
#include "platform/ui/TestDriver.h"
#include "server/ConfigNuvem.h"
#include "server/ExecutorPlano.h"
#include "server/MainModule.h"
#include "server/PrincipalDesktop.h"
#include "server/ServerModule.h"
#include "sync/Sincronizacao.h"
#include "tests/support/ErpFixture.h"
#include "tests/support/ScratchFolder.h"

using namespace qv;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kEmail = "sincronizacao@bench.local";
constexpr const char* kSenha = "bench";
// First segment of every object name built here, as in 12345678000190/uid-7/param.json.
constexpr const char* kCnpj = "12345678000190";

// Seconds since desde, read from the steady clock so that changes to the wall clock do not affect
// the timings.
double Segundos(Clock::time_point desde) { return std::chrono::duration<double>(Clock::now() - desde).count(); }

// Seller code in the form PreparaBase inserts: V followed by the number padded to three digits, so
// 7 gives V007 and 123 gives V123.
std::string Codigo(int i) {
  char c[8];
  std::snprintf(c, sizeof c, "V%03d", i);
  return c;
}

// The inner scope closes its own Database before the server module connects to the same file. Then
// one block inserts vendedores sellers, each with an active app row whose USER_UID uid-N names
// that seller's folder in the object paths.
void PreparaBase(server::TuSM& sm, const fs::path& fdb, int vendedores) {
  testsupport::copiaBaseErp(fdb);
  {
    db::Database db(testsupport::parametros(fdb));
    server::criaObjetosDoPrograma(db);
  }
  sm.ApontaBaseLocal(fdb.string());
  sm.Conectar();
  // For N = 3 this inserts V001/uid-1 through V003/uid-3, matching Codigo and the uid-N paths used
  // by EnviaDiretamente and main.
  sm.Conexao().execute(
      "EXECUTE BLOCK (N INTEGER = :N) AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= N) DO BEGIN "
      "INSERT INTO TVENDEDOR (CODEMPRESA, CODVEN, NOME) VALUES (1, 'V' || LPAD(:I, 3, '0'), 'VENDEDOR ' || :I); "
      "INSERT INTO TMOBILE (CODEMPRESA, CODVEN, ATIVO, USER_UID, EMAIL) VALUES (1, 'V' || LPAD(:I, 3, '0'), "
      "'T', 'uid-' || :I, 'v' || :I || '@exemplo.com.br'); I = I + 1; END END",
      {{"N", vendedores}});
}

// Both fields are seconds from the first timed tick. main starts them at 1e9 so that the first
// round's values replace them through std::min.
struct Tempos {
  double enviados;   // until the stand-in held the queue's last file (they go in order)
  double mostrados;  // until the form had shown every file's result
};

// One run of the sellers' load, timed from the upload stage's first tick. The browser's ticks
// come at the timer's interval; the stand-in is watched in between for `ultimo` (none: the
// files are not expected to arrive).
Tempos RodaCarga(server::TuSM& sm, cloudstub::CloudStub& stub, const std::string& ultimo) {
  // A fresh session per run, so no form or queue is left over from an earlier round.
  ui::TestDriver d(sm.Aplicacao());
  d.Run([](ui::Session& s) {
    s.As<server::TUniMainModule>().IDUsuarioLogado = 1;
    s.Get<server::TPrincDesktop>().Show();
  });
  d.Ajax("TPrincDesktop", "UniHTMLFrame1", "vendedorcomp");
  auto* form = d.GetSession().Find<sync::TfrmSinc>();
  if (!form) throw std::runtime_error("o formulário de envio não abriu");
  // The three earlier stages are ticked while their timers are enabled, until the upload timer
  // turns on. Only then does timing start, so preparing the files is not counted.
  const std::vector<std::string> estagios = {"TimerCondPgto", "TimerStatusMov", "TimerParam"};
  while (!form->TimerUpload.Enabled()) {
    for (const auto& t : estagios)
      if (form->FindControl(t)->Enabled()) d.Tick("TfrmSinc", t);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // True while any row of the upload queue has no status yet.
  const auto pendentes = [&] {
    const auto& fila = form->tbUpload();
    return std::any_of(fila.begin(), fila.end(), [](const sync::LinhaUpload& l) { return !l.Status; });
  };
  // Ticks are paced by the form's own timer interval, as a browser would tick it.
  const auto intervalo = std::chrono::milliseconds(form->TimerUpload.Interval());
  const auto t0 = Clock::now();
  Tempos t{0, 0};
  // Ticks are scheduled at t0, t0 + interval, and so on, not an interval after the previous tick.
  // A late tick therefore makes the next ones fire back to back until the schedule catches up.
  auto proximoTique = t0;
  while (t.enviados == 0 || t.mostrados == 0) {
    // Polled about every millisecond between ticks, so enviados is not rounded to the tick
    // interval. The last object stands for the whole queue because the files go in order.
    if (t.enviados == 0 && !ultimo.empty() && stub.hasObject(ultimo)) t.enviados = Segundos(t0);
    if (t.mostrados == 0 && Clock::now() >= proximoTique) {
      d.Tick("TfrmSinc", "TimerUpload");
      proximoTique += intervalo;
      if (!pendentes()) t.mostrados = Segundos(t0);
    }
    // With no expected object, enviados copies mostrados, so the loop ends once every row has a
    // result.
    if (ultimo.empty()) t.enviados = t.mostrados;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  while (d.GetSession().Find<sync::TfrmSinc>()) d.Tick("TfrmSinc", "TimerUpload");  // closing
  return t;
}

// The same files, object by object, back to back.
double EnviaDiretamente(const cloud::CloudConfig& nuvem, const fs::path& upload, int vendedores) {
  // Sign-in happens before t0, so only the uploads are timed.
  auto conta = std::make_shared<cloud::Authentication>(nuvem);
  if (!conta->signIn(kEmail, kSenha)) throw std::runtime_error("sem acesso ao serviço");
  const cloud::StorageClient armazenamento(nuvem, conta);
  const auto t0 = Clock::now();
  const auto envia = [&](const std::string& objeto, const std::string& arquivo) {
    if (!armazenamento.upload(objeto, upload / arquivo, "application/json"))
      throw std::runtime_error("envio recusado: " + objeto);
  };
  // The same order as the queue: every payment-terms object, then every status, then every
  // parameter file. condpgto.json is one shared file; the other two are per seller, e.g.
  // statusmovV007.json goes to 12345678000190/uid-7/statusmov.json.
  for (int i = 1; i <= vendedores; ++i)
    envia(std::string(kCnpj) + "/uid-" + std::to_string(i) + "/condpgto.json", "condpgto.json");
  for (int i = 1; i <= vendedores; ++i)
    envia(std::string(kCnpj) + "/uid-" + std::to_string(i) + "/statusmov.json", "statusmov" + Codigo(i) + ".json");
  for (int i = 1; i <= vendedores; ++i)
    envia(std::string(kCnpj) + "/uid-" + std::to_string(i) + "/param.json", "param" + Codigo(i) + ".json");
  return Segundos(t0);
}

// A loopback port that refuses every connection: bound, never listening. Kept while it lives.
class PortaRecusada {
 public:
  // Binding to port 0 on loopback lets the kernel choose a free port, which getsockname reads
  // back. Since listen is never called, connections to it are refused.
  PortaRecusada() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      throw std::runtime_error("sem porta local");
    porta_ = ntohs(a.sin_port);
  }
  // Closing the socket frees the port, so the object must outlive every use of porta().
  ~PortaRecusada() { ::close(fd_); }
  int porta() const { return porta_; }

 private:
  int fd_;
  int porta_ = 0;
};

// The storage down: the sellers' load until every file was shown not sent, and one file's tries
// (the baseline) with the same settings.
void MedeNuvemInacessivel(server::TuSM& sm, cloudstub::CloudStub& stub, cloud::CloudConfig nuvem, int vendedores) {
  PortaRecusada recusa;
  nuvem.storageUrl = "http://127.0.0.1:" + std::to_string(recusa.porta());
  server::DefineConfiguracaoNuvem(nuvem);
  auto conta = std::make_shared<cloud::Authentication>(nuvem);
  if (!conta->signIn(kEmail, kSenha)) throw std::runtime_error("sem acesso ao serviço");
  const cloud::StorageClient armazenamento(nuvem, conta);
  const auto t0 = Clock::now();
  // Baseline: one file through the same try settings the form uses. The wait function sleeps the
  // requested time and returns true, so the whole schedule of tries is measured.
  const auto umArquivo = sync::EnviaComTentativas(
      armazenamento, {std::string(kCnpj) + "/uid-1/condpgto.json", sm.PastaDados() + "/upload/condpgto.json",
                      "application/json", {}},
      sync::TentativasEnvioNuvem(), [](std::chrono::milliseconds tempo) {
        std::this_thread::sleep_for(tempo);
        return true;
      });
  const double base = Segundos(t0);
  // A success would mean the port took the upload, which would make the comparison meaningless.
  if (umArquivo.ok()) throw std::runtime_error("a porta recusada aceitou o envio");
  const Tempos t = RodaCarga(sm, stub, {});
  std::printf("  storage refusing connections (%d tries per file):\n", sync::TentativasEnvioNuvem().tentativas);
  std::printf("    baseline: one file's tries                              %8.3f s\n", base);
  // The last figure is the baseline times 3 × vendedores: for example, 2 s per file and 200
  // sellers give 1200 s if every file's tries ran one after another.
  std::printf("    outbound form: every file shown not sent                %8.3f s  (%.2fx one file; goal < 60 s, "
              "%d files tried in full would take %.0f s)\n",
              t.mostrados, t.mostrados / base, 3 * vendedores, base * 3 * vendedores);
}

}  // namespace

int main(int argc, char** argv) {
  const int vendedores = argc > 1 ? std::atoi(argv[1]) : 200;
  // Rounds are at least 1, so the best-of results below always come from at least one run.
  const int rodadas = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-upload");
  const fs::path& pasta = pastaDaExecucao.Path();

  auto& sm = server::TuSM::Create(pasta.string(), 8080);
  PreparaBase(sm, pasta / "erp.fdb", vendedores);
  sync::RegistraSincronizacao(sm.Aplicacao());
  cloudstub::CloudStub stub;
  stub.start();
  const auto nuvem = stub.configWithServiceAccount(kEmail, kSenha);
  server::DefineConfiguracaoNuvem(nuvem);

  auto conta = std::make_shared<cloud::Authentication>(nuvem);
  if (!conta->signIn(kEmail, kSenha)) throw std::runtime_error("sem acesso ao serviço");
  const cloud::StorageClient armazenamento(nuvem, conta);
  // The queue's last object is the last seller's parameters, since the queue goes through all
  // payment terms, then statuses, then parameters.
  const std::string ultimo = std::string(kCnpj) + "/uid-" + std::to_string(vendedores) + "/param.json";
  // Sentinels so that the first round's times replace them through std::min.
  Tempos formulario{1e9, 1e9};
  double direto = 1e9;
  for (int r = 0; r < rodadas; ++r) {
    // Removing the last object each round means hasObject turns true only when this round uploads
    // it. Otherwise the copy left by the previous round or by its baseline would end the wait at
    // once.
    armazenamento.remove(ultimo);
    const Tempos t = RodaCarga(sm, stub, ultimo);
    formulario = {std::min(formulario.enviados, t.enviados), std::min(formulario.mostrados, t.mostrados)};
    direto = std::min(direto, EnviaDiretamente(nuvem, pasta / "upload", vendedores));
  }
  size_t bytes = 0;
  for (const auto& e : fs::directory_iterator(pasta / "upload"))
    if (e.is_regular_file()) bytes += static_cast<size_t>(e.file_size());

  std::printf("bench_upload: %d sellers, %d files (%zu bytes in the upload folder), best of %d\n", vendedores,
              3 * vendedores, bytes, rodadas);
  std::printf("  baseline: back-to-back uploads with platform/cloud        %8.3f s\n", direto);
  std::printf("  outbound form: every file in the stand-in                 %8.3f s  (%.2fx baseline, goal <= 1.3x)\n",
              formulario.enviados, formulario.enviados / direto);
  std::printf("  outbound form: every result shown (browser ticks)         %8.3f s  (%.2fx baseline)\n",
              formulario.mostrados, formulario.mostrados / direto);

  // Runs last because it changes the server's cloud configuration.
  MedeNuvemInacessivel(sm, stub, nuvem, vendedores);

  server::DefineConfiguracaoNuvem(std::nullopt);
  stub.stop();
  server::TuSM::Destroy();
  return 0;
}
