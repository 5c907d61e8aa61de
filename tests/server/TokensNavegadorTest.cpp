#include "server/TokensNavegador.h"

#include <gtest/gtest.h>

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
