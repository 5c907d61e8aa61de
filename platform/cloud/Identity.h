#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/CloudConfig.h"
#include "cloud/Http.h"
#include "cloud/Result.h"

namespace qv::cloud {

// What a password sign-in or a token refresh hands back.
struct SignIn {
  std::string localId;  // the account's user id
  std::string email;
  std::string displayName;
  std::string idToken;
  std::string refreshToken;
  std::chrono::seconds expiresIn{3600};
};

struct ProviderInfo {
  std::string providerId, federatedId, rawId, email, displayName, screenName, photoUrl;
};

// The account as the look-up reports it; absent fields stay empty.
struct Account {
  std::string localId, email, displayName, photoUrl;
  std::optional<bool> emailVerified, disabled;
  std::optional<std::chrono::system_clock::time_point> createdAt, lastLoginAt;
  std::vector<ProviderInfo> providers;
};

// The sign-in REST calls, without state: each answer goes to its own caller.
class IdentityClient {
 public:
  explicit IdentityClient(CloudConfig config);

  // Failures carry the service's message as sent: "EMAIL_NOT_FOUND", "INVALID_PASSWORD", ...
  Result<SignIn> signInWithPassword(const std::string& email, const std::string& password) const;
  Result<SignIn> refresh(const std::string& refreshToken) const;
  Result<Account> lookup(const std::string& idToken) const;

 private:
  Result<Json> post(const std::string& url, const Json& body) const;
  CloudConfig config_;
  HttpClient http_;
};

// Something that hands out a current id token for the storage and document clients.
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  virtual Result<std::string> idToken() = 0;
};

// One signed-in account, shared by the clients that act for it. Renews its id token before it
// runs out; thread-safe.
class Authentication : public TokenSource {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  explicit Authentication(CloudConfig config, Clock clock = &std::chrono::system_clock::now);

  // Replaces the current session on success; a failure leaves it signed out.
  Result<SignIn> signIn(const std::string& email, const std::string& password);
  void signOut();
  bool authenticated() const;
  std::optional<SignIn> session() const;
  Result<Account> account();

  Result<std::string> idToken() override;

 private:
  bool fresh(const std::chrono::system_clock::time_point& now) const;

  IdentityClient client_;
  Clock clock_;
  mutable std::mutex mutex_;
  std::optional<SignIn> session_;
  std::chrono::system_clock::time_point obtainedAt_;
};

// A fixed token, for emulators' "owner" access and for tools.
class FixedToken : public TokenSource {
 public:
  explicit FixedToken(std::string token) : token_(std::move(token)) {}
  Result<std::string> idToken() override { return token_; }

 private:
  std::string token_;
};

}  // namespace qv::cloud
