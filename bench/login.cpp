// The owner's way in while wrong passwords for his account flood in. The server listens on a
// loopback port and signs in to the local cloud stand-in; every client speaks HTTP from a loopback
// address of its own (127.0.0.x) and follows the server's `retryAfter` as the browser's runtime
// does. The owner signed in once before from his browser (which kept what the server handed it);
// then he opens a new page and signs in:
//   1. with nobody else about (the baseline);
//   2. while guessers send wrong passwords for the same account from several addresses (after a
//      warm-up that takes the account's pause to its ceiling);
//   3. optionally, from a browser that never signed in, during the same flood;
//   4. after the server restarted, during a new flood (as long a warm-up).
// Before the owner's first sign-in, a user who signed in to VENDAS planted his own token in the
// owner's browser; during the flood he guesses ADMIN's password with it: his guess should wait like
// any other, not be checked at once. Prints the time
// to the desktop of each and its ratio to 1, how many guesses the flood had checked, and what the
// planted token got. Every sign-in gives up after a limit, and the run says so.
//
//   build/bench/bench_login [guessers] [addresses] [warm-up s] [new-browser] [limit s]
//                           (defaults 8 guessers over 4 addresses, 35 s; new-browser: 1 to run 3;
//                            each sign-in gives up after 60 s)
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bench/BaseBench.h"
#include "bench/ComoNavegador.h"
#include "bench/ServidorHttp.h"
#include "cloudstub/CloudStub.h"
#include "platform/ui/HttpServer.h"
#include "server/Aplicacao.h"
#include "server/ConfigNuvem.h"
#include "server/ServerModule.h"
#include "tests/support/RawClients.h"
#include "tests/support/ScratchFolder.h"

using namespace qv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Stops the guessers, also while they wait out a pause.
struct Parada {
  std::mutex mutex;
  std::condition_variable cv;
  std::atomic<bool> parar = false;

  // Waits `tempo`; false when told to stop meanwhile.
  bool Espera(std::chrono::milliseconds tempo) {
    std::unique_lock lk(mutex);
    return !cv.wait_for(lk, tempo, [this] { return parar.load(); });
  }
  void Para() {
    {
      std::lock_guard lk(mutex);
      parar = true;
    }
    cv.notify_all();
  }
};

// A browser on one page of the server: its cookies, from one loopback address.
class Navegador {
 public:
  Navegador(int porta, std::string endereco, std::map<std::string, std::string> cookies = {})
      : porta_(porta), endereco_(std::move(endereco)), cookies_(std::move(cookies)) {}

  const std::map<std::string, std::string>& Cookies() const { return cookies_; }

  bool AbrePagina() {
    page_ = "p" + std::to_string(++paginas_);
    seq_ = 0;
    return Pede("GET / HTTP/1.1\r\n", "").first == 200 && Evento(R"("event":"$start")").is_object();
  }

  // Signs in as the runtime does, sending the click again after each pause the server asks for.
  // True when the desktop came; false on a wrong password, past `limite`, or when `parada` stops it.
  bool Entra(const std::string& login, const std::string& senha, Clock::time_point limite,
             Parada* parada = nullptr) {
    ++seq_;
    for (;;) {
      const ui::Json resposta = Clique(login, senha);
      if (!resposta.is_object()) return false;
      const auto pausa = std::chrono::milliseconds(resposta.value("retryAfter", 0LL));
      if (pausa.count() == 0) return resposta.dump().find(R"("form":"TPrincDesktop")") != std::string::npos;
      if (Clock::now() + pausa > limite) return false;
      if (!parada) std::this_thread::sleep_for(pausa);
      else if (!parada->Espera(pausa)) return false;
    }
  }

  // The pause the server asks of one click on "Acessar" (0: the attempt was checked at once).
  long long PausaDeUmClique(const std::string& login, const std::string& senha) {
    ++seq_;
    return Clique(login, senha).value("retryAfter", 0LL);
  }

 private:
  ui::Json Clique(const std::string& login, const std::string& senha) {
    return Evento(R"("form":"TfrmLogin","control":"btnAcessar","event":"click","values":{"TfrmLogin":{)"
                  R"("edtLogin":)" + ui::Json(login).dump() + R"(,"edtSenha":)" + ui::Json(senha).dump() + "}}",
                  false);
  }

  ui::Json Evento(const std::string& campos, bool novoSeq = true) {
    if (novoSeq) ++seq_;
    const std::string corpo = "{" + campos + R"(,"page":")" + page_ + R"(","seq":)" + std::to_string(seq_) + "}";
    const auto [status, resposta] = Pede("POST /ui/event HTTP/1.1\r\nContent-Type: application/json\r\n", corpo);
    return status == 200 ? ui::Json::parse(resposta, nullptr, false) : ui::Json();
  }

  // One request on a connection of its own; the status and the body, the cookies kept.
  std::pair<int, std::string> Pede(const std::string& inicio, const std::string& corpo) {
    std::string cabecalho = inicio + "Host: localhost\r\nConnection: close\r\nAccept-Encoding: " +
                            kAcceptEncodingDoNavegador + "\r\nContent-Length: " + std::to_string(corpo.size()) + "\r\n";
    std::string cookies;
    for (const auto& [nome, valor] : cookies_) cookies += (cookies.empty() ? "" : "; ") + nome + "=" + valor;
    if (!cookies.empty()) cabecalho += "Cookie: " + cookies + "\r\n";
    const int fd = testsupport::Connect(porta_, endereco_);
    if (fd < 0) return {0, {}};
    std::string resposta;
    if (testsupport::SendAll(fd, cabecalho + "\r\n" + corpo)) resposta = testsupport::Receive(fd, 60s);
    ::close(fd);
    const auto fimCabecalho = resposta.find("\r\n\r\n");
    for (std::size_t linha = resposta.find("\r\nSet-Cookie: "); linha < fimCabecalho;
         linha = resposta.find("\r\nSet-Cookie: ", linha + 1)) {
      const std::string par = resposta.substr(linha + 14, resposta.find(';', linha) - linha - 14);
      cookies_[par.substr(0, par.find('='))] = par.substr(par.find('=') + 1);
    }
    if (fimCabecalho == std::string::npos) return {testsupport::Status(resposta), ""};
    const std::size_t codificacao = resposta.find("\r\nContent-Encoding: ");
    const std::string como = codificacao < fimCabecalho
                                 ? resposta.substr(codificacao + 20, resposta.find("\r\n", codificacao + 2) - codificacao - 20)
                                 : "";
    return {testsupport::Status(resposta), Decodificado(resposta.substr(fimCabecalho + 4), como)};
  }

  int porta_;
  std::string endereco_;
  std::map<std::string, std::string> cookies_;
  std::string page_;
  long long seq_ = 0;
  int paginas_ = 0;
};

// How long a sign-in may take before it is given up.
std::chrono::seconds limiteEntrada{60};

// Seconds from a new page of `navegador` to the desktop; negative when it did not get in.
double SegundosAteEntrar(Navegador navegador, const std::string& login, const std::string& senha) {
  const auto inicio = Clock::now();
  const bool entrou = navegador.AbrePagina() && navegador.Entra(login, senha, inicio + limiteEntrada);
  const double segundos = std::chrono::duration<double>(Clock::now() - inicio).count();
  return entrou ? segundos : -segundos;
}

// Wrong passwords for `login`, each guesser from one of `enderecos` loopback addresses, as fast as
// the server's pauses let a browser go, until stopped.
class Enxurrada {
 public:
  Enxurrada(int porta, int adivinhos, int enderecos, const std::string& login) {
    for (int i = 0; i < adivinhos; ++i)
      threads_.emplace_back([this, porta, login, endereco = testsupport::LoopbackAddress(10 + i % enderecos, 250)] {
        Navegador n(porta, endereco);
        if (!n.AbrePagina()) return;
        for (int tentativa = 0; !parada_.parar; ++tentativa)
          if (!n.Entra(login, "errada" + std::to_string(tentativa), Clock::time_point::max(), &parada_) &&
              !parada_.parar)
            ++conferidas_;
      });
  }
  ~Enxurrada() {
    parada_.Para();
    for (auto& t : threads_) t.join();
  }
  long Conferidas() const { return conferidas_.load(); }

 private:
  Parada parada_;
  std::atomic<long> conferidas_{0};
  std::vector<std::thread> threads_;
};

void Mostra(const char* oque, double segundos) {
  if (segundos >= 0) std::printf("  %-58s %8.2f s\n", oque, segundos);
  else std::printf("  %-58s did not get in (%.1f s)\n", oque, -segundos);
}

// The server, and what a browser keeps of it across pages.
class Servidor : public ServidorHttp {
 public:
  using ServidorHttp::ServidorHttp;
  // The cookies a browser keeps across pages: all but the session's.
  std::map<std::string, std::string> DoNavegador(std::map<std::string, std::string> cookies) const {
    cookies.erase(Aplicacao().Config().cookieName);
    return cookies;
  }
};

// The cookies after a sign-in to `login` from `endereco`, in a browser that brought `cookies`
// (nothing when it failed).
std::optional<std::map<std::string, std::string>> Entrada(const Servidor& servidor, const std::string& endereco,
                                                          const std::string& login, const std::string& senha,
                                                          std::map<std::string, std::string> cookies = {}) {
  Navegador n(servidor.Porta(), endereco, std::move(cookies));
  if (!n.AbrePagina() || !n.Entra(login, senha, Clock::now() + limiteEntrada)) return std::nullopt;
  return servidor.DoNavegador(n.Cookies());
}

// The owner's sign-in during a flood on his account, after `aquecimento`.
struct Medida {
  double segundos = 0;
  double novo = 0;  // from a browser that never signed in (when asked)
  long conferidas = 0, conferidasAntes = 0;
};
template <class Durante>
Medida DuranteAEnxurrada(int porta, int adivinhos, int enderecos, std::chrono::seconds aquecimento,
                         const std::map<std::string, std::string>& doDono, bool navegadorNovo, Durante&& durante) {
  Medida m;
  Enxurrada enxurrada(porta, adivinhos, enderecos, "ADMIN");
  std::this_thread::sleep_for(aquecimento);
  m.conferidasAntes = enxurrada.Conferidas();
  m.segundos = SegundosAteEntrar(Navegador(porta, "127.0.0.3", doDono), "ADMIN", "123");
  if (navegadorNovo) m.novo = SegundosAteEntrar(Navegador(porta, "127.0.0.4"), "ADMIN", "123");
  durante();
  m.conferidas = enxurrada.Conferidas();
  return m;
}

void MostraEnxurrada(const Medida& m, double base) {
  std::printf("    %ld wrong passwords checked (%ld of them in the warm-up)\n", m.conferidas, m.conferidasAntes);
  Mostra("  the owner's browser:", m.segundos);
  if (base > 0 && m.segundos > 0)
    std::printf("    ratio to the baseline: %.2f (goal: in within a few seconds)\n", m.segundos / base);
}

}  // namespace

int main(int argc, char** argv) {
  const int adivinhos = argc > 1 ? std::atoi(argv[1]) : 8;
  const int enderecos = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
  const auto aquecimento = std::chrono::seconds(argc > 3 ? std::atoi(argv[3]) : 35);
  const bool navegadorNovo = argc > 4 && std::atoi(argv[4]) != 0;
  if (argc > 5) limiteEntrada = std::chrono::seconds(std::max(1, std::atoi(argv[5])));

  const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-login");
  const fs::path& pasta = pastaDaExecucao.Path();
  cloudstub::CloudStub nuvem;
  nuvem.start();
  server::DefineConfiguracaoNuvem(nuvem.configWithServiceAccount("sincronizacao@bench.local", "bench"));

  double semEnxurrada = 0;
  Medida antesDeReiniciar, depoisDeReiniciar;
  long long pausaDoPlantado = -1;
  std::map<std::string, std::string> doDono;
  bool entrouAntes = false;
  {
    Servidor servidor(pasta, true);
    // A user of VENDAS signs in and plants what his browser kept in the owner's browser; the owner
    // signs in there once and his browser keeps what the server handed it. Their sessions are left.
    const auto intruso = Entrada(servidor, "127.0.0.5", "VENDAS", "senha");
    const auto dono = intruso ? Entrada(servidor, "127.0.0.2", "ADMIN", "123", *intruso) : std::nullopt;
    if (dono && intruso) {
      entrouAntes = true;
      doDono = *dono;
      semEnxurrada = SegundosAteEntrar(Navegador(servidor.Porta(), "127.0.0.2", doDono), "ADMIN", "123");
      antesDeReiniciar = DuranteAEnxurrada(servidor.Porta(), adivinhos, enderecos, aquecimento, doDono, navegadorNovo, [&] {
        Navegador plantado(servidor.Porta(), "127.0.0.6", *intruso);
        if (plantado.AbrePagina()) pausaDoPlantado = plantado.PausaDeUmClique("ADMIN", "errada");
      });
    }
  }
  if (entrouAntes) {
    Servidor servidor(pasta, false);
    depoisDeReiniciar = DuranteAEnxurrada(servidor.Porta(), adivinhos, enderecos, aquecimento, doDono, false, [] {});
  }
  server::DefineConfiguracaoNuvem(std::nullopt);
  nuvem.stop();
  if (!entrouAntes) {
    std::fprintf(stderr, "bench_login: the first sign-ins (ADMIN, VENDAS) failed\n");
    return 1;
  }

  std::printf("bench_login: the owner signs in to ADMIN from a new page of a browser that signed in before\n");
  std::printf("  flood: %d guessers over %d loopback addresses, %lld s of warm-up; sign-ins given up after %lld s\n",
              adivinhos, enderecos, static_cast<long long>(aquecimento.count()),
              static_cast<long long>(limiteEntrada.count()));
  Mostra("without the flood (baseline):", semEnxurrada);
  std::printf("  during the flood:\n");
  MostraEnxurrada(antesDeReiniciar, semEnxurrada);
  if (navegadorNovo) Mostra("  a browser that never signed in:", antesDeReiniciar.novo);
  std::printf("  after a restart of the server, during a new flood:\n");
  MostraEnxurrada(depoisDeReiniciar, semEnxurrada);
  const bool semVez = pausaDoPlantado > 0;
  const char* plantado = "  the VENDAS user's token, planted in the owner's browser before his sign-in, guessing ADMIN:";
  if (pausaDoPlantado < 0) std::printf("%s no answer\n", plantado);
  else
    std::printf("%s\n    %s (goal: made to wait)\n", plantado,
                semVez ? ("made to wait " + std::to_string(pausaDoPlantado) + " ms, like any other").c_str()
                       : "checked at once: it holds the owner's lane");
  const bool ok = antesDeReiniciar.segundos > 0 && depoisDeReiniciar.segundos > 0 && semVez;
  if (!ok) std::printf("  FAILED: the owner did not get in, or the planted token held a lane\n");
  return ok ? 0 : 1;
}
