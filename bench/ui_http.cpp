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
// With "--cabecas", 8 KB form events of 8 sessions, alone and beside 2 and then 40 loopback
// addresses x 256 connections that each send a 65,000-byte request head that never ends (and
// connect again whenever the server closes them, at the head's deadline or sooner); a child
// process holds them, as the two sides' connections together pass the descriptor limit. The p99
// against the events' own, the resident memory during (against what the caps on connections
// allow) and how long it takes to come back after.
//
// With "--partilha", a body budget of 8 MB: 100 KB events sent from 4 loopback addresses, alone
// and beside 30 slow 1 MB bodies of one other address (16 KB every 250 ms, so that none arrives
// within its 10 s; sent again whenever the server refuses one): their p99 against alone, and how
// they were answered.
//
// With "--estranhos", signed-in users (their page's start signs them in): 8 sending 8 KB events
// and 4 sending 100 KB ones, alone and then beside 4,000 loopback addresses x one 7 KB body and
// 400 x one 60 KB body, each sent over 14 s (past its deadline) and sent again when refused: the
// users' p99 against alone, and how they were answered. With "--enderecos", an office behind one
// address (4 signed-in users sending 8 KB events, one uploading 600 KB) at work when 10,400
// addresses open one connection each, past the server's 10,000: how the office was answered. A
// child process holds these crowds; every request of these modes says what chromium accepts.
//
//   build/bench/bench_ui_http [sessions] [seconds] [idle connections]   (defaults 64, 3, 1000)
//   build/bench/bench_ui_http --corpos [connections] [budget MB]        (defaults 1000, 32)
//   build/bench/bench_ui_http --cabecas [seconds]                       (default 12)
//   build/bench/bench_ui_http --partilha [seconds]                      (default 12)
//   build/bench/bench_ui_http --estranhos [seconds]                     (default 12)
//   build/bench/bench_ui_http --enderecos [seconds]                     (default 12)
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/ComoNavegador.h"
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
  double porSegundo = 0, p50 = 0, p99 = 0, pior = 0;
  size_t erros = 0;
};

// The figures of the latencies (ms) of every client, over `segundos`.
Resultado Resume(const std::vector<std::vector<double>>& latencias, double segundos, std::size_t erros) {
  std::vector<double> todas;
  for (auto& l : latencias) todas.insert(todas.end(), l.begin(), l.end());
  std::sort(todas.begin(), todas.end());
  Resultado r;
  r.erros = erros;
  if (todas.empty()) return r;
  r.porSegundo = static_cast<double>(todas.size()) / segundos;
  r.p50 = todas[todas.size() / 2];
  r.p99 = todas[std::min(todas.size() - 1, todas.size() * 99 / 100)];
  r.pior = todas.back();
  return r;
}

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
      PedeComoNavegador(cli);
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
  return Resume(latencias, static_cast<double>(duracao.count()), erros);
}

void imprime(const char* nome, const Resultado& r) {
  std::printf("%-14s %10.0f req/s   p50 %7.3f ms   p99 %7.3f ms   errors %zu\n", nome, r.porSegundo, r.p50, r.p99,
              r.erros);
}

double MB(long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Clients that each send a 1 MB event body, 16 KB at each round (the caller's pace; what the
// server does not take waits in the socket), until it is sent and answered or the server closes
// the connection.
struct EnviosLentos {
  struct Envio {
    int fd = -1;
    std::size_t enviado = 0;
    bool fim = false;
  };
  static constexpr std::size_t kCorpo = 1'000'000;
  static constexpr std::size_t kPedaco = 16 * 1024;

  // From `enderecos` loopback addresses; with `insiste`, a body the server answers or refuses is
  // sent again on a new connection.
  EnviosLentos(int porta, std::size_t conexoes, std::size_t enderecos = 5, bool insiste = false)
      : porta(porta), enderecos(enderecos), insiste(insiste), envios(conexoes) {
    for (std::size_t i = 0; i < envios.size(); ++i) Abre(i);
  }
  ~EnviosLentos() { FechaTodas(); }

  void Abre(std::size_t i) {
    const std::string cabeca = "POST /ui/event HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(kCorpo) + "\r\n\r\n";
    Envio& e = envios[i];
    e = Envio{qv::testsupport::Connect(porta, qv::testsupport::LoopbackAddress(i, enderecos))};
    e.fim = e.fd < 0 || !qv::testsupport::SendAll(e.fd, cabeca);
  }

  // One round: a piece more of each body not yet answered. Whether any is left.
  bool Rodada() {
    static const std::string pedaco(kPedaco, ' ');
    std::size_t abertas = 0;
    for (std::size_t i = 0; i < envios.size(); ++i) {
      Envio& e = envios[i];
      if (!e.fim) {
        pollfd p{e.fd, POLLIN, 0};
        e.fim = ::poll(&p, 1, 0) > 0;  // the answer, a refusal or the close
      }
      if (e.fim && insiste) {
        if (e.fd >= 0) ::close(e.fd);
        ++reenviados;
        Abre(i);
      }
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

  int porta;
  std::size_t enderecos;
  bool insiste;
  std::size_t reenviados = 0;
  std::vector<Envio> envios;
};

// The form layer's server with the load form, on a free loopback port of this process.
struct ServidorDeCarga {
  ServidorDeCarga(const ConnectionLimits& limites, std::size_t sessoesPorEndereco) {
    fs::create_directories(raiz / "web" / "forms");
    std::ofstream(raiz / "web" / "forms" / "TfrmCarga.html")
        << "<input id=\"edtNome\"><button id=\"btnOk\"></button><span id=\"lblContador\"></span><span id=\"lblNome\"></span>";
    std::ofstream(raiz / "web" / "estatico.css") << std::string(2048, ' ') << ".x{}";
    Settings settings;
    settings.webRoot = raiz / "web";
    settings.tempRoot = raiz / "sessions";
    // Every session of the crowd comes from this machine's one address, where in use they come
    // from many browsers: the per-address cap must not push the crowd's own sessions out.
    settings.maxAnonymousSessionsPerAddress = sessoesPorEndereco;
    app = std::make_unique<Application>(settings);
    app->RegisterForm<TfrmCarga>();
    app->SetMainForm(TfrmCarga::ClassName);
    server = std::make_unique<HttpServer>(limites);
    MountUi(*server, *app);
    porta = server->bind_to_any_port("127.0.0.1");
    escuta = std::thread([this] { server->listen_after_bind(); });
  }
  ~ServidorDeCarga() {
    server->stop();
    escuta.join();
    server.reset();
    app.reset();
  }

  const qv::testsupport::ScratchFolder pasta{"qv-bench-ui"};
  const fs::path& raiz = pasta.Path();
  std::unique_ptr<Application> app;
  std::unique_ptr<HttpServer> server;
  int porta = 0;
  std::thread escuta;
};

// A session's page, opened as a browser does: its cookie ("NAME=id"), the form started (a
// session that signs in as it starts is handed a new cookie then).
std::string AbreSessao(httplib::Client& cli) {
  PedeComoNavegador(cli);
  auto pagina = cli.Get("/");
  std::string setCookie = pagina ? pagina->get_header_value("Set-Cookie") : "";
  auto inicio = cli.Post("/ui/event", {{"Cookie", setCookie.substr(0, setCookie.find(';'))}}, R"({"event":"$start"})",
                         "application/json");
  if (inicio && inicio->has_header("Set-Cookie")) setCookie = inicio->get_header_value("Set-Cookie");
  return setCookie.substr(0, setCookie.find(';'));
}

// A click on the load form with `nome` typed in its edit, `seq` its sequence number.
std::string Clique(const std::string& nome, int seq) {
  return R"({"form":"TfrmCarga","control":"btnOk","event":"click","seq":)" + std::to_string(seq) +
         R"(,"values":{"TfrmCarga":{"edtNome":")" + nome + R"("}}})";
}

// For mede: each client opens a session and sends clicks with `nome` typed in.
auto EventosCom(std::string nome) {
  return [nome = std::move(nome)](httplib::Client& cli) {
    httplib::Headers headers{{"Cookie", AbreSessao(cli)}};
    return [&cli, headers, nome, seq = 0]() mutable {
      auto res = cli.Post("/ui/event", headers, Clique(nome, ++seq), "application/json");
      return res && res->status == 200;
    };
  };
}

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

// What the heads of "--cabecas" are: 65,000 bytes of a request that never ends.
constexpr std::size_t kCabecaInacabada = 65'000;
constexpr std::size_t kConexoesPorEndereco = 256;

// The soft limit of descriptors up to the hard one.
void ElevaLimiteDeArquivos() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
  rl.rlim_cur = rl.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &rl);
}

// The child's side of "--cabecas": `enderecos` x 256 connections, each sending a head that never
// ends; what the server closes is opened again at once. Ends after `segundos`, and says how many
// connections it opened.
int MultidaoDeCabecas(int porta, std::size_t enderecos, int segundos) {
  ElevaLimiteDeArquivos();
  const std::string inicio = "GET / HTTP/1.1\r\nHost: x\r\nX-Enchimento: ";
  const std::string cabeca = inicio + std::string(kCabecaInacabada - inicio.size(), 'a');
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<int> fds(enderecos * kConexoesPorEndereco, -1);
  std::vector<std::size_t> fechadas(fds.size());
  for (std::size_t i = 0; i < fds.size(); ++i) fechadas[i] = i;
  std::size_t abertas = 0;
  std::vector<epoll_event> eventos(1024);
  static std::atomic<bool> parar{false};
  ::signal(SIGTERM, [](int) { parar = true; });
  const auto fim = Clock::now() + std::chrono::seconds(segundos);
  while (Clock::now() < fim && !parar) {
    for (const std::size_t i : fechadas) {
      const int fd = qv::testsupport::Connect(porta, qv::testsupport::LoopbackAddress(i, enderecos));
      if (fd < 0) continue;
      ++abertas;
      if (!qv::testsupport::SendAll(fd, cabeca)) {
        ::close(fd);
        continue;
      }
      fds[i] = fd;
      epoll_event ev{};
      ev.events = EPOLLIN | EPOLLRDHUP;
      ev.data.u64 = i;
      ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
    }
    fechadas.clear();
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (fds[i] < 0) fechadas.push_back(i);  // refused: tried again on the next round
    const int n = ::epoll_wait(epoll, eventos.data(), static_cast<int>(eventos.size()), 100);
    for (int k = 0; k < n; ++k) {  // the server closed it
      const std::size_t i = eventos[k].data.u64;
      ::close(fds[i]);
      fds[i] = -1;
      fechadas.push_back(i);
    }
  }
  std::fprintf(stderr, "  the crowd opened %zu connections\n", abertas);
  return 0;
}

// This program again, in a child process with `args`; ended (and waited for) with the object.
class Filho {
 public:
  explicit Filho(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>("bench_ui_http")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Filho() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool Vivo() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// One run of "--cabecas" beside `enderecos` x 256 unfinished heads.
struct AoLadoDeCabecas {
  Resultado eventos;
  std::size_t conexoes = 0;  // the most the server held open at once
  long pico = 0;             // resident bytes
  double volta = -1;         // seconds until the resident memory came back, after they closed
  long depois = 0;
};

AoLadoDeCabecas MedeAoLadoDeCabecas(ServidorDeCarga& s, std::size_t enderecos, int segundos, long base) {
  AoLadoDeCabecas r;
  {
    Filho multidao({"--multidao-cabecas", std::to_string(s.porta), std::to_string(enderecos),
                    std::to_string(segundos + 60)});
    if (!multidao.Vivo()) return r;
    const std::size_t esperadas = std::min(enderecos * kConexoesPorEndereco, s.server->Limits().maxConnections);
    const auto ate = Clock::now() + std::chrono::seconds(20);
    while (s.server->OpenConnections() < esperadas * 9 / 10 && Clock::now() < ate)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::atomic<bool> medindo{true};
    std::thread amostras([&] {
      while (medindo) {
        r.pico = std::max(r.pico, qv::testsupport::ResidentBytes());
        r.conexoes = std::max(r.conexoes, s.server->OpenConnections());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    r.eventos = mede(8, std::chrono::seconds(segundos), s.porta, EventosCom(std::string(8 * 1024, 'a')));
    medindo = false;
    amostras.join();
  }
  const auto fechadas = Clock::now();
  while (Clock::now() - fechadas < std::chrono::seconds(30)) {
    r.depois = qv::testsupport::ResidentBytes();
    if (r.depois <= base + 8L * 1024 * 1024) {
      r.volta = std::chrono::duration<double>(Clock::now() - fechadas).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return r;
}

int MedeCabecas(int segundos) {
  ElevaLimiteDeArquivos();
  ConnectionLimits limites;
  ServidorDeCarga s(limites, 64);
  const Resultado sozinhos = mede(8, std::chrono::seconds(segundos), s.porta, EventosCom(std::string(8 * 1024, 'a')));
  const long base = qv::testsupport::ResidentBytes();
  std::printf("8 sessions sending 8 KB form events, %d s each run\n", segundos);
  imprime("alone", sozinhos);
  std::printf("resident: %.1f MB\n", MB(base));
  for (const std::size_t enderecos : {std::size_t{2}, std::size_t{40}}) {
    const AoLadoDeCabecas r = MedeAoLadoDeCabecas(s, enderecos, segundos, base);
    const auto& l = s.server->Limits();
    const std::size_t permitidas = std::min(enderecos * l.maxConnectionsPerAddress, l.maxConnections);
    const long teto = static_cast<long>(permitidas * (l.maxHeadBytes + 4 * 1024));
    char nome[64];
    std::snprintf(nome, sizeof nome, "beside %zux256", enderecos);
    imprime(nome, r.eventos);
    std::printf("p99 beside %zu addresses x 256 unfinished 64 KB heads / alone: %.2f (goal: at most 3)\n", enderecos,
                r.eventos.p99 / std::max(1e-9, sozinhos.p99));
    std::printf("  server held up to %zu connections; resident peak %.1f MB (+%.1f MB; the caps allow %zu connections"
                " x 68 KB of head = %.1f MB)\n",
                r.conexoes, MB(r.pico), MB(r.pico - base), permitidas, MB(teto));
    if (r.volta >= 0)
      std::printf("  back within 8 MB of before %.1f s after they closed (goal: within 30 s)\n", r.volta);
    else
      std::printf("  still %.1f MB above before 30 s after they closed (goal: back within 30 s)\n", MB(r.depois - base));
  }
  return 0;
}

// "--partilha": 100 KB events from 4 addresses, each request on a new connection from its
// client's own address, the body sent right after the head.
int MedePartilha(int segundos) {
  ConnectionLimits limites;
  limites.bodyBudget = 8 * 1024 * 1024;
  ServidorDeCarga s(limites, 64);
  std::atomic<int> cliente{0};
  std::mutex mutex;
  std::map<int, std::size_t> respostas;  // by status (0: none in 15 s)
  const auto corpos100KB = [&](httplib::Client& cli) {
    const std::string endereco = "127.0.0." + std::to_string(100 + cliente++ % 4);
    const std::string cookie = AbreSessao(cli);
    return [&, endereco, cookie, seq = 0]() mutable {
      const std::string corpo = Clique(std::string(100 * 1000, 'a'), ++seq);
      const int fd = qv::testsupport::Connect(s.porta, endereco);
      int status = 0;
      if (fd >= 0 && qv::testsupport::SendAll(fd, "POST /ui/event HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                                  "Cookie: " + cookie + "\r\nContent-Length: " +
                                                  std::to_string(corpo.size()) + "\r\n\r\n") &&
          qv::testsupport::SendAll(fd, corpo))
        status = qv::testsupport::Status(qv::testsupport::Receive(fd, std::chrono::seconds(15)));
      if (fd >= 0) ::close(fd);
      std::lock_guard lock(mutex);
      ++respostas[status];
      return status == 200;
    };
  };
  const Resultado sozinhos = mede(4, std::chrono::seconds(segundos), s.porta, corpos100KB);
  respostas.clear();
  Resultado aoLado;
  std::size_t reenviados = 0;
  {
    EnviosLentos lentos(s.porta, 30, 1, true);
    std::atomic<bool> medindo{true};
    std::thread envia([&] {
      while (medindo) {
        lentos.Rodada();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    aoLado = mede(4, std::chrono::seconds(segundos), s.porta, corpos100KB);
    medindo = false;
    envia.join();
    reenviados = lentos.reenviados;
  }
  std::printf("body budget 8 MB: 100 KB events from 4 addresses, %d s each run\n", segundos);
  imprime("alone", sozinhos);
  imprime("beside 30x1MB", aoLado);
  std::printf("p99 beside one address's 30 slow 1 MB bodies / alone: %.2f (goal: at most 3)\n",
              aoLado.p99 / std::max(1e-9, sozinhos.p99));
  std::printf("  slowest answer alone %.1f ms, beside them %.1f ms\n", sozinhos.pior, aoLado.pior);
  std::printf("  their answers beside them:");
  for (const auto& [status, n] : respostas) std::printf(" %zu x %s", n, status ? std::to_string(status).c_str() : "none");
  std::printf(" (goal: all 200)\n  the slow bodies were answered or refused %zu times and sent again\n", reenviados);
  return 0;
}

// The load form of a signed-in user: its start signs the session in, each session as a user of
// its own (a user's sessions are capped).
class TfrmCargaConectada : public TfrmCarga {
 public:
  explicit TfrmCargaConectada(Session& s) : TfrmCarga(s) {
    static std::atomic<int> usuarios{0};
    s.SignIn("usuario" + std::to_string(++usuarios));
  }
};

// The server's sessions sign in as their page starts (before any request comes).
void UsuariosConectados(ServidorDeCarga& s) {
  s.app->RegisterForm(TfrmCarga::ClassName, [](Session& session) { return std::make_unique<TfrmCargaConectada>(session); });
}

// How requests were answered, by status (0: not at all, the connection closed or timed out).
struct Respostas {
  void Conta(int status) {
    std::lock_guard lock(mutex);
    ++porStatus[status];
  }
  std::size_t Outras(int status) const {
    std::size_t n = 0;
    for (const auto& [s, vezes] : porStatus) n += s == status ? 0 : vezes;
    return n;
  }
  void Imprime(const char* nome, const char* meta) const {
    std::printf("  %s answered:", nome);
    for (const auto& [status, n] : porStatus) std::printf(" %zu x %s", n, status ? std::to_string(status).c_str() : "none");
    std::printf(" (goal: %s)\n", meta);
  }
  std::mutex mutex;
  std::map<int, std::size_t> porStatus;
};

// Signed-in users at work through a whole run, each on a kept-alive connection of its own,
// clicking with a group's number of bytes typed in. What they get is kept by phase: alone, while
// a crowd arrives (not counted), beside it.
class Usuarios {
 public:
  enum Fase { kAbrindo, kSozinhos, kChegando, kAoLado, kFim };
  struct Grupo {
    int clientes;
    std::size_t bytes;
  };

  // Returns once every user's session is open and signed in: the first phase starts.
  Usuarios(int porta, const std::vector<Grupo>& grupos) {
    for (std::size_t g = 0; g < grupos.size(); ++g) {
      Medidas& m = medidas_.emplace_back();
      for (auto& l : m.latencias) l.resize(static_cast<std::size_t>(grupos[g].clientes));
      for (int c = 0; c < grupos[g].clientes; ++c)
        threads_.emplace_back([this, porta, bytes = grupos[g].bytes, &m, c] { Trabalha(porta, bytes, m, c); });
    }
    std::unique_lock lock(mutex_);
    prontos_.wait(lock, [&] { return abertas_ == threads_.size(); });
    lock.unlock();
    Passa(kSozinhos);
  }
  ~Usuarios() { Termina(); }

  void Passa(Fase fase) {
    std::lock_guard lock(mutex_);
    const auto agora = Clock::now();
    segundos_[fase_] = std::chrono::duration<double>(agora - inicio_).count();
    inicio_ = agora;
    fase_ = fase;
  }
  // Ends the run, waiting for each user's request in flight.
  void Termina() {
    if (fase_ != kFim) Passa(kFim);
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }
  Resultado Figuras(std::size_t grupo, Fase fase) {
    Termina();
    return Resume(medidas_[grupo].latencias[fase], std::max(1e-9, segundos_[fase]),
                  medidas_[grupo].respostas[fase].Outras(200));
  }
  Respostas& RespostasDe(std::size_t grupo, Fase fase) {
    Termina();
    return medidas_[grupo].respostas[fase];
  }

 private:
  struct Medidas {
    std::array<std::vector<std::vector<double>>, kFim> latencias;  // by phase, by client
    std::array<Respostas, kFim> respostas;
  };

  void Trabalha(int porta, std::size_t bytes, Medidas& m, int c) {
    httplib::Client cli("127.0.0.1", porta);
    cli.set_keep_alive(true);
    cli.set_tcp_nodelay(true);
    cli.set_read_timeout(30, 0);
    const httplib::Headers headers{{"Cookie", AbreSessao(cli)}};
    const std::string nome(bytes, 'a');
    {
      std::lock_guard lock(mutex_);
      ++abertas_;
    }
    prontos_.notify_all();
    for (int seq = 1;; ++seq) {
      const Fase comeco = fase_;
      if (comeco == kFim) return;
      const auto t0 = Clock::now();
      auto res = cli.Post("/ui/event", headers, Clique(nome, seq), "application/json");
      // A request counts in the phase it ended in (one that began as the crowd arrived met it),
      // or, ending after the run, in the phase it began in.
      const Fase fim = fase_;
      const Fase fase = fim == kFim ? comeco : fim;
      if (fase == kSozinhos || fase == kAoLado) {
        m.latencias[fase][static_cast<std::size_t>(c)].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        m.respostas[fase].Conta(res ? res->status : 0);
      }
      // As a page whose request went unanswered, it tries again a moment later.
      if (!res) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  std::deque<Medidas> medidas_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable prontos_;
  std::size_t abertas_ = 0;
  std::atomic<Fase> fase_{kAbrindo};
  std::array<double, kFim + 1> segundos_{};
  Clock::time_point inicio_ = Clock::now();
};

// Connections of strangers, each from a loopback address of its own (127.<rede>.x.y), that the
// child of "--estranhos" and "--enderecos" holds.
std::string EnderecoDeEstranho(int rede, std::size_t n) {
  return "127." + std::to_string(rede) + "." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250);
}

struct Estranho {
  std::string endereco;
  std::size_t corpo = 0;   // bytes of the body it sends slowly; none: it sends nothing
  std::size_t pedaco = 0;  // sent at each round
  int fd = -1;
  std::size_t enviado = 0;
};

// The strangers of a crowd: "corpos", 4,000 addresses x one slow 7 KB body and 400 x one slow
// 60 KB body (each sent over 14 s, past the body's 10 s); "ociosas", 10,400 x one connection
// that sends nothing.
constexpr int kRodadasDoCorpo = 56;
constexpr auto kRodada = std::chrono::milliseconds(250);

std::vector<Estranho> Estranhos(const std::string& tipo) {
  std::vector<Estranho> estranhos;
  const auto junta = [&](int rede, std::size_t quantos, std::size_t corpo) {
    for (std::size_t n = 0; n < quantos; ++n)
      estranhos.push_back({EnderecoDeEstranho(rede, n), corpo, (corpo + kRodadasDoCorpo - 1) / kRodadasDoCorpo});
  };
  if (tipo == "corpos") {
    junta(20, 4000, 7 * 1024);
    junta(21, 400, 60 * 1024);
  } else {
    junta(30, 10'400, 0);
  }
  return estranhos;
}

// The child's side: every stranger connects (and starts its body); what the server answers or
// closes connects again at the next round. Ends after `segundos` (or when ended), saying how many
// connections it opened.
int MultidaoDeEstranhos(int porta, const std::string& tipo, int segundos) {
  ElevaLimiteDeArquivos();
  std::vector<Estranho> estranhos = Estranhos(tipo);
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<epoll_event> eventos(1024);
  std::size_t abertas = 0;
  static std::atomic<bool> parar{false};
  ::signal(SIGTERM, [](int) { parar = true; });
  const auto fim = Clock::now() + std::chrono::seconds(segundos);
  static const std::string enchimento(64 * 1024, ' ');
  while (Clock::now() < fim && !parar) {
    const auto proxima = Clock::now() + kRodada;
    for (std::size_t i = 0; i < estranhos.size() && !parar; ++i) {
      Estranho& e = estranhos[i];
      if (e.fd < 0) {
        e.enviado = 0;
        e.fd = qv::testsupport::Connect(porta, e.endereco);
        if (e.fd < 0) continue;
        ++abertas;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u64 = i;
        ::epoll_ctl(epoll, EPOLL_CTL_ADD, e.fd, &ev);
        if (e.corpo > 0)
          qv::testsupport::SendAll(e.fd, std::string("POST /ui/event HTTP/1.1\r\nHost: x\r\nAccept-Encoding: ") +
                                             kAcceptEncodingDoNavegador + "\r\nContent-Type: application/json\r\nContent-Length: " +
                                             std::to_string(e.corpo) + "\r\n\r\n");
      }
      if (e.enviado < e.corpo) {
        const ssize_t n = ::send(e.fd, enchimento.data(), std::min(e.pedaco, e.corpo - e.enviado), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) e.enviado += static_cast<std::size_t>(n);
      }
    }
    // Until the next round, what the server answered or closed is closed here too.
    for (int espera; (espera = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                          proxima - Clock::now()).count())) > 0 && !parar;) {
      const int n = ::epoll_wait(epoll, eventos.data(), static_cast<int>(eventos.size()), espera);
      for (int k = 0; k < n; ++k) {
        Estranho& e = estranhos[eventos[k].data.u64];
        ::close(e.fd);  // leaves the epoll set with it
        e.fd = -1;
      }
    }
  }
  std::fprintf(stderr, "  the crowd opened %zu connections\n", abertas);
  return 0;
}

// The server's most connections open and bodies' bytes held while `medindo`.
struct Pico {
  explicit Pico(HttpServer& server)
      : amostras([this, &server] {
          while (medindo) {
            conexoes = std::max(conexoes.load(), server.OpenConnections());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~Pico() { Fim(); }
  void Fim() {
    medindo = false;
    if (amostras.joinable()) amostras.join();
  }
  std::atomic<bool> medindo{true};
  std::atomic<std::size_t> conexoes{0};
  std::thread amostras;
};

// Until the server holds `conexoes` open, at most 30 s.
void EsperaConexoes(HttpServer& server, std::size_t conexoes) {
  const auto ate = Clock::now() + std::chrono::seconds(30);
  while (server.OpenConnections() < conexoes && Clock::now() < ate)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// A run of signed-in users: `segundos` alone, then beside the child's crowd of `tipo` once the
// server holds `conexoes` of it, `segundos` more. The most connections the server held.
std::size_t AoLadoDaMultidao(ServidorDeCarga& s, Usuarios& usuarios, const std::string& tipo, std::size_t conexoes,
                             int segundos) {
  std::this_thread::sleep_for(std::chrono::seconds(segundos));
  usuarios.Passa(Usuarios::kChegando);
  Filho multidao({"--multidao-estranhos", std::to_string(s.porta), tipo, std::to_string(segundos + 60)});
  if (!multidao.Vivo()) return 0;
  EsperaConexoes(*s.server, conexoes);
  Pico pico(*s.server);
  usuarios.Passa(Usuarios::kAoLado);
  std::this_thread::sleep_for(std::chrono::seconds(segundos));
  usuarios.Termina();
  pico.Fim();
  return pico.conexoes;
}

// "--estranhos": signed-in users' 8 KB and 100 KB events, alone and beside 4,000 addresses x one
// slow 7 KB body and 400 x one slow 60 KB body (52 MB of bodies against the 32 MB budget).
int MedeEstranhos(int segundos) {
  ElevaLimiteDeArquivos();
  ServidorDeCarga s(ConnectionLimits{}, 64);
  UsuariosConectados(s);
  Usuarios u(s.porta, {{8, 8 * 1024}, {4, 100 * 1000}});
  const std::size_t conexoes = AoLadoDaMultidao(s, u, "corpos", 4400 * 9 / 10, segundos);
  std::printf("signed-in users: 8 sending 8 KB events and 4 sending 100 KB events at once, %d s alone, %d s beside"
              " 4,000 addresses x one slow 7 KB body and 400 x one slow 60 KB body\n", segundos, segundos);
  const char* tamanhos[] = {"8 KB", "100 KB"};
  for (std::size_t g = 0; g < 2; ++g) {
    const Resultado sozinhos = u.Figuras(g, Usuarios::kSozinhos);
    const Resultado aoLado = u.Figuras(g, Usuarios::kAoLado);
    const std::string tamanho = tamanhos[g];
    imprime((tamanho + " alone").c_str(), sozinhos);
    imprime((tamanho + " beside").c_str(), aoLado);
    std::printf("p99 of %s events beside them / alone: %.2f (goal: at most 3); slowest %.1f ms\n", tamanhos[g],
                aoLado.p99 / std::max(1e-9, sozinhos.p99), aoLado.pior);
    u.RespostasDe(g, Usuarios::kAoLado).Imprime((tamanho + " events beside them").c_str(), "all 200, none 408 or 503");
  }
  std::printf("  server held up to %zu connections, at most %.1f MB of bodies (budget %.0f MB)\n", conexoes,
              MB(static_cast<long>(s.server->PeakBytesHeld())), MB(static_cast<long>(s.server->Limits().bodyBudget)));
  return 0;
}

// "--enderecos": an office behind one address (4 signed-in users sending 8 KB events, one more
// uploading 600 KB), alone and beside 10,400 addresses x one connection each, past the 10,000
// connections the server holds.
int MedeEnderecos(int segundos) {
  ElevaLimiteDeArquivos();
  ConnectionLimits limites;
  limites.maxConnections = 10'000;  // within the file limit of 20,000 less what is kept for files
  ServidorDeCarga s(limites, 64);
  UsuariosConectados(s);
  Usuarios u(s.porta, {{4, 8 * 1024}, {1, 600 * 1024}});
  const std::size_t conexoes =
      AoLadoDaMultidao(s, u, "ociosas", s.server->Limits().maxConnections * 9 / 10, segundos);
  std::printf("an office behind one address: 4 signed-in users sending 8 KB events, one uploading 600 KB, %d s alone,"
              " %d s beside 10,400 addresses x one connection each; the server holds %zu connections\n",
              segundos, segundos, s.server->Limits().maxConnections);
  imprime("events alone", u.Figuras(0, Usuarios::kSozinhos));
  imprime("events beside", u.Figuras(0, Usuarios::kAoLado));
  imprime("uploads alone", u.Figuras(1, Usuarios::kSozinhos));
  imprime("uploads beside", u.Figuras(1, Usuarios::kAoLado));
  Respostas& eventos = u.RespostasDe(0, Usuarios::kAoLado);
  Respostas& envios = u.RespostasDe(1, Usuarios::kAoLado);
  std::printf("beside them: office requests not answered 200: %zu, uploads not whole: %zu (goal: 0 and 0)\n",
              eventos.Outras(200) + envios.Outras(200), envios.Outras(200));
  eventos.Imprime("office events beside them", "all 200, none closed");
  envios.Imprime("uploads beside them", "all 200, every upload whole");
  std::printf("  server held up to %zu connections\n", conexoes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--corpos") == 0)
    return MedeCorpos(argc > 2 ? std::stoul(argv[2]) : 1000, argc > 3 ? std::stoul(argv[3]) : 32);
  if (argc > 1 && std::strcmp(argv[1], "--cabecas") == 0) return MedeCabecas(argc > 2 ? std::atoi(argv[2]) : 12);
  if (argc > 1 && std::strcmp(argv[1], "--partilha") == 0) return MedePartilha(argc > 2 ? std::atoi(argv[2]) : 12);
  if (argc > 1 && std::strcmp(argv[1], "--estranhos") == 0) return MedeEstranhos(argc > 2 ? std::atoi(argv[2]) : 12);
  if (argc > 1 && std::strcmp(argv[1], "--enderecos") == 0) return MedeEnderecos(argc > 2 ? std::atoi(argv[2]) : 12);
  if (argc > 4 && std::strcmp(argv[1], "--multidao-estranhos") == 0)
    return MultidaoDeEstranhos(std::atoi(argv[2]), argv[3], std::atoi(argv[4]));
  if (argc > 4 && std::strcmp(argv[1], "--multidao-cabecas") == 0)
    return MultidaoDeCabecas(std::atoi(argv[2]), std::stoul(argv[3]), std::atoi(argv[4]));
  const int sessoes = argc > 1 ? std::atoi(argv[1]) : 64;
  const auto duracao = std::chrono::seconds(argc > 2 ? std::atoi(argv[2]) : 3);
  const int ociosasPedidas = argc > 3 ? std::atoi(argv[3]) : 1000;
  ConnectionLimits limites;
  limites.workers = 64;  // as the server has them
  ServidorDeCarga servidor(limites, static_cast<std::size_t>(sessoes));
  const int porta = servidor.porta;
  const auto disparaEventos = EventosCom("Ana");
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
