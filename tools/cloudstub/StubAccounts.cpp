/*
 * Serves the identity endpoints for sign-up, password sign-in, user look-up and token refresh,
 * answering with the identity service's JSON and error shapes. Accounts sit in two maps, by local
 * id and by lowercased e-mail, guarded by one mutex that every handler holds while it reads or
 * changes them. Each sign-in issues an unsigned id token, remembered with its expiry, and a random
 * refresh token mapped to the local id; check() later accepts a bearer token only if it is one of
 * these remembered id tokens. Every account change is written to the JSON file when one is set,
 * and the constructor reads it back.
 */
#include "cloudstub/StubAccounts.h"

#include <algorithm>
#include <regex>
#include <thread>

#include "cloud/Encoding.h"
#include "cloud/Http.h"

namespace qv::cloudstub {

namespace {

// Sent when an e-mail has reached rules_.maxFailedLogins wrong passwords; the error code is the
// text before the colon, as in the other sign-in errors.
constexpr const char* kTooManyAttempts =
    "TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled due to many failed login "
    "attempts. You can immediately restore it by resetting your password or you can try again later.";

// Sign-in errors carry their code as the message, plus the "errors" list of the real service.
void sendAuthError(httplib::Response& res, const std::string& message, int code = 400) {
  // The code goes both into the HTTP status and into the body, and the same message is repeated
  // inside the one-element "errors" list.
  const Json error = {{"code", code},
                      {"message", message},
                      {"errors", Json::array({{{"message", message}, {"domain", "global"}, {"reason", "invalid"}}})}};
  sendJson(res, code, Json{{"error", error}});
}

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Only checks for exactly one '@' with at least one non-space character on each side: "a@b"
// passes, while "a@b@c" and "a b@c" fail.
bool validEmail(const std::string& email) {
  static const std::regex pattern(R"(^[^@\s]+@[^@\s]+$)");
  return std::regex_match(email, pattern);
}

// Anything that does not parse to a JSON object becomes an empty object, so the handlers see no
// fields instead of failing.
Json bodyOf(const httplib::Request& req) {
  auto body = qv::text::ParseJsonFromOutside<Json>(req.body);
  return body.is_object() ? body : Json::object();
}

// Writes every field, including the password and the sign-in delay, so that save() and
// accountFromJson round-trip an account unchanged.
Json accountToJson(const StubAccount& a) {
  return {{"localId", a.localId},     {"email", a.email},           {"password", a.password},
          {"displayName", a.displayName}, {"photoUrl", a.photoUrl}, {"disabled", a.disabled},
          {"emailVerified", a.emailVerified}, {"createdAt", a.createdAt}, {"lastLoginAt", a.lastLoginAt},
          {"signInDelayMs", a.signInDelayMs}};
}

}  // namespace

// Missing flags default to false and missing times to 0; an empty localId or a createdAt of 0 is
// filled in later by addLocked.
StubAccount accountFromJson(const Json& j) {
  StubAccount a;
  a.localId = cloud::stringField(j, "localId");
  a.email = cloud::stringField(j, "email");
  a.password = cloud::stringField(j, "password");
  a.displayName = cloud::stringField(j, "displayName");
  a.photoUrl = cloud::stringField(j, "photoUrl");
  a.disabled = j.value("disabled", false);
  a.emailVerified = j.value("emailVerified", false);
  a.createdAt = j.value("createdAt", 0LL);
  a.lastLoginAt = j.value("lastLoginAt", 0LL);
  a.signInDelayMs = j.value("signInDelayMs", 0);
  return a;
}

namespace {

// The user as the look-up reports it, with the password provider the way the real service lists it.
Json userInfo(const StubAccount& a) {
  // The look-up answer lists a single password provider whose ids are all the e-mail; displayName
  // and photoUrl are set only when not empty, on both the user and the provider.
  Json provider = {{"providerId", "password"}, {"federatedId", a.email}, {"email", a.email}, {"rawId", a.email}};
  Json user = {{"localId", a.localId}, {"email", a.email}, {"emailVerified", a.emailVerified}};
  if (!a.displayName.empty()) {
    user["displayName"] = a.displayName;
    provider["displayName"] = a.displayName;
  }
  if (!a.photoUrl.empty()) {
    user["photoUrl"] = a.photoUrl;
    provider["photoUrl"] = a.photoUrl;
  }
  user["providerUserInfo"] = Json::array({provider});
  // passwordUpdatedAt stays a number in milliseconds, while the other times are strings;
  // validSince is in whole seconds, so a createdAt of 5000123 gives "5000".
  user["passwordUpdatedAt"] = a.createdAt;
  user["validSince"] = std::to_string(a.createdAt / 1000);
  user["disabled"] = a.disabled;
  user["lastLoginAt"] = std::to_string(a.lastLoginAt);
  user["createdAt"] = std::to_string(a.createdAt);
  return user;
}

}  // namespace

// Accounts from the file are in memory before any route is registered, so the first request
// already sees them.
Accounts::Accounts(AccountRules rules, std::filesystem::path file) : rules_(std::move(rules)), file_(std::move(file)) {
  load();
}

void Accounts::routes(httplib::Server& server) {
  using Handler = void (Accounts::*)(const httplib::Request&, httplib::Response&);
  const std::pair<const char*, Handler> identity[] = {{"accounts:signUp", &Accounts::signUp},
                                                      {"accounts:signInWithPassword", &Accounts::signInWithPassword},
                                                      {"accounts:lookup", &Accounts::lookup}};
  // Both the emulator's layout (host/identitytoolkit.googleapis.com/v1/...) and a bare /v1/...
  for (const auto& [method, handler] : identity) {
    // Binds the member pointer to this object so that one lambda serves both paths of the same
    // method; the token route below is bound the same way.
    auto bound = [this, handler](const httplib::Request& req, httplib::Response& res) { (this->*handler)(req, res); };
    server.Post(literalPattern(std::string("/identitytoolkit.googleapis.com/v1/") + method), bound);
    server.Post(literalPattern(std::string("/v1/") + method), bound);
  }
  auto refresh = [this](const httplib::Request& req, httplib::Response& res) { token(req, res); };
  server.Post(literalPattern("/securetoken.googleapis.com/v1/token"), refresh);
  server.Post(literalPattern("/v1/token"), refresh);
}

// With no apiKey configured every request passes; otherwise a missing "key" query parameter
// answers 403 PERMISSION_DENIED and a different key answers 400 INVALID_ARGUMENT, and the caller
// must stop on false.
bool Accounts::keyAccepted(const httplib::Request& req, httplib::Response& res) const {
  if (rules_.apiKey.empty()) return true;
  if (!req.has_param("key")) {
    sendError(res, 403,
              "Method doesn't allow unregistered callers (callers without established identity). Please use API Key "
              "or other form of API consumer identity to call this API.",
              "PERMISSION_DENIED");
    return false;
  }
  if (req.get_param_value("key") != rules_.apiKey) {
    sendError(res, 400, "API key not valid. Please pass a valid API key.", "INVALID_ARGUMENT");
    return false;
  }
  return true;
}

// The caller must hold mutex_, except during construction. The e-mail is lowercased in place, so
// the caller sees the stored form. A taken e-mail is refused before an id is generated, and a
// given or generated localId that already exists is also refused. On success the account is copied
// into byId_ with the generated id and creation time, which also stay in the caller's object.
bool Accounts::addLocked(StubAccount& account) {
  account.email = lowercase(account.email);
  if (idByEmail_.count(account.email)) return false;
  if (account.localId.empty()) account.localId = randomText(28);
  if (byId_.count(account.localId)) return false;
  if (account.createdAt == 0) account.createdAt = nowMillis();
  idByEmail_[account.email] = account.localId;
  byId_[account.localId] = account;
  return true;
}

// The file is rewritten only when the account was actually added.
bool Accounts::add(StubAccount& account) {
  std::lock_guard lock(mutex_);
  if (!addLocked(account)) return false;
  save();
  return true;
}

// Must run under mutex_, since it changes idTokens_. iat and exp are whole seconds; with the
// default 3600-second lifetime, exp is iat plus 3600.
std::string Accounts::issueIdToken(const StubAccount& account) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto iat = duration_cast<seconds>(now.time_since_epoch()).count();
  const auto expires = now + rules_.tokenLifetime;
  // Unsigned like the emulator's tokens; the server itself only trusts the tokens it remembers.
  const Json header = {{"alg", "none"}, {"typ", "JWT"}};
  const Json payload = {
      {"iss", "https://securetoken.google.com/" + rules_.projectId},
      {"aud", rules_.projectId},
      {"auth_time", iat},
      {"user_id", account.localId},
      {"sub", account.localId},
      {"iat", iat},
      {"exp", duration_cast<seconds>(expires.time_since_epoch()).count()},
      {"email", account.email},
      {"email_verified", account.emailVerified},
      {"firebase", {{"identities", {{"email", Json::array({account.email})}}}, {"sign_in_provider", "password"}}},
      {"jti", randomText(16)}};
  // Header and payload joined by dots with an empty signature part, so the token ends in ".".
  std::string token = cloud::base64Encode(header.dump(), true) + "." + cloud::base64Encode(payload.dump(), true) + ".";

  // Expired tokens are dropped each time a new one is issued, which keeps idTokens_ from growing
  // with every sign-in.
  std::erase_if(idTokens_, [&](const auto& entry) { return entry.second.expires <= now; });
  idTokens_[token] = IdToken{account.localId, expires};
  return token;
}

std::string Accounts::issueRefreshToken(const std::string& localId) {
  std::string token = randomText(64);
  refreshTokens_[token] = localId;
  return token;
}

Json Accounts::signInAnswer(const StubAccount& account, const char* kind) {
  Json answer = {{"kind", kind}, {"localId", account.localId}, {"email", account.email}};
  answer["displayName"] = account.displayName;
  answer["idToken"] = issueIdToken(account);
  answer["registered"] = true;
  answer["refreshToken"] = issueRefreshToken(account.localId);
  // Lifetime in seconds as a string, e.g. 3600 gives "3600"; the id token expires at that moment,
  // and the refresh token has no expiry.
  answer["expiresIn"] = std::to_string(rules_.tokenLifetime.count());
  return answer;
}

void Accounts::signUp(const httplib::Request& req, httplib::Response& res) {
  if (!keyAccepted(req, res)) return;
  const Json body = bodyOf(req);
  StubAccount account;
  account.email = cloud::stringField(body, "email");
  account.password = cloud::stringField(body, "password");
  account.displayName = cloud::stringField(body, "displayName");
  // The checks run in this order and the first failure answers, so a five-character password gives
  // WEAK_PASSWORD only once e-mail and password are both present and the e-mail is valid.
  if (account.email.empty()) return sendAuthError(res, "MISSING_EMAIL");
  if (!validEmail(account.email)) return sendAuthError(res, "INVALID_EMAIL");
  if (account.password.empty()) return sendAuthError(res, "MISSING_PASSWORD");
  if (account.password.size() < 6) return sendAuthError(res, "WEAK_PASSWORD : Password should be at least 6 characters");

  // Held across the add, the save and the token issue, so no other request can take the same
  // e-mail in between.
  std::lock_guard lock(mutex_);
  if (!addLocked(account)) return sendAuthError(res, "EMAIL_EXISTS");
  save();
  sendJson(res, 200, signInAnswer(account, "identitytoolkit#SignupNewUserResponse"));
}

void Accounts::signInWithPassword(const httplib::Request& req, httplib::Response& res) {
  if (!keyAccepted(req, res)) return;
  const Json body = bodyOf(req);
  const std::string email = lowercase(cloud::stringField(body, "email"));
  const std::string password = cloud::stringField(body, "password");
  if (!validEmail(email)) return sendAuthError(res, "INVALID_EMAIL");
  if (password.empty()) return sendAuthError(res, "MISSING_PASSWORD");

  // The delay is read under the lock but slept without it, so a slow account does not hold up
  // requests for other accounts.
  int delay = 0;
  {
    std::lock_guard lock(mutex_);
    const auto id = idByEmail_.find(email);
    if (id != idByEmail_.end()) delay = byId_.at(id->second).signInDelayMs;
  }
  // A slow answer holds only this request's thread: other sign-ins go on meanwhile.
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));

  // Looked up again after the sleep, because the account data may have changed while the lock was
  // released.
  std::lock_guard lock(mutex_);
  const auto id = idByEmail_.find(email);
  if (id == idByEmail_.end()) {
    return sendAuthError(res, rules_.emailProtection ? "INVALID_LOGIN_CREDENTIALS" : "EMAIL_NOT_FOUND");
  }
  StubAccount& account = byId_.at(id->second);
  // Counts wrong passwords per e-mail (operator[] starts it at 0). The limit is checked before the
  // password, so once it is reached even the right password is refused: with the default 5, after
  // five wrong tries the sixth answers TOO_MANY_ATTEMPTS whatever the password. A maxFailedLogins
  // of 0 turns the lockout off.
  int& failed = failedLogins_[email];
  if (rules_.maxFailedLogins > 0 && failed >= rules_.maxFailedLogins) return sendAuthError(res, kTooManyAttempts);
  if (account.password != password) {
    ++failed;
    return sendAuthError(res, rules_.emailProtection ? "INVALID_LOGIN_CREDENTIALS" : "INVALID_PASSWORD");
  }
  // A disabled account is refused only after the password matched, and its counter is not reset;
  // the counter returns to 0 only on a successful sign-in.
  if (account.disabled) return sendAuthError(res, "USER_DISABLED : The user account has been disabled by an administrator.");
  failed = 0;
  account.lastLoginAt = nowMillis();
  save();
  sendJson(res, 200, signInAnswer(account, "identitytoolkit#VerifyPasswordResponse"));
}

// The caller must hold mutex_. Returns null for an unknown or expired token, or when the token's
// account is no longer in byId_.
const StubAccount* Accounts::byIdToken(const std::string& token) const {
  const auto it = idTokens_.find(token);
  if (it == idTokens_.end() || it->second.expires <= std::chrono::system_clock::now()) return nullptr;
  const auto account = byId_.find(it->second.localId);
  return account == byId_.end() ? nullptr : &account->second;
}

void Accounts::lookup(const httplib::Request& req, httplib::Response& res) {
  if (!keyAccepted(req, res)) return;
  const std::string token = cloud::stringField(bodyOf(req), "idToken");
  std::lock_guard lock(mutex_);
  const auto issued = idTokens_.find(token);
  // An expired token counts as unknown even if it has not yet been pruned from idTokens_.
  if (issued == idTokens_.end() || issued->second.expires <= std::chrono::system_clock::now()) {
    return sendAuthError(res, "INVALID_ID_TOKEN");
  }
  const auto account = byId_.find(issued->second.localId);
  if (account == byId_.end()) return sendAuthError(res, "USER_NOT_FOUND");
  sendJson(res, 200,
           Json{{"kind", "identitytoolkit#GetAccountInfoResponse"}, {"users", Json::array({userInfo(account->second)})}});
}

void Accounts::token(const httplib::Request& req, httplib::Response& res) {
  if (!keyAccepted(req, res)) return;
  // Google's clients send a form; some send JSON. Both are taken.
  const Json json = bodyOf(req);
  // An empty JSON object, or any body that is not a JSON object, sends both values to the request
  // parameters instead, which covers form-encoded bodies.
  const std::string grant = json.empty() ? req.get_param_value("grant_type") : cloud::stringField(json, "grant_type");
  const std::string refresh = json.empty() ? req.get_param_value("refresh_token") : cloud::stringField(json, "refresh_token");
  if (grant != "refresh_token") return sendAuthError(res, "INVALID_GRANT_TYPE");
  if (refresh.empty()) return sendAuthError(res, "MISSING_REFRESH_TOKEN");

  std::lock_guard lock(mutex_);
  const auto owner = refreshTokens_.find(refresh);
  if (owner == refreshTokens_.end()) return sendAuthError(res, "INVALID_REFRESH_TOKEN");
  const auto account = byId_.find(owner->second);
  if (account == byId_.end()) return sendAuthError(res, "USER_NOT_FOUND");
  if (account->second.disabled) return sendAuthError(res, "USER_DISABLED");
  const std::string idToken = issueIdToken(account->second);
  // The same refresh token is handed back, and the new id token appears as both access_token and
  // id_token.
  sendJson(res, 200, Json{{"access_token", idToken},
                          {"expires_in", std::to_string(rules_.tokenLifetime.count())},
                          {"token_type", "Bearer"},
                          {"refresh_token", refresh},
                          {"id_token", idToken},
                          {"user_id", account->second.localId},
                          {"project_id", rules_.projectId}});
}

// The e-mail is lowercased to match the stored key, and the new delay is saved to the file with
// the account.
bool Accounts::setSignInDelay(const std::string& email, int milliseconds) {
  std::lock_guard lock(mutex_);
  const auto id = idByEmail_.find(lowercase(email));
  if (id == idByEmail_.end()) return false;
  byId_.at(id->second).signInDelayMs = milliseconds;
  save();
  return true;
}

Access Accounts::check(const httplib::Request& req) const {
  const std::string token = bearerToken(req);
  if (token.empty()) return Access::Missing;
  // This literal token is accepted without any look-up or lock.
  if (token == "owner") return Access::Allowed;  // the emulators' administrator token
  std::lock_guard lock(mutex_);
  return byIdToken(token) ? Access::Allowed : Access::Invalid;
}

// Rewrites the whole list from byId_, so the file holds the accounts in local-id order; with no
// file configured it does nothing.
void Accounts::save() const {
  if (file_.empty()) return;
  Json list = Json::array();
  for (const auto& [id, account] : byId_) list.push_back(accountToJson(account));
  saveFile(file_, list.dump(2));
}

// A missing file, or one that does not parse to a JSON array, leaves no accounts. Duplicate
// e-mails or ids in the file are skipped by addLocked, and nothing is saved back during loading.
void Accounts::load() {
  if (file_.empty()) return;
  const auto text = ReadFile(file_);
  if (!text) return;
  const auto list = qv::text::ParseJsonFromOutside<Json>(*text);
  if (!list.is_array()) return;
  for (const auto& entry : list) {
    StubAccount account = accountFromJson(entry);
    addLocked(account);
  }
}

}  // namespace qv::cloudstub
