#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Pages.h"
#include "server/Aplicacao.h"
#include "tests/support/ErpFixture.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A copy of the server executable in its own folder, as an installation has it (the test's
// folder: gone once the test passes).
fs::path installation(const std::string& name) {
  fs::path dir = qv::testsupport::pastaTemporaria("startup/" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(QV_SERVER_EXE, dir / "quorvo");
  return dir;
}

struct Process {
  pid_t pid = -1;
  fs::path out;
  int wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -2;  // still running
  }
  std::string output() const {
    std::ifstream in(out);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  ~Process() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// `webDir`, when given, is the web folder the server is pointed at.
void start(Process& p, const fs::path& dir, const std::string& outName, const fs::path& webDir = {}) {
  p.out = dir / outName;
  p.pid = fork();
  if (p.pid == 0) {
    const int fd = open(p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    if (!webDir.empty()) setenv("QV_WEB_DIR", webDir.c_str(), 1);
    const std::string exe = (dir / "quorvo").string();
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

bool listening(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

bool waitListening(int port) {
  for (int i = 0; i < 750; ++i) {
    if (listening(port)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A port below the kernel's ephemeral range: the outgoing connections of the suites running
// beside this one cannot hold it by the time the program binds it.
int freePort() {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> ports(20000, 31999);
  for (;;) {
    const int port = ports(random);
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (free) return port;
  }
}

// Stand-ins for the files every page loads in the web folder `web`: the program's own ones when
// `paginas`, the libraries under vendor/ when `bibliotecas`.
void preencheWeb(const fs::path& web, bool paginas, bool bibliotecas) {
  const auto aplicacao = qv::server::CriaAplicacao(web.string());
  const auto& pagina = aplicacao->Config();
  for (const auto* arquivos : {&pagina.stylesheets, &pagina.scripts})
    for (const auto& arquivo : *arquivos)
      if (arquivo.starts_with("vendor/") ? bibliotecas : paginas) {
        fs::create_directories((web / arquivo).parent_path());
        std::ofstream(web / arquivo) << "/* */";
      }
}

}  // namespace

TEST(Startup, SecondCopyWithoutIniHandsOverAndExits) {
  if (listening(8080)) GTEST_SKIP() << "port 8080 is in use on this machine";
  const fs::path dir = installation("handover");
  Process first, second;
  start(first, dir, "first.txt");
  ASSERT_TRUE(waitListening(8080)) << first.output();
  start(second, dir, "second.txt");
  EXPECT_EQ(second.wait(5s), 0);
  EXPECT_NE(second.output().find("http://localhost:8080"), std::string::npos) << second.output();
  EXPECT_NE(second.output().find("Outra cópia"), std::string::npos) << second.output();
  EXPECT_EQ(first.wait(200ms), -2) << "the first copy keeps serving";
}

TEST(Startup, ActiveIniServesOnItsPortBesideARunningCopy) {
  const int port = freePort();
  const fs::path dir = installation("porta");
  std::ofstream(dir / "multiplainstancia.ini") << "[Configuracao]\r\nativo=1\r\nPorta=" << port << "\r\n";
  Process first, second;
  start(first, dir, "first.txt");
  ASSERT_TRUE(waitListening(port)) << first.output();
  EXPECT_NE(first.output().find("http://localhost:" + std::to_string(port)), std::string::npos);
  // "Ativo" 1 lets a second copy start; it then finds its port taken and says so.
  start(second, dir, "second.txt");
  EXPECT_EQ(second.wait(5s), 1);
  EXPECT_NE(second.output().find("Não foi possível escutar na porta " + std::to_string(port)), std::string::npos)
      << second.output();
}

TEST(Startup, StopsCleanlyOnTerminate) {
  const int port = freePort();
  const fs::path dir = installation("term");
  std::ofstream(dir / "multiplainstancia.ini") << "[Configuracao]\nAtivo=1\nPorta=" << port << "\n";
  Process p;
  start(p, dir, "out.txt");
  ASSERT_TRUE(waitListening(port)) << p.output();
  kill(p.pid, SIGTERM);
  EXPECT_EQ(p.wait(5s), 0);
  EXPECT_NE(p.output().find("Servidor encerrado."), std::string::npos);
}

// A web folder without the browser libraries serves blank pages: the server says at start which
// folder lacks them and how to make them, and still serves; a folder that is not the program's
// web folder at all is named as such.
TEST(Startup, SaysWhatTheWebFolderLacks) {
  struct Caso {
    const char* nome;
    bool paginas;      // the program's own files (runtime, stylesheet)
    bool bibliotecas;  // the libraries under vendor/
    const char* aviso;  // what the warning must say, beside the folder; null: no warning
  };
  for (const auto& c : {Caso{"completa", true, true, nullptr},
                        Caso{"sem-bibliotecas", true, false, "Gere-as na pasta do projeto com: npm ci && bash scripts/copy-web-vendor.sh"},
                        Caso{"vazia", false, false, "confira QV_WEB_DIR"}}) {
    SCOPED_TRACE(c.nome);
    const int port = freePort();
    const fs::path dir = installation(std::string("web-") + c.nome);
    std::ofstream(dir / "multiplainstancia.ini") << "[Configuracao]\nAtivo=1\nPorta=" << port << "\n";
    const fs::path web = dir / "web";
    preencheWeb(web, c.paginas, c.bibliotecas);
    {
      Process p;
      start(p, dir, "out.txt", web);
      ASSERT_TRUE(waitListening(port)) << p.output();
      const std::string saida = p.output();
      if (!c.aviso) {
        EXPECT_EQ(saida.find("não tem"), std::string::npos) << saida;
      } else {
        EXPECT_NE(saida.find(web.string()), std::string::npos) << saida;
        EXPECT_NE(saida.find(c.aviso), std::string::npos) << saida;
      }
    }
  }
}

// Pointed at a folder of its own (QV_WEB_DIR) that lacks the libraries, the server gives a
// command that fills that folder, not the project's web/vendor/: run in the project's folder,
// it leaves nothing missing there. The folder's name needs quoting in a shell.
TEST(Startup, TheLibrariesCommandFillsTheNamedFolder) {
  if (!fs::is_directory(fs::path(QV_SOURCE_DIR) / "node_modules")) GTEST_SKIP() << "npm ci has not run";
  const int port = freePort();
  const fs::path dir = installation("web-propria");
  std::ofstream(dir / "multiplainstancia.ini") << "[Configuracao]\nAtivo=1\nPorta=" << port << "\n";
  const fs::path web = dir / "web d'outra pasta";
  preencheWeb(web, true, false);
  std::string saida;
  {
    Process p;
    start(p, dir, "out.txt", web);
    ASSERT_TRUE(waitListening(port)) << p.output();
    saida = p.output();
  }
  const std::string prefixo = "com: npm ci && ";
  const auto inicio = saida.find(prefixo);
  ASSERT_NE(inicio, std::string::npos) << saida;
  const auto depois = inicio + prefixo.size();
  const std::string comando = saida.substr(depois, saida.find('\n', depois) - depois);
  const std::string shell = "cd '" + std::string(QV_SOURCE_DIR) + "' && " + comando + " > '" +
                            (dir / "copia.txt").string() + "' 2>&1";
  ASSERT_EQ(std::system(shell.c_str()), 0) << comando;
  EXPECT_EQ(qv::ui::MissingPageFiles(qv::server::CriaAplicacao(web.string())->Config()),
            std::vector<std::string>{})
      << comando;
}
