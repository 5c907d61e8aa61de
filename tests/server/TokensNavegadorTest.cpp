#include "server/TokensNavegador.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "tests/support/ErpFixture.h"

using qv::server::TokensNavegador;
namespace fs = std::filesystem;

namespace {

class TokensNavegadorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pasta_ = qv::testsupport::pastaTemporaria(std::string("tokens-navegador.") +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(pasta_);
    fs::create_directories(pasta_ / "outra");
  }

  fs::path Arquivo() const { return pasta_ / TokensNavegador::kArquivoChave; }
  // A key as a server keeps it, with a token it signed.
  std::pair<std::string, std::string> ChaveComToken() {
    const std::string cookie = TokensNavegador(pasta_ / "outra").Entrou("", "ADMIN", "HASH", agora_);
    std::ifstream in(pasta_ / "outra" / TokensNavegador::kArquivoChave);
    return {std::string(std::istreambuf_iterator<char>(in), {}), cookie};
  }
  void Escreve(const std::string& texto, fs::perms modo = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(Arquivo(), std::ios::binary) << texto;
    fs::permissions(Arquivo(), modo);
  }

  fs::path pasta_;
  TokensNavegador::Relogio::time_point agora_ = TokensNavegador::Relogio::now();
};

}  // namespace

// The browser that signs in to one account after another keeps the tokens of its last few, each
// good on its own account only; a cookie of any length is read only as far as that.
TEST_F(TokensNavegadorTest, ACookieKeepsTheLastAccountsEachOnItsOwn) {
  const TokensNavegador tokens(pasta_);
  const std::vector<std::string> contas{"ADMIN", "VENDAS", "CONSULTA", "CAIXA", "GERENTE"};
  std::string cookie;
  for (const auto& conta : contas) cookie = tokens.Entrou(cookie, conta, "HASH-" + conta, agora_);
  for (std::size_t i = 0; i < contas.size(); ++i) {
    SCOPED_TRACE(contas[i]);
    const auto token = tokens.DaConta(cookie, contas[i], agora_);
    EXPECT_EQ(token.has_value(), i + TokensNavegador::kMaxContas >= contas.size());
    if (!token) continue;
    EXPECT_TRUE(tokens.MesmaSenha(*token, "HASH-" + contas[i]));
    EXPECT_FALSE(tokens.MesmaSenha(*token, "HASH-" + contas[(i + 1) % contas.size()]));
  }
  EXPECT_FALSE(tokens.DaConta(cookie, "OUTRO", agora_));

  const std::string deVendas = tokens.Entrou("", "VENDAS", "HASH-VENDAS", agora_);
  std::string longo;
  for (int i = 0; i < 1000; ++i) longo += "lixo~";
  EXPECT_FALSE(tokens.DaConta(longo + deVendas, "VENDAS", agora_));
  EXPECT_TRUE(tokens.DaConta("lixo~" + deVendas, "VENDAS", agora_));
}

// The key is kept in the data folder, private, and read again by the next process; another data
// folder has a key of its own.
TEST_F(TokensNavegadorTest, TheKeyOfTheDataFolderOutlivesTheProcess) {
  const std::string cookie = TokensNavegador(pasta_).Entrou("", "ADMIN", "HASH", agora_);
  EXPECT_EQ(fs::status(pasta_ / TokensNavegador::kArquivoChave).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(TokensNavegador(pasta_).DaConta(cookie, "ADMIN", agora_));
  EXPECT_FALSE(TokensNavegador(pasta_ / "outra").DaConta(cookie, "ADMIN", agora_));
}

// The key is read however the file ends, and a file that holds no key, or cannot be read, is never
// replaced: the log says which file and why. Opening never waits on a pipe, and a key others could
// read becomes private.
TEST_F(TokensNavegadorTest, AKeyFileIsReadAsItStandsAndNeverReplaced) {
  const auto [chave, token] = ChaveComToken();
  const auto privado = fs::perms::owner_read | fs::perms::owner_write;
  const auto publico = privado | fs::perms::group_read | fs::perms::others_read;
  struct Caso {
    const char* nome;
    std::function<void()> planta;
    bool valeOToken;         // the token signed with `chave` still holds
    const char* log;         // what the log says of the file, besides its name (empty: nothing)
    fs::perms modoDepois;    // the file's mode afterwards (a key file)
  };
  std::vector<Caso> casos{
      {"a line end after the key", [&] { Escreve(chave + "\n"); }, true, "", privado},
      {"blanks and a CR LF", [&] { Escreve(chave + "  \r\n"); }, true, "", privado},
      {"readable by others", [&] { Escreve(chave, publico); }, true, "agora só o usuário do servidor a lê (0600)",
       privado},
      {"junk", [&] { Escreve("isto não é uma chave\n"); }, false, "não contém uma chave", privado},
      {"a key and more", [&] { Escreve(chave + "\n" + chave); }, false, "não contém uma chave", privado},
      {"a pipe", [&] { ASSERT_EQ(::mkfifo(Arquivo().c_str(), 0600), 0); }, false, "não é um arquivo comum", {}},
      {"a folder", [&] { fs::create_directory(Arquivo()); }, false, "não é um arquivo comum", {}},
  };
  // Root reads whatever the mode says.
  if (::geteuid() != 0)
    casos.push_back({"unreadable", [&] { Escreve(chave, fs::perms::none); }, false, "sem permissão de leitura",
                     fs::perms::none});
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(Arquivo());
    c.planta();
    const auto antes = fs::symlink_status(Arquivo());
    const std::string conteudo = fs::is_regular_file(antes) && c.modoDepois != fs::perms::none
                                     ? std::string(std::istreambuf_iterator<char>(std::ifstream(Arquivo()).rdbuf()), {})
                                     : "";
    ::testing::internal::CaptureStderr();
    const TokensNavegador tokens(pasta_);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(tokens.DaConta(token, "ADMIN", agora_).has_value(), c.valeOToken);
    if (std::string(c.log).empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(log.find(Arquivo().string()), std::string::npos) << log;
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
    // Left as it was: the same kind of file, the same content.
    const auto depois = fs::symlink_status(Arquivo());
    EXPECT_EQ(depois.type(), antes.type());
    if (fs::is_regular_file(depois)) EXPECT_EQ(depois.permissions(), c.modoDepois);
    if (!conteudo.empty())
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(std::ifstream(Arquivo()).rdbuf()), {}), conteudo);
  }
}

// While the file holds no key, a key in memory signs; once the file can be read its key signs, and
// the tokens signed meanwhile give no standing. The log says the failure once, however often the
// file is tried.
TEST_F(TokensNavegadorTest, AKeyInMemoryGivesWayToTheFileOnceItCanBeRead) {
  const auto [chave, token] = ChaveComToken();
  Escreve("lixo");
  ::testing::internal::CaptureStderr();
  TokensNavegador tokens(pasta_);
  const std::string provisorio = tokens.Entrou("", "ADMIN", "HASH", agora_);
  tokens.ConfereChave();
  EXPECT_FALSE(tokens.ChaveDoArquivo());
  EXPECT_TRUE(tokens.DaConta(provisorio, "ADMIN", agora_));
  EXPECT_FALSE(tokens.DaConta(token, "ADMIN", agora_));
  Escreve(chave + "\n");
  tokens.ConfereChave();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(tokens.ChaveDoArquivo());
  EXPECT_TRUE(tokens.DaConta(token, "ADMIN", agora_));
  EXPECT_FALSE(tokens.DaConta(provisorio, "ADMIN", agora_));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;  // the failure once, then the file read
}

// A file that cannot be written keeps the key in memory, which the file gets once it can be written.
TEST_F(TokensNavegadorTest, AKeyThatCouldNotBeKeptIsKeptLater) {
  fs::remove_all(pasta_);  // no data folder yet
  ::testing::internal::CaptureStderr();
  TokensNavegador tokens(pasta_);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("não foi gravada em " + Arquivo().string()), std::string::npos) << log;
  const std::string cookie = tokens.Entrou("", "ADMIN", "HASH", agora_);
  fs::create_directories(pasta_);
  tokens.ConfereChave();
  EXPECT_TRUE(tokens.ChaveDoArquivo());
  EXPECT_TRUE(TokensNavegador(pasta_).DaConta(cookie, "ADMIN", agora_));
}

// A cookie never carries the tokens of more than the last few accounts, and a token given more than
// a day ahead of this clock (another machine's) is none.
TEST_F(TokensNavegadorTest, ACookieIsBoundedAndATokenFromTheFutureIsNone) {
  const TokensNavegador tokens(pasta_);
  std::string cookie;
  for (const char* conta : {"A", "B", "C", "D", "E", "F"}) cookie = tokens.Entrou(cookie, conta, "HASH", agora_);
  EXPECT_EQ(std::count(cookie.begin(), cookie.end(), '~') + 1, static_cast<long>(TokensNavegador::kMaxContas));

  for (const auto& [adiante, vale] : std::vector<std::pair<std::chrono::hours, bool>>{
           {std::chrono::hours(23), true}, {std::chrono::hours(25), false}}) {
    SCOPED_TRACE(adiante.count());
    const std::string futuro = tokens.Entrou("", "ADMIN", "HASH", agora_ + adiante);
    EXPECT_EQ(tokens.DaConta(futuro, "ADMIN", agora_).has_value(), vale);
  }
}

// A token of any account signed here and within its days says the browser signed in here before.
TEST_F(TokensNavegadorTest, ATokenOfAnyAccountSaysTheBrowserSignedInHereBefore) {
  const TokensNavegador tokens(pasta_);
  const std::string cookie = tokens.Entrou("", "VENDAS", "HASH", agora_);
  EXPECT_TRUE(tokens.DeAlgumaConta(cookie, agora_));
  EXPECT_TRUE(tokens.DeAlgumaConta("lixo~" + cookie, agora_));
  EXPECT_FALSE(tokens.DeAlgumaConta("", agora_));
  EXPECT_FALSE(tokens.DeAlgumaConta("lixo", agora_));
  EXPECT_FALSE(tokens.DeAlgumaConta(cookie.substr(0, cookie.size() - 1), agora_));
  EXPECT_FALSE(tokens.DeAlgumaConta(cookie, agora_ + TokensNavegador::kValidade));
  EXPECT_FALSE(TokensNavegador(pasta_ / "outra").DeAlgumaConta(cookie, agora_));
}
