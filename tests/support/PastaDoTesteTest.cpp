// The tests' folders: a passing test takes its database away, a failing one leaves it and says
// where. The suites below run only in child processes of this program (they are disabled here).
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/ErpFixture.h"

namespace fs = std::filesystem;
using namespace qv::testsupport;

namespace {

// The child's folders, under one of its parent's (the parent's pid comes in the environment).
std::string sub(const std::string& nome) {
  const char* pai = std::getenv("QV_PASTA_TESTE_PAI");
  return std::string("pasta-do-teste/") + (pai ? pai : "avulso") + "/" + nome;
}

// Runs this program's tests that `filtro` names, disabled ones included; their output.
std::string rodaFilho(const std::string& filtro) {
  const std::string comando = "QV_PASTA_TESTE_PAI=" + std::to_string(::getpid()) + " '" +
                              fs::read_symlink("/proc/self/exe").string() +
                              "' --gtest_also_run_disabled_tests --gtest_filter='" + filtro + "' 2>&1";
  std::string saida;
  FILE* filho = ::popen(comando.c_str(), "r");
  std::array<char, 4096> bloco;
  for (std::size_t n; (n = std::fread(bloco.data(), 1, bloco.size(), filho)) > 0;) saida.append(bloco.data(), n);
  ::pclose(filho);
  return saida;
}

class DISABLED_PastaDaSuite : public ::testing::Test {
 protected:
  // A folder asked for outside any test: it belongs to the whole program.
  static void SetUpTestSuite() { copiaBaseErp(pastaTemporaria(sub("suite")) / "erp.fdb"); }
};

TEST_F(DISABLED_PastaDaSuite, Passa) { copiaBaseErp(pastaTemporaria(sub("passa")) / "erp.fdb"); }

TEST_F(DISABLED_PastaDaSuite, Falha) {
  copiaBaseErp(pastaTemporaria(sub("falha")) / "erp.fdb");
  ADD_FAILURE() << "fails on purpose";
}

}  // namespace

TEST(PastaDoTeste, APassingTestTakesItsDatabaseAwayAFailingOneKeepsItAndSaysWhere) {
  struct Caso {
    const char* filtro;
    bool passaFica, falhaFica, suiteFica;
  };
  // This test's own folder, holding the child's.
  const fs::path pai = pastaTemporaria("pasta-do-teste/" + std::to_string(::getpid()));
  for (const auto& c : {Caso{"DISABLED_PastaDaSuite.Passa", false, false, false},
                        Caso{"DISABLED_PastaDaSuite.*", false, true, true}}) {
    SCOPED_TRACE(c.filtro);
    fs::remove_all(pai);
    const std::string saida = rodaFilho(c.filtro);
    EXPECT_NE(saida.find("DISABLED_PastaDaSuite.Passa"), std::string::npos) << saida;  // it ran
    EXPECT_EQ(fs::exists(pai / "passa"), c.passaFica) << saida;
    EXPECT_EQ(fs::exists(pai / "falha" / "erp.fdb"), c.falhaFica) << saida;
    EXPECT_EQ(fs::exists(pai / "suite" / "erp.fdb"), c.suiteFica) << saida;
    for (const char* pasta : {"falha", "suite"})
      EXPECT_EQ(saida.find("[ kept     ] the test's files: " + (pai / pasta).string()) != std::string::npos,
                fs::exists(pai / pasta))
          << saida;
  }
}
