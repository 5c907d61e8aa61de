// Many browser sessions firing events at a form over HTTP, against static-file requests of
// the same server in the same run: requests per second and p50/p99 latency. The server is the
// form layer's listener with its limits; a last run fires the events again with 1,000 idle
// connections held open beside them (from 50 loopback addresses), and once more beside 64 slow
// request bodies (16 from each of 4 addresses: a head announcing 50,000 bytes, then a byte a
// second), and beside as many that ask leave to send first (`Expect: 100-continue`).
//
// With "--corpos", the server's resident memory instead: connections from 5 loopback addresses
// each send a 1 MB event body slowly (16 KB every 100 ms); the peak against the baseline and the
// budget, then how long the memory takes to come back after they close.
//
//   build/bench/bench_ui_http [sessions] [seconds] [idle connections]   (defaults 64, 3, 1000)
//   build/bench/bench_ui_http --corpos [connections] [budget MB]        (defaults 1000, 32)
#include <httplib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/HttpServer.h"
#include "platform/ui/HttpTransport.h"
#include "tests/support/RawClients.h"
#include "tests/support/ScratchFolder.h"

using namespace qv::ui;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// A form with the work of a typical handler: read an edit, change two labels.
class TfrmCarga : public Form {
 public:
  static constexpr const char* ClassName = "TfrmCarga";
  explicit TfrmCarga(Session& s) : Form(s, ClassName) {
    On(btnOk, ev::Click, &TfrmCarga::btnOkClick);
  }
  Edit edtNome{*this, "edtNome"};
  Button btnOk{*this, "btnOk"};
  Label lblContador{*this, "lblContador"};
  Label lblNome{*this, "lblNome"};

 private:
  void btnOkClick() {
    lblContador.SetCaption(std::to_string(++cliques_));
    lblNome.SetCaption("Olá, " + edtNome.Text());
  }
  int cliques_ = 0;
};

struct Resultado {
  double porSegundo = 0, p50 = 0, p99 = 0;
  size_t erros = 0;
};

// Runs `request` from one thread per client for `duracao`, keeping each client's connection.
template <class F>
Resultado mede(int clientes, std::chrono::seconds duracao, int porta, F&& preparaERequisita) {
  std::vector<std::vector<double>> latencias(clientes);
  std::atomic<size_t> erros{0};
  std::vector<std::thread> threads;
  const auto fim = Clock::now() + duracao;
  for (int c = 0; c < clientes; ++c)
    threads.emplace_back([&, c] {
      httplib::Client cli("127.0.0.1", porta);
      cli.set_keep_alive(true);
      cli.set_tcp_nodelay(true);
      auto requisita = preparaERequisita(cli);
      while (Clock::now() < fim) {
        const auto t0 = Clock::now();
        if (!requisita()) ++erros;
        latencias[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
    });
  for (auto& t : threads) t.join();
  std::vector<double> todas;
  for (auto& l : latencias) todas.insert(todas.end(), l.begin(), l.end());
  std::sort(todas.begin(), todas.end());
  Resultado r;
  r.erros = erros;
  if (todas.empty()) return r;
  r.porSegundo = static_cast<double>(todas.size()) / static_cast<double>(duracao.count());
  r.p50 = todas[todas.size() / 2];
  r.p99 = todas[std::min(todas.size() - 1, todas.size() * 99 / 100)];
  return r;
}

void imprime(const char* nome, const Resultado& r) {
  std::printf("%-14s %10.0f req/s   p50 %7.3f ms   p99 %7.3f ms   errors %zu\n", nome, r.porSegundo, r.p50, r.p99,
              r.erros);
}

double MB(long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Clients that each send a 1 MB event body, 16 KB every 100 ms (what the server does not take
// waits in the socket), until it is sent and answered or the server closes the connection.
struct EnviosLentos {
  struct Envio {
    int fd = -1;
    std::size_t enviado = 0;
    bool fim = false;
  };
  static constexpr std::size_t kCorpo = 1'000'000;
  static constexpr std::size_t kPedaco = 16 * 1024;

  EnviosLentos(int porta, std::size_t conexoes) : envios(conexoes) {
    const std::string cabeca = "POST /ui/event HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(kCorpo) + "\r\n\r\n";
    for (std::size_t i = 0; i < envios.size(); ++i) {
      envios[i].fd = qv::testsupport::Connect(porta, qv::testsupport::LoopbackAddress(i, 5));
      envios[i].fim = envios[i].fd < 0 || !qv::testsupport::SendAll(envios[i].fd, cabeca);
    }
  }
  ~EnviosLentos() { FechaTodas(); }

  // One round: a piece more of each body not yet answered. Whether any is left.
  bool Rodada() {
    static const std::string pedaco(kPedaco, ' ');
    std::size_t abertas = 0;
    for (Envio& e : envios) {
      if (e.fim) continue;
      pollfd p{e.fd, POLLIN, 0};
      e.fim = ::poll(&p, 1, 0) > 0;  // the answer, a refusal or the close
      if (e.fim) continue;
      if (e.enviado < kCorpo) {
        const ssize_t n = ::send(e.fd, pedaco.data(), std::min(kPedaco, kCorpo - e.enviado), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) e.enviado += static_cast<std::size_t>(n);
      }
      ++abertas;
    }
    return abertas > 0;
  }

  void FechaTodas() {
    for (Envio& e : envios)
      if (e.fd >= 0) ::close(e.fd);
    envios.clear();
  }

  std::vector<Envio> envios;
};

// The server's memory under slow 1 MB bodies and after them (the server runs in this process).
int MedeCorpos(std::size_t conexoes, std::size_t orcamentoMB) {
  const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-corpos");
  const fs::path& raiz = pastaDaExecucao.Path();
  fs::create_directories(raiz / "web" / "forms");
  Settings settings;
  settings.webRoot = raiz / "web";
  settings.tempRoot = raiz / "sessions";
  Application app(settings);
  ConnectionLimits limites;
  limites.bodyBudget = orcamentoMB * 1024 * 1024;
  HttpServer server(limites);
  MountUi(server, app);
  const int porta = server.bind_to_any_port("127.0.0.1");
  std::thread escuta([&] { server.listen_after_bind(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const long base = qv::testsupport::ResidentBytes();
  long pico = base;
  const auto inicio = Clock::now();
  {
    EnviosLentos envios(porta, conexoes);
    while (envios.Rodada() && Clock::now() - inicio < std::chrono::seconds(60)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pico = std::max(pico, qv::testsupport::ResidentBytes());
    }
  }
  const double duracao = std::chrono::duration<double>(Clock::now() - inicio).count();
  const auto fechadas = Clock::now();
  long depois = qv::testsupport::ResidentBytes();
  double volta = -1;
  while (Clock::now() - fechadas < std::chrono::seconds(60)) {
    depois = qv::testsupport::ResidentBytes();
    if (depois <= base + 8L * 1024 * 1024) {
      volta = std::chrono::duration<double>(Clock::now() - fechadas).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  server.stop();
  escuta.join();

  std::printf("%zu connections sending 1 MB bodies slowly, budget %zu MB, %.1f s\n", conexoes, orcamentoMB, duracao);
  std::printf("resident: baseline %.1f MB, peak %.1f MB (+%.1f MB; goal: at most the budget plus a few MB)\n", MB(base),
              MB(pico), MB(pico - base));
  std::printf("listener's peak of bytes held: %.1f MB\n", MB(static_cast<long>(server.PeakBytesHeld())));
  if (volta >= 0)
    std::printf("back within 8 MB of the baseline %.1f s after they closed (goal: within 60 s)\n", volta);
  else
    std::printf("still %.1f MB above the baseline 60 s after they closed (goal: back within 60 s)\n", MB(depois - base));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--corpos") == 0)
    return MedeCorpos(argc > 2 ? std::stoul(argv[2]) : 1000, argc > 3 ? std::stoul(argv[3]) : 32);
  const int sessoes = argc > 1 ? std::atoi(argv[1]) : 64;
  const auto duracao = std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 3);
  const int ociosasPedidas = argc > 3 ? std::atoi(argv[3]) : 1000;
  const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-ui");
  const fs::path& raiz = pastaDaExecucao.Path();
  fs::create_directories(raiz / "web" / "forms");
  std::ofstream(raiz / "web" / "forms" / "TfrmCarga.html")
      << "<input id=\"edtNome\"><button id=\"btnOk\"></button><span id=\"lblContador\"></span><span id=\"lblNome\"></span>";
  std::ofstream(raiz / "web" / "estatico.css") << std::string(2048, ' ') << ".x{}";

  Settings settings;
  settings.webRoot = raiz / "web";
  settings.tempRoot = raiz / "sessions";
  // Every session of the crowd comes from this machine's one address, where in use they come
  // from many browsers: the per-address cap must not push the crowd's own sessions out.
  settings.maxAnonymousSessionsPerAddress = static_cast<std::size_t>(sessoes);
  Application app(settings);
  app.RegisterForm<TfrmCarga>();
  app.SetMainForm(TfrmCarga::ClassName);
  ConnectionLimits limites;
  limites.workers = 64;  // as the server has them
  HttpServer server(limites);
  MountUi(server, app);
  const int porta = server.bind_to_any_port("127.0.0.1");
  std::thread escuta([&] { server.listen_after_bind(); });

  const auto disparaEventos = [](httplib::Client& cli) {
    auto pagina = cli.Get("/");
    const std::string setCookie = pagina ? pagina->get_header_value("Set-Cookie") : "";
    httplib::Headers headers{{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
    cli.Post("/ui/event", headers, R"({"event":"$start"})", "application/json");
    return [&cli, headers, seq = 0]() mutable {
      const std::string corpo = R"({"form":"TfrmCarga","control":"btnOk","event":"click","seq":)" +
                                std::to_string(++seq) + R"(,"values":{"TfrmCarga":{"edtNome":"Ana"}}})";
      auto res = cli.Post("/ui/event", headers, corpo, "application/json");
      return res && res->status == 200;
    };
  };
  const Resultado eventos = mede(sessoes, duracao, porta, disparaEventos);
  const Resultado estaticos = mede(sessoes, duracao, porta, [](httplib::Client& cli) {
    return [&cli] {
      auto res = cli.Get("/estatico.css");
      return res && res->status == 200;
    };
  });
  Resultado comOciosas;
  size_t abertas = 0;
  {
    qv::testsupport::HostileCrowd ociosas(porta, static_cast<size_t>(ociosasPedidas), 0, std::chrono::seconds(1), 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    comOciosas = mede(sessoes, duracao, porta, disparaEventos);
    abertas = ociosas.Connected();
  }
  Resultado comCorposLentos;
  {
    qv::testsupport::HostileCrowd lentos(porta, 0, 64, std::chrono::seconds(1), 4, qv::testsupport::Slowly::Bodies);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    comCorposLentos = mede(sessoes, duracao, porta, disparaEventos);
  }
  Resultado comLicenca;
  {
    qv::testsupport::HostileCrowd lentos(porta, 0, 64, std::chrono::seconds(1), 4,
                                         qv::testsupport::Slowly::BodiesAfterLeave);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    comLicenca = mede(sessoes, duracao, porta, disparaEventos);
  }
  server.stop();
  escuta.join();

  std::printf("%d concurrent sessions, %lld s each\n", sessoes, static_cast<long long>(duracao.count()));
  imprime("form events", eventos);
  imprime("static files", estaticos);
  std::printf("events/static throughput ratio: %.2f\n", eventos.porSegundo / std::max(1.0, estaticos.porSegundo));
  std::printf("events/static p99 ratio: %.2f (goal: at most 3)\n", eventos.p99 / std::max(1e-9, estaticos.p99));
  char nome[64];
  std::snprintf(nome, sizeof nome, "events+%zu idle", abertas);
  imprime(nome, comOciosas);
  std::printf("p99 with/without idle connections: %.2f (goal: at most 3)\n",
              comOciosas.p99 / std::max(1e-9, eventos.p99));
  imprime("events+64 slow bodies", comCorposLentos);
  std::printf("p99 with/without 4 addresses x 16 slow bodies: %.2f (goal: at most 3)\n",
              comCorposLentos.p99 / std::max(1e-9, eventos.p99));
  imprime("events+64 slow bodies after 100-continue", comLicenca);
  std::printf("p99 with/without 4 addresses x 16 slow bodies after 100-continue: %.2f (goal: at most 3)\n",
              comLicenca.p99 / std::max(1e-9, eventos.p99));
  return 0;
}
