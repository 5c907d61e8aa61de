/*
 * Tests sign-in and token handling against the stub server. Authentication keeps a session and
 * renews its ID token, while IdentityClient makes the single sign-in and refresh calls. Each
 * refusal is checked field by field: kind Service, HTTP 400, the full service message, and a code
 * equal to the message up to its first space. Fixture subclasses pass StubOptions to turn on
 * lockout after repeated failures, e-mail protection, or a required API key. The renewal test
 * injects a clock so that time can move forward without waiting.
 */
#include <gtest/gtest.h>

#include "CloudFixture.h"
#include "cloud/Identity.h"
#include "cloud/Storage.h"

namespace qv::cloud::testing {
namespace {

using AuthTest = CloudFixture;

TEST_F(AuthTest, SignInGivesTheAccountAndItsDetails) {
  Authentication auth(config);
  const auto session = auth.signIn(kEmail, kPassword);
  ASSERT_TRUE(session.ok()) << session.status().message;
  EXPECT_EQ(session->localId, uid);
  EXPECT_FALSE(session->refreshToken.empty());
  EXPECT_TRUE(auth.authenticated());

  // account() relies on the session from signIn. For an account made with e-mail and password, the
  // stub reports exactly one provider, password.
  const auto account = auth.account();
  ASSERT_TRUE(account.ok()) << account.status().message;
  EXPECT_EQ(account->localId, uid);
  EXPECT_EQ(account->email, kEmail);
  EXPECT_EQ(account->disabled, false);
  EXPECT_TRUE(account->createdAt.has_value());
  ASSERT_EQ(account->providers.size(), 1u);
  EXPECT_EQ(account->providers[0].providerId, "password");
}

// One row of the refusal table: label names the case in SCOPED_TRACE output, and expectedMessage
// holds the service's full text.
struct SignInFailure {
  const char* label;
  std::string email, password;
  std::string expectedMessage;
};

TEST_F(AuthTest, EachRefusalCarriesTheServiceMessage) {
  // The third argument makes the account disabled, so even its correct password yields
  // USER_DISABLED.
  stub.addAccount(account("bloqueado@exemplo.com.br", "senha-bloqueada", true));
  const SignInFailure cases[] = {
      {"unknown e-mail", "ninguem@exemplo.com.br", kPassword, "EMAIL_NOT_FOUND"},
      {"wrong password", kEmail, "errada", "INVALID_PASSWORD"},
      {"malformed e-mail", "sem-arroba", kPassword, "INVALID_EMAIL"},
      {"disabled account", "bloqueado@exemplo.com.br", "senha-bloqueada",
       "USER_DISABLED : The user account has been disabled by an administrator."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh Authentication for each case stops one case's session state from reaching the next.
    Authentication auth(config);
    const auto result = auth.signIn(c.email, c.password);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().kind, ErrorKind::Service);
    EXPECT_EQ(result.status().httpStatus, 400);
    EXPECT_EQ(result.status().message, c.expectedMessage);
    // The code is the message up to the first space, which for the disabled case is USER_DISABLED.
    // When the message has no space, find returns npos and substr keeps the whole text.
    EXPECT_EQ(result.status().code, c.expectedMessage.substr(0, c.expectedMessage.find(' ')));
    EXPECT_FALSE(auth.authenticated());
  }
}

TEST_F(AuthTest, AFailedSignInEndsThePreviousSession) {
  Authentication auth(config);
  ASSERT_TRUE(auth.signIn(kEmail, kPassword).ok());
  // A refused sign-in also drops the session that succeeded before it, so idToken fails afterwards
  // instead of handing out the old token.
  EXPECT_FALSE(auth.signIn(kEmail, "errada").ok());
  EXPECT_FALSE(auth.authenticated());
  EXPECT_FALSE(auth.idToken().ok());
}

class LockoutTest : public CloudFixture {
 protected:
  // With the limit at 3, three wrong passwords lock the account, and the fourth attempt is refused
  // even with the right password.
  LockoutTest() : CloudFixture(options([](auto& o) { o.maxFailedLogins = 3; })) {}
};

TEST_F(LockoutTest, RepeatedWrongPasswordsLockTheAccount) {
  IdentityClient client(config);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client.signInWithPassword(kEmail, "errada").status().code, "INVALID_PASSWORD");
  const auto locked = client.signInWithPassword(kEmail, kPassword);
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.status().code, "TOO_MANY_ATTEMPTS_TRY_LATER");
  // rfind at position 0 checks that the message starts with the code and its " : " separator, with
  // more text after it.
  EXPECT_EQ(locked.status().message.rfind("TOO_MANY_ATTEMPTS_TRY_LATER : ", 0), 0u) << locked.status().message;
}

class ProtectedEmailTest : public CloudFixture {
 protected:
  ProtectedEmailTest() : CloudFixture(options([](auto& o) { o.emailProtection = true; })) {}
};

// With emailProtection set, an unknown e-mail and a wrong password give the same message, so a
// caller cannot tell which one was wrong.
TEST_F(ProtectedEmailTest, UnknownEmailAndWrongPasswordLookTheSame) {
  IdentityClient client(config);
  EXPECT_EQ(client.signInWithPassword("ninguem@exemplo.com.br", kPassword).status().message, "INVALID_LOGIN_CREDENTIALS");
  EXPECT_EQ(client.signInWithPassword(kEmail, "errada").status().message, "INVALID_LOGIN_CREDENTIALS");
}

class ApiKeyTest : public CloudFixture {
 protected:
  ApiKeyTest() : CloudFixture(options([](auto& o) { o.apiKey = "chave-certa"; })) {}
};

TEST_F(ApiKeyTest, AWrongApiKeyIsRefused) {
  // The stub was built to expect chave-certa. Changing only the client's copy of the config makes
  // the key mismatch.
  config.apiKey = "chave-errada";
  const auto result = IdentityClient(config).signInWithPassword(kEmail, kPassword);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.status().code, "INVALID_ARGUMENT");
  EXPECT_EQ(result.status().message, "API key not valid. Please pass a valid API key.");
}

TEST_F(AuthTest, TokenIsRenewedBeforeItRunsOutAndStaysUsable) {
  auto now = std::chrono::system_clock::now();
  // The clock lambda reads now by reference, so moving now forward below changes the time
  // Authentication sees.
  auto auth = std::make_shared<Authentication>(config, [&now] { return now; });
  ASSERT_TRUE(auth->signIn(kEmail, kPassword).ok());
  const std::string first = *auth->idToken();
  EXPECT_EQ(*auth->idToken(), first);  // still fresh: no renewal

  now += std::chrono::minutes(56);  // within the renewal margin of the one-hour token
  const auto renewed = auth->idToken();
  ASSERT_TRUE(renewed.ok()) << renewed.status().message;
  EXPECT_NE(*renewed, first);
  // After renewal the session still names the same account and e-mail.
  EXPECT_EQ(auth->session()->localId, uid);
  EXPECT_EQ(auth->session()->email, kEmail);

  // StorageClient shares this Authentication, so a successful upload shows the renewed token is
  // accepted.
  StorageClient storage(config, auth);
  EXPECT_TRUE(storage.uploadData("x/renovado.json", "{}", "application/json").ok());
}

TEST_F(AuthTest, RefreshWithAnUnknownTokenIsRefused) {
  const auto result = IdentityClient(config).refresh("desconhecido");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.status().message, "INVALID_REFRESH_TOKEN");
}

}  // namespace
}  // namespace qv::cloud::testing
