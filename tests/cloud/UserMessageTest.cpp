// What users read of a failed cloud call: Portuguese by the kind of failure, the service's or the
// library's own text only in the server log.
#include <gtest/gtest.h>

#include "CloudFixture.h"
#include "cloud/Identity.h"
#include "cloud/Storage.h"

namespace qv::cloud::testing {
namespace {

class UserMessageTest : public CloudFixture {};

// Failures as the clients return them: a store that is down, a refused sign-in, a missing object.
TEST_F(UserMessageTest, RealFailuresReadInPortugueseAndTheRawTextGoesToTheLog) {
  // The port is saved before the stop so the log can later be searched for it.
  const int port = stub.port();
  stub.stop();
  // The client is built after the stub stops and has no token source, so metadata must fail as
  // Transport.
  StorageClient semNuvem(config, nullptr);
  const auto recusada = semNuvem.metadata("12345678000199/arquivo.json");
  ASSERT_EQ(recusada.status().kind, ErrorKind::Transport);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(UserMessage(recusada.status()), "Falha ao conectar à nuvem, verifique a conexão com a internet.");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(recusada.status().message), std::string::npos) << log;  // libcurl's words, for the log
  // Finding the port in the log shows that the address the client tried is recorded along with
  // libcurl's text.
  EXPECT_NE(log.find(std::to_string(port)), std::string::npos) << log;

  stub.start();
  Authentication auth(config);
  // A wrong password for the fixture's account must read as an invalid password.
  const auto senha = auth.signIn(kEmail, "errada");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(UserMessage(senha.status()), "Senha inválida, verifique.");
  // The object was never stored, so the answer must read as not found.
  const auto ausente = StorageClient(config, signedIn()).metadata("12345678000199/nada.json");
  EXPECT_EQ(UserMessage(ausente.status()), "Não encontrado na nuvem.");
  ::testing::internal::GetCapturedStderr();
}

TEST(UserMessage, EachKindOfFailureHasItsLine) {
  struct Caso {
    Status status;
    const char* linha;
  };
  // One status for each kind, and for Service one per code. 503 and 500 share a line, an unknown
  // 418 falls back to kFalhaNuvem, and success gives an empty string.
  const std::vector<Caso> casos = {
      {Status::success(), ""},
      {Status::failure(ErrorKind::Timeout, "Operation timed out after 10001 milliseconds"),
       "A nuvem não respondeu a tempo, tente novamente."},
      {Status::failure(ErrorKind::Service, "Unable to complete network request", 503, "UNAVAILABLE"),
       "Serviço de nuvem indisponível no momento, tente novamente mais tarde."},
      {Status::failure(ErrorKind::Service, "Internal error", 500, "INTERNAL"),
       "Serviço de nuvem indisponível no momento, tente novamente mais tarde."},
      {Status::failure(ErrorKind::Service, "Permission denied.", 403, "PERMISSION_DENIED"),
       "Acesso negado pela nuvem, verifique a conta de sincronização."},
      {Status::failure(ErrorKind::Service, "INVALID_LOGIN_CREDENTIALS", 400, "INVALID_LOGIN_CREDENTIALS"),
       "E-mail ou senha inválidos, verifique."},
      {Status::failure(ErrorKind::Service, "TOO_MANY_ATTEMPTS_TRY_LATER : Access disabled", 400,
                       "TOO_MANY_ATTEMPTS_TRY_LATER"),
       "Muitas tentativas na nuvem, tente novamente em alguns minutos."},
      {Status::failure(ErrorKind::Service, "conflict", 409, "ALREADY_EXISTS"),
       "Registro alterado na nuvem por outra operação, tente novamente."},
      {Status::failure(ErrorKind::Service, "I'm a teapot", 418, "HTTP_418"), kFalhaNuvem.data()},
      {Status::failure(ErrorKind::BadAnswer, "unreadable answer: <html>"), "Resposta inválida da nuvem, tente novamente."},
      {Status::failure(ErrorKind::Incomplete, "download ended at 10 of 20 bytes"),
       "Transferência com a nuvem interrompida antes do fim, tente novamente."},
      {Status::failure(ErrorKind::LocalFile, "cannot read /tmp/x"), "Falha ao ler ou gravar o arquivo local."},
      {Status::failure(ErrorKind::InvalidArgument, "not signed in", 0, "NOT_SIGNED_IN"),
       "A conta de sincronização não está autenticada na nuvem."},
      {Status::failure(ErrorKind::TooLarge, "answer longer than 100 bytes"),
       "Resposta da nuvem acima do limite de tamanho."},
  };
  ::testing::internal::CaptureStderr();
  // Capturing stderr keeps any log lines written for each status out of the test output.
  for (const auto& c : casos) EXPECT_EQ(UserMessage(c.status), c.linha) << c.status.message;
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace qv::cloud::testing
