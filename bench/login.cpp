// The owner's way in while wrong passwords for his account flood in. The server listens on a
// loopback port; every client speaks HTTP from a loopback address of its own (127.0.0.x) and
// follows the server's `retryAfter` as the browser's runtime does. The owner signed in once before
// from his browser (which kept what the server handed it); then he opens a new page and signs in:
//   1. with nobody else about (the baseline);
//   2. while guessers send wrong passwords for the same account from several addresses (after a
//      warm-up that takes the account's pause to its ceiling);
//   3. optionally, from a browser that never signed in, during the same flood.
// Prints the time to the desktop of each and the ratio of 2 to 1, and how many guesses the flood
// had checked meanwhile.
//
//   build/bench/bench_login [guessers] [addresses] [warm-up s] [new-browser]
//                           (defaults 8 guessers over 4 addresses, 35 s; new-browser: 1 to run 3)
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/BaseBench.h"
#include "platform/ui/HttpServer.h"
#include "server/Aplicacao.h"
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
  bool parar = false;

  // Waits `tempo`; false when told to stop meanwhile.
  bool Espera(std::chrono::milliseconds tempo) {
    std::unique_lock lk(mutex);
    return !cv.wait_for(lk, tempo, [this] { return parar; });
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
  // True when the desktop came; false on a wrong password, or when `parada` stops it.
  bool Entra(const std::string& login, const std::string& senha, Parada* parada = nullptr) {
    const std::string clique = R"("form":"TfrmLogin","control":"btnAcessar","event":"click","values":{"TfrmLogin":{)"
                               R"("edtLogin":)" + ui::Json(login).dump() + R"(,"edtSenha":)" + ui::Json(senha).dump() + "}}";
    ++seq_;
    for (;;) {
      const ui::Json resposta = Evento(clique, false);
      if (!resposta.is_object()) return false;
      const auto pausa = std::chrono::milliseconds(resposta.value("retryAfter", 0LL));
      if (pausa.count() == 0) return resposta.dump().find(R"("form":"TPrincDesktop")") != std::string::npos;
      if (!parada) std::this_thread::sleep_for(pausa);
      else if (!parada->Espera(pausa)) return false;
    }
  }

 private:
  ui::Json Evento(const std::string& campos, bool novoSeq = true) {
    if (novoSeq) ++seq_;
    const std::string corpo = "{" + campos + R"(,"page":")" + page_ + R"(","seq":)" + std::to_string(seq_) + "}";
    const auto [status, resposta] = Pede("POST /ui/event HTTP/1.1\r\nContent-Type: application/json\r\n", corpo);
    return status == 200 ? ui::Json::parse(resposta, nullptr, false) : ui::Json();
  }

  // One request on a connection of its own; the status and the body, the cookies kept.
  std::pair<int, std::string> Pede(const std::string& inicio, const std::string& corpo) {
    std::string cabecalho = inicio + "Host: localhost\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(corpo.size()) + "\r\n";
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
    return {testsupport::Status(resposta), fimCabecalho == std::string::npos ? "" : resposta.substr(fimCabecalho + 4)};
  }

  int porta_;
  std::string endereco_;
  std::map<std::string, std::string> cookies_;
  std::string page_;
  long long seq_ = 0;
  int paginas_ = 0;
};

// Seconds from a new page of `navegador` to the desktop; negative when it did not get in.
double SegundosAteEntrar(Navegador navegador, const std::string& login, const std::string& senha) {
  const auto inicio = Clock::now();
  const bool entrou = navegador.AbrePagina() && navegador.Entra(login, senha);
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
          if (!n.Entra(login, "errada" + std::to_string(tentativa), &parada_) && !parada_.parar) ++conferidas_;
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

}  // namespace

int main(int argc, char** argv) {
  const int adivinhos = argc > 1 ? std::atoi(argv[1]) : 8;
  const int enderecos = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
  const auto aquecimento = std::chrono::seconds(argc > 3 ? std::atoi(argv[3]) : 35);
  const bool navegadorNovo = argc > 4 && std::atoi(argv[4]) != 0;

  const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-login");
  const fs::path& pasta = pastaDaExecucao.Path();
  auto& sm = server::TuSM::Create(pasta.string(), 8080);
  BaseComObjetos(sm, pasta / "erp.fdb");
  ui::HttpServer http(server::LimitesConexao());
  sm.MontaServidorHttp(http);
  const int porta = http.bind_to_any_port("127.0.0.1");
  std::thread escuta([&] { http.listen_after_bind(); });

  // The owner signs in once; his browser keeps what the server handed it, his session is left.
  Navegador antes(porta, "127.0.0.2");
  if (!antes.AbrePagina() || !antes.Entra("ADMIN", "123")) {
    std::fprintf(stderr, "the owner's first sign-in failed\n");
    return 1;
  }
  std::map<std::string, std::string> doDono = antes.Cookies();
  doDono.erase(sm.Aplicacao().Config().cookieName);

  const double semEnxurrada = SegundosAteEntrar(Navegador(porta, "127.0.0.2", doDono), "ADMIN", "123");
  double comEnxurrada = 0, novo = 0;
  long conferidasAntes = 0, conferidas = 0;
  {
    Enxurrada enxurrada(porta, adivinhos, enderecos, "ADMIN");
    std::this_thread::sleep_for(aquecimento);
    conferidasAntes = enxurrada.Conferidas();
    comEnxurrada = SegundosAteEntrar(Navegador(porta, "127.0.0.3", doDono), "ADMIN", "123");
    if (navegadorNovo) novo = SegundosAteEntrar(Navegador(porta, "127.0.0.4"), "ADMIN", "123");
    conferidas = enxurrada.Conferidas();
  }

  std::printf("bench_login: the owner signs in to ADMIN from a new page of a browser that signed in before\n");
  std::printf("  flood: %d guessers over %d loopback addresses, %lld s of warm-up; %ld wrong passwords checked\n",
              adivinhos, enderecos, static_cast<long long>(aquecimento.count()), conferidas);
  std::printf("         (%ld of them in the warm-up)\n", conferidasAntes);
  Mostra("without the flood (baseline):", semEnxurrada);
  Mostra("during the flood:", comEnxurrada);
  if (navegadorNovo) Mostra("during the flood, from a browser that never signed in:", novo);
  if (semEnxurrada > 0 && comEnxurrada > 0)
    std::printf("  ratio during/without the flood: %.2f (goal: in within a few seconds)\n", comEnxurrada / semEnxurrada);

  http.stop();
  escuta.join();
  server::TuSM::Destroy();
  return comEnxurrada > 0 ? 0 : 1;
}
