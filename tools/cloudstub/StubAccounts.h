#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "cloudstub/StubCommon.h"

namespace qv::cloudstub {

struct StubAccount {
  std::string localId;  // generated when empty
  std::string email;
  std::string password;
  std::string displayName;
  std::string photoUrl;
  bool disabled = false;
  bool emailVerified = false;
  long long createdAt = 0;    // milliseconds since the epoch
  long long lastLoginAt = 0;
  int signInDelayMs = 0;      // the sign-in answers of this account wait this long (slow services)
};

// An account as seed and data files write it: {"email","password","localId","displayName",...}.
StubAccount accountFromJson(const Json& entry);

struct AccountRules {
  std::string apiKey;              // empty: any key is taken, as the emulator does
  std::string projectId;
  bool emailProtection = false;    // unknown e-mail and wrong password both answer INVALID_LOGIN_CREDENTIALS
  int maxFailedLogins = 5;         // consecutive wrong passwords before the account is locked; 0 = never
  std::chrono::seconds tokenLifetime{3600};
};

// The sign-in surface: sign-up, password sign-in, look-up and token refresh, with the service's
// error answers. Accounts are kept in `file` when one is given.
class Accounts {
 public:
  Accounts(AccountRules rules, std::filesystem::path file);

  void routes(httplib::Server& server);
  // False when the e-mail is taken; the account's id (given or generated) goes back in `account`.
  bool add(StubAccount& account);
  Access check(const httplib::Request& req) const;
  // False when no account has this e-mail.
  bool setSignInDelay(const std::string& email, int milliseconds);

 private:
  struct IdToken {
    std::string localId;
    std::chrono::system_clock::time_point expires;
  };

  void signUp(const httplib::Request& req, httplib::Response& res);
  void signInWithPassword(const httplib::Request& req, httplib::Response& res);
  void lookup(const httplib::Request& req, httplib::Response& res);
  void token(const httplib::Request& req, httplib::Response& res);

  bool keyAccepted(const httplib::Request& req, httplib::Response& res) const;
  Json signInAnswer(const StubAccount& account, const char* kind);
  std::string issueIdToken(const StubAccount& account);
  std::string issueRefreshToken(const std::string& localId);
  const StubAccount* byIdToken(const std::string& token) const;
  bool addLocked(StubAccount& account);
  void save() const;
  void load();

  AccountRules rules_;
  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<std::string, StubAccount> byId_;
  std::map<std::string, std::string> idByEmail_;
  std::map<std::string, IdToken> idTokens_;
  std::map<std::string, std::string> refreshTokens_;  // refresh token -> local id
  std::map<std::string, int> failedLogins_;            // by e-mail
};

}  // namespace qv::cloudstub
