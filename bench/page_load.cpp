// The login page as a browser loads it, from the server of the program on the project's web
// folder: the page, every file it names, the login form's template and the images that names,
// over 6 connections as chromium opens them and asking as it asks (its Accept-Encoding):
//   - cold (the browser keeps nothing): the first load after the server started, then the median
//     of further loads; against the same files asked plainly (no Accept-Encoding) in the same run;
//   - warm (the browser sends back the validators it kept): what bodies still come;
//   - the desktop after sign-in (the click on "Acessar", then the desktop's template), cold and warm.
// Then the server's CPU per request for the page's largest script (the process's CPU, the client
// reading without decoding), its first request apart; and another address's `GET /` while 4
// addresses each keep 16 requests for that script in flight (their threads at the lowest
// priority, as a crowd elsewhere), its p99 against alone.
//
//   build/bench/bench_page_load [loads] [seconds of the flood]      (defaults 10, 5)
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BaseBench.h"
#include "bench/ComoNavegador.h"
#include "bench/Medicao.h"
#include "bench/ServidorHttp.h"
#include "cloudstub/CloudStub.h"
#include "platform/ui/HttpServer.h"
#include "platform/ui/Pages.h"
#include "server/Aplicacao.h"
#include "server/ConfigNuvem.h"
#include "tests/support/RawClients.h"
#include "tests/support/ScratchFolder.h"

using namespace qv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kConexoesDoNavegador = 6;  // chromium's connections to one server

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double CpuDoProcessoMs() {
  rusage uso{};
  ::getrusage(RUSAGE_SELF, &uso);
  return (uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) * 1e3 + (uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e3;
}

// How a load asks: as chromium (its encodings, and the validators it kept when warm) or plainly.
enum class Modo { Plano, Frio, Morno };

// What a browser keeps between loads: each file with its validator.
struct Guardado {
  std::string etag, corpo;
};
using Guardados = std::map<std::string, Guardado>;

struct Carga {
  double ms = 0;
  double cpuMs = 0;  // the process's CPU during the load
  std::size_t pedidos = 0, bytesNoFio = 0, corpos = 0, naoMudaram = 0, erros = 0;
  void Soma(const Carga& c) {
    pedidos += c.pedidos, bytesNoFio += c.bytesNoFio, corpos += c.corpos, naoMudaram += c.naoMudaram, erros += c.erros;
  }
};

// The files a page or template names (src and href), or an event's reply names (pictures and
// sheets of the web folder), as paths of the server.
std::vector<std::string> Referencias(const std::string& html) {
  static const std::regex ref(R"re((?:src=|href=|:)"((?:img|css|js|vendor)?/?[^"#:\\]+\.(?:svg|png|jpg|gif|ico|css|js))")re");
  std::vector<std::string> caminhos;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), ref); it != std::sregex_iterator(); ++it) {
    std::string c = (*it)[1];
    caminhos.push_back(c.front() == '/' ? c : "/" + c);
  }
  return caminhos;
}

httplib::Headers Cabecalhos(Modo modo, const std::string& cookie) {
  httplib::Headers h;
  if (modo != Modo::Plano) h.emplace("Accept-Encoding", kAcceptEncodingDoNavegador);
  if (!cookie.empty()) h.emplace("Cookie", cookie);
  return h;
}

// Bytes on the wire: the stated length (the client hands the body decoded).
std::size_t BytesNoFio(const httplib::Response& r) {
  return r.has_header("Content-Length") ? std::stoul(r.get_header_value("Content-Length")) : r.body.size();
}

// Fetches `caminhos` over the browser's connections; keeps or sends back the validators.
Carga Busca(int porta, const std::vector<std::string>& caminhos, Modo modo, Guardados& guardados,
            std::vector<std::string>* corpos = nullptr) {
  Carga c;
  std::mutex mutex;
  std::atomic<std::size_t> proximo{0};
  if (corpos) corpos->assign(caminhos.size(), {});
  std::vector<std::thread> conexoes;
  for (int k = 0; k < std::min<int>(kConexoesDoNavegador, static_cast<int>(caminhos.size())); ++k)
    conexoes.emplace_back([&] {
      httplib::Client cli("127.0.0.1", porta);
      cli.set_keep_alive(true);
      for (std::size_t i; (i = proximo++) < caminhos.size();) {
        httplib::Headers h = Cabecalhos(modo, "");
        {
          std::lock_guard lock(mutex);
          if (modo == Modo::Morno && guardados.count(caminhos[i]))
            h.emplace("If-None-Match", guardados[caminhos[i]].etag);
        }
        auto r = cli.Get(caminhos[i].c_str(), h);
        std::lock_guard lock(mutex);
        ++c.pedidos;
        if (!r || (r->status != 200 && r->status != 304)) {
          ++c.erros;
          continue;
        }
        c.bytesNoFio += BytesNoFio(*r);
        if (r->status == 304) ++c.naoMudaram;
        else ++c.corpos;
        if (r->status == 200 && r->has_header("ETag")) guardados[caminhos[i]] = {r->get_header_value("ETag"), r->body};
        if (corpos) (*corpos)[i] = r->status == 200 ? r->body : guardados[caminhos[i]].corpo;
      }
    });
  for (auto& t : conexoes) t.join();
  return c;
}

// One browser page of the server: its session's cookie and the events' sequence.
class Pagina {
 public:
  explicit Pagina(int porta) : porta_(porta), cli_("127.0.0.1", porta) { cli_.set_keep_alive(true); }

  // The login page and everything it loads, as `modo` asks.
  Carga AbreLogin(Modo modo, Guardados& guardados) {
    const auto inicio = Clock::now();
    const double cpu = CpuDoProcessoMs();
    Carga c;
    auto pagina = cli_.Get("/", Cabecalhos(modo, ""));
    if (!pagina || pagina->status != 200) return Falhou();
    const std::string setCookie = pagina->get_header_value("Set-Cookie");
    cookie_ = setCookie.substr(0, setCookie.find(';'));
    c.pedidos = 1, c.corpos = 1, c.bytesNoFio = BytesNoFio(*pagina);
    // The runtime starts the session while the page's files load.
    std::thread inicia([&] { Evento(modo, R"("event":"$start")"); });
    c.Soma(Busca(porta_, Referencias(pagina->body), modo, guardados));
    inicia.join();
    c.Soma(Formulario("TfrmLogin", modo, guardados));
    c.ms = Ms(Clock::now() - inicio);
    c.cpuMs = CpuDoProcessoMs() - cpu;
    return c;
  }

  // The click on "Acessar" and the desktop it shows.
  Carga Entra(Modo modo, Guardados& guardados) {
    const auto inicio = Clock::now();
    const double cpu = CpuDoProcessoMs();
    Carga c;
    auto clique = Evento(modo, R"("form":"TfrmLogin","control":"btnAcessar","event":"click",)"
                               R"("values":{"TfrmLogin":{"edtLogin":"ADMIN","edtSenha":"123"}})");
    if (!clique || clique->body.find(R"("form":"TPrincDesktop")") == std::string::npos) return Falhou();
    c.pedidos = 1, c.corpos = 1, c.bytesNoFio = BytesNoFio(*clique);
    c.Soma(Formulario("TPrincDesktop", modo, guardados));
    c.Soma(Busca(porta_, Referencias(clique->body), modo, guardados));
    c.ms = Ms(Clock::now() - inicio);
    c.cpuMs = CpuDoProcessoMs() - cpu;
    return c;
  }

 private:
  static Carga Falhou() {
    Carga c;
    c.erros = 1;
    return c;
  }

  // A form's template and the files it names.
  Carga Formulario(const std::string& forma, Modo modo, Guardados& guardados) {
    std::vector<std::string> corpo;
    Carga c = Busca(porta_, {"/ui/form/" + forma}, modo, guardados, &corpo);
    if (!corpo.front().empty()) c.Soma(Busca(porta_, Referencias(corpo.front()), modo, guardados));
    return c;
  }

  httplib::Result Evento(Modo modo, const std::string& campos) {
    const std::string corpo = "{" + campos + R"(,"page":"p1","seq":)" + std::to_string(++seq_) + "}";
    return cli_.Post("/ui/event", Cabecalhos(modo, cookie_), corpo, "application/json");
  }

  int porta_;
  httplib::Client cli_;
  std::string cookie_;
  long seq_ = 0;
};

struct Serie {
  std::vector<double> ms, cpuMs;
  Carga soma;
  void Junta(const Carga& c) {
    ms.push_back(c.ms), cpuMs.push_back(c.cpuMs), soma.Soma(c);
  }
};

void Imprime(const char* oque, const Serie& s) {
  const double n = static_cast<double>(std::max<std::size_t>(1, s.ms.size()));
  std::printf("  %-34s %8.1f ms  cpu %7.1f ms  %3zu requests  %9.0f bytes on the wire  %3.0f bodies  %3.0f not "
              "modified  errors %zu\n",
              oque, Mediana(s.ms), Mediana(s.cpuMs), static_cast<std::size_t>(s.soma.pedidos / n),
              s.soma.bytesNoFio / n, s.soma.corpos / n, s.soma.naoMudaram / n, s.soma.erros);
}

// One request on a connection of its own from `endereco`; the answer's bytes.
std::string PedeDe(int porta, const std::string& endereco, const std::string& pedido) {
  const int fd = testsupport::Connect(porta, endereco);
  if (fd < 0) return {};
  std::string resposta;
  if (testsupport::SendAll(fd, pedido)) resposta = testsupport::Receive(fd, 30s);
  ::close(fd);
  return resposta;
}

// One request from `endereco` whose answer is dropped as it comes, without copying it (so the
// machine's CPU goes to the server, not to this client); the answer's status.
int PedeEDescarta(int porta, const std::string& endereco, const std::string& pedido) {
  const int fd = testsupport::Connect(porta, endereco);
  if (fd < 0) return 0;
  const timeval espera{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
  char inicio[32] = {};
  int status = 0;
  if (testsupport::SendAll(fd, pedido) && ::recv(fd, inicio, sizeof inicio - 1, MSG_WAITALL) > 12)
    status = testsupport::Status(inicio);
  while (::recv(fd, nullptr, 1 << 20, MSG_TRUNC) > 0) {
  }
  ::close(fd);
  return status;
}

// The crowd's own threads yield to the server's: a crowd on the wire spends its own machine's
// CPU, not the server's. They still ask as fast as the server answers (the count of answers shows it).
void EmSegundoPlano() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19); }

// The times of `GET /` of one open session from 127.0.0.9, for `duracao`.
std::vector<double> TemposDaPagina(int porta, const std::string& cookie, std::chrono::seconds duracao) {
  std::vector<double> tempos;
  const std::string pedido = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAccept-Encoding: " +
                             std::string(kAcceptEncodingDoNavegador) + "\r\nCookie: " + cookie + "\r\n\r\n";
  for (const auto fim = Clock::now() + duracao; Clock::now() < fim;) {
    const auto t0 = Clock::now();
    if (testsupport::Status(PedeDe(porta, "127.0.0.9", pedido)) == 200) tempos.push_back(Ms(Clock::now() - t0));
  }
  std::sort(tempos.begin(), tempos.end());
  return tempos;
}

double P99(const std::vector<double>& v) { return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 99 / 100)]; }

}  // namespace

int main(int argc, char** argv) {
  const int cargas = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const auto duracaoDaEnxurrada = std::chrono::seconds(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
  const qv::testsupport::ScratchFolder pastaDaExecucao("qv-bench-page-load");
  cloudstub::CloudStub nuvem;
  nuvem.start();
  server::DefineConfiguracaoNuvem(nuvem.configWithServiceAccount("sincronizacao@bench.local", "bench"));
  int falhas = 0;
  {
    ServidorHttp servidor(pastaDaExecucao.Path(), true);
    const int porta = servidor.Porta();

    Serie primeira, frio, morno, plano, desktopFrio, desktopMorno, desktopPlano;
    {
      Guardados g;
      primeira.Junta(Pagina(porta).AbreLogin(Modo::Frio, g));
    }
    Guardados doNavegador, doDesktop;
    for (int i = 0; i < cargas; ++i) {
      Guardados vazio, vazioDoDesktop, semValidadores;
      Pagina p(porta);
      frio.Junta(p.AbreLogin(Modo::Frio, vazio));
      desktopFrio.Junta(p.Entra(Modo::Frio, vazioDoDesktop));
      Pagina q(porta);
      plano.Junta(q.AbreLogin(Modo::Plano, semValidadores));
      desktopPlano.Junta(q.Entra(Modo::Plano, semValidadores));
      if (i == 0) doNavegador = vazio, doDesktop = vazioDoDesktop;
    }
    for (int i = 0; i < cargas; ++i) {
      Pagina p(porta);
      morno.Junta(p.AbreLogin(Modo::Morno, doNavegador));
      desktopMorno.Junta(p.Entra(Modo::Morno, doDesktop));
    }

    // The largest script the page loads, and the server's CPU for each request of it.
    std::string maior;
    std::size_t tamanho = 0;
    for (const auto& c : Referencias(ui::RenderShellPage(servidor.Aplicacao()))) {
      std::error_code e;
      const auto t = fs::file_size(fs::path(server::TuSM::PastaWeb()) / c.substr(1), e);
      if (!e && t > tamanho) maior = c, tamanho = t;
    }
    httplib::Client cli("127.0.0.1", porta);
    cli.set_decompress(false);  // a client that only reads: the CPU is the server's
    PedeComoNavegador(cli);
    const int pedidos = 50;
    const double cpuAntes = CpuDoProcessoMs();
    std::size_t bytesBr = 0;
    for (int i = 0; i < pedidos; ++i)
      if (auto r = cli.Get(maior.c_str()); r && r->status == 200) bytesBr = r->body.size();
    const double cpuPorPedido = (CpuDoProcessoMs() - cpuAntes) / pedidos;

    // Another address's page while 4 addresses keep 16 requests each for that script in flight.
    Pagina sessao(porta);
    Guardados g;
    sessao.AbreLogin(Modo::Frio, g);
    const std::string cookie = [&] {
      auto r = httplib::Client("127.0.0.1", porta).Get("/");
      const std::string s = r ? r->get_header_value("Set-Cookie") : "";
      return s.substr(0, s.find(';'));
    }();
    // The page itself, made per request, asked by 8 browsers at once.
    const double cpuAntesDaPagina = CpuDoProcessoMs();
    {
      std::vector<std::thread> navegadores;
      for (int n = 0; n < 8; ++n)
        navegadores.emplace_back([&] {
          httplib::Client c("127.0.0.1", porta);
          c.set_decompress(false);
          PedeComoNavegador(c);
          for (int i = 0; i < pedidos; ++i) c.Get("/", {{"Cookie", cookie}});
        });
      for (auto& t : navegadores) t.join();
    }
    const double cpuPorPagina = (CpuDoProcessoMs() - cpuAntesDaPagina) / (8 * pedidos);
    const auto sozinha = TemposDaPagina(porta, cookie, duracaoDaEnxurrada);
    std::vector<double> comEnxurrada;
    std::atomic<long> doScript{0};
    {
      std::atomic<bool> parar{false};
      std::vector<std::thread> enxurrada;
      const std::string pedido = "GET " + maior + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAccept-Encoding: " +
                                 kAcceptEncodingDoNavegador + "\r\n\r\n";
      for (int e = 0; e < 4; ++e)
        for (int k = 0; k < 16; ++k)
          enxurrada.emplace_back([&, endereco = "127.0.0." + std::to_string(20 + e)] {
            EmSegundoPlano();
            while (!parar)
              if (PedeEDescarta(porta, endereco, pedido) == 200) ++doScript;
          });
      comEnxurrada = TemposDaPagina(porta, cookie, duracaoDaEnxurrada);
      parar = true;
      for (auto& t : enxurrada) t.join();
    }

    std::printf("bench_page_load: the login page and the desktop, loaded as chromium loads them (%d loads, median)\n",
                cargas);
    Imprime("login, first after the start", primeira);
    Imprime("login, cold", frio);
    Imprime("login, plain (no Accept-Encoding)", plano);
    Imprime("login, warm (validators kept)", morno);
    Imprime("desktop after sign-in, cold", desktopFrio);
    Imprime("desktop after sign-in, plain", desktopPlano);
    Imprime("desktop after sign-in, warm", desktopMorno);
    const double razao = Mediana(frio.ms) / std::max(1e-9, Mediana(plano.ms));
    std::printf("  login cold / plain: %.2f (goal: at most 1.5)\n", razao);
    const std::size_t corposMornos = morno.soma.corpos - morno.ms.size();  // the page itself is made per request
    std::printf("  static bodies in a warm reload: %zu (goal: 0)\n", corposMornos);
    std::printf("  %s (%zu bytes, %zu with br): server CPU per request %.2f ms (goal: at most 5)\n", maior.c_str(),
                tamanho, bytesBr, cpuPorPedido);
    std::printf("  GET / (the page, made per request), 8 browsers at once: CPU per request %.2f ms\n",
                cpuPorPagina);
    std::printf("  GET / of another address: p99 alone %.2f ms, beside 4 addresses x 16 requests for %s %.2f ms "
                "(%ld of them answered): %.2fx (goal: under 3x)\n",
                P99(sozinha), maior.c_str(), P99(comEnxurrada), doScript.load(),
                P99(comEnxurrada) / std::max(1e-9, P99(sozinha)));
    const bool erros = frio.soma.erros + morno.soma.erros + plano.soma.erros + desktopFrio.soma.erros +
                           desktopMorno.soma.erros + primeira.soma.erros >
                       0;
    if (erros) std::printf("  FAILED: some requests were not answered 200 or 304\n");
    falhas = erros ? 1 : 0;
  }
  server::DefineConfiguracaoNuvem(std::nullopt);
  nuvem.stop();
  return falhas;
}
