/*
 * Tests the URL opener. MensagemErroAbrirURL turns result codes into messages: named texts for 0,
 * 2, 3 and 11, a numbered generic text for 5 and 32, and an empty text for 33 and 42. AbrirURL
 * takes the URL plus an opener path, a print callback and an error callback. The fixture sets
 * DISPLAY and writes a shell script opener that records its argument in dir_/arg and ends with a
 * chosen status.
 */
#include "OpenUrl.h"

#include <sys/stat.h>

#include <cstdlib>
#include <future>

#include "TempDir.h"

using namespace qv::os;

TEST(OpenUrl, MessagesOfFailedResults) {
  const struct {
    int result;
    const char* message;
  } cases[] = {
      {0, "Erro: Sem memória."},
      {2, "Erro: Arquivo não encontrado."},
      {3, "Erro: Diretório não encontrado."},
      {11, "Erro: Arquivo corrompido ou Inválido."},
      {5, "Erro Nr: 5 na Execução do Sistema, caso persista, contate o suporte."},
      {32, "Erro Nr: 32 na Execução do Sistema, caso persista, contate o suporte."},
      {33, ""},
      {42, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MensagemErroAbrirURL(c.result), c.message) << c.result;
}

class OpenUrlTest : public TempDirTest {
 protected:
  // Each test starts with DISPLAY set and WAYLAND_DISPLAY unset, so only the test that unsets
  // DISPLAY takes the printing path.
  void SetUp() override {
    TempDirTest::SetUp();
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", ":99", 1);
  }
  void TearDown() override {
    ::unsetenv("DISPLAY");
    TempDirTest::TearDown();
  }

  // An opener that records its argument and ends with the given status.
  std::string fakeOpener(int exitStatus) {
    const auto script = dir_ / "opener";
    // printf '%s' writes the URL without a newline, so readFile can compare it exactly.
    writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + (dir_ / "arg").string() + "'\nexit " +
                          std::to_string(exitStatus) + "\n");
    ::chmod(script.c_str(), 0755);
    return script.string();
  }
};

TEST_F(OpenUrlTest, WithoutADisplayTheUrlIsPrinted) {
  ::unsetenv("DISPLAY");
  std::string printed;
  // No opener runs in this case, which is proved by dir_/arg not existing afterwards.
  AbrirURL("http://localhost:8080", {fakeOpener(0), [&](const std::string& url) { printed = url; },
                                     [](const std::string& m) { ADD_FAILURE() << m; }});
  EXPECT_EQ(printed, "http://localhost:8080");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "arg"));
}

TEST_F(OpenUrlTest, MissingOpenerIsFileNotFound) {
  std::string error;
  AbrirURL("http://localhost:8080",
           {(dir_ / "nao-existe").string(), nullptr, [&](const std::string& m) { error = m; }});
  EXPECT_EQ(error, "Erro: Arquivo não encontrado.");
}

TEST_F(OpenUrlTest, OpenerFailureIsReportedWhenItEnds) {
  // The failure arrives only when the opener ends, through the callback. The promise lets the test
  // wait up to 60 seconds for it.
  std::promise<std::string> reported;
  AbrirURL("http://localhost:9090",
           {fakeOpener(4), nullptr, [&](const std::string& m) { reported.set_value(m); }});
  auto message = reported.get_future();
  ASSERT_EQ(message.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // The script exits with 4, and the reported text carries Nr 31.
  EXPECT_EQ(message.get(), "Erro Nr: 31 na Execução do Sistema, caso persista, contate o suporte.");
  EXPECT_EQ(readFile(dir_ / "arg"), "http://localhost:9090");
}
