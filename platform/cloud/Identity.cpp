/*
 * Talks to the identity REST service for password sign-in, token refresh and account look-up, and
 * keeps one signed-in session whose id token it renews on demand. IdentityClient builds the
 * requests, JSON posts with the API key in the query for sign-in and look-up and a form-encoded
 * post for refresh, and signInOf and accountOf read the answers into SignIn and Account, taking
 * numbers either as integers or as decimal strings. Authentication keeps the session and the time
 * it was obtained under one mutex. Its idToken hands out the stored token while it is fresh and
 * otherwise trades the refresh token for a new one, which then replaces the session.
 */
#include "cloud/Identity.h"

#include <charconv>

#include "cloud/Encoding.h"

namespace qv::cloud {

namespace {

// Tokens are renewed this long before they run out, so a call never leaves with a dying token.
constexpr std::chrono::seconds kRenewMargin{300};

// The service writes numbers as strings ("3600", "1700000000000"); accept both forms.
std::optional<long long> number(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  // Signed and unsigned JSON integers pass here, while a floating value falls through and ends as
  // nullopt below.
  if (it->is_number_integer()) return it->get<long long>();
  if (!it->is_string()) return std::nullopt;
  const std::string& text = it->get_ref<const std::string&>();
  long long value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole string must parse: "3600" gives 3600, "36.5" stops at the dot so ptr is short of the
  // end, and "" fails with invalid_argument, so both give nullopt.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<bool> flag(const Json& object, const char* key) {
  const auto it = object.find(key);
  // Only a JSON boolean counts; a string such as "true" gives nullopt.
  return it != object.end() && it->is_boolean() ? std::optional<bool>(it->get<bool>()) : std::nullopt;
}

std::optional<std::chrono::system_clock::time_point> millis(const Json& object, const char* key) {
  auto value = number(object, key);
  if (!value) return std::nullopt;
  // The number is taken as milliseconds since the system clock's epoch, so 1500 becomes epoch plus
  // 1.5 s.
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(*value));
}

// Shared by sign-in and refresh, whose answers name the same fields differently (idToken against
// id_token), hence the key parameters.
Result<SignIn> signInOf(const Result<Json>& answer, const char* idKey, const char* refreshKey,
                        const char* userKey, const char* expiresKey) {
  if (!answer) return answer.status();
  const Json& body = *answer;
  SignIn result;
  result.idToken = stringField(body, idKey);
  result.refreshToken = stringField(body, refreshKey);
  result.localId = stringField(body, userKey);
  result.email = stringField(body, "email");
  result.displayName = stringField(body, "displayName");
  // A missing, unparseable, zero or negative expiry keeps the SignIn default of 3600 s.
  if (auto expires = number(body, expiresKey); expires && *expires > 0) result.expiresIn = std::chrono::seconds(*expires);
  // A JSON answer that parsed but lacks a token or user id becomes BadAnswer, keeping the HTTP
  // status of the call.
  if (result.idToken.empty() || result.localId.empty()) {
    return Status::failure(ErrorKind::BadAnswer, "sign-in answer without token or user id", answer.status().httpStatus);
  }
  return Result<SignIn>(std::move(result), answer.status().httpStatus);
}

ProviderInfo providerOf(const Json& entry) {
  return ProviderInfo{stringField(entry, "providerId"), stringField(entry, "federatedId"), stringField(entry, "rawId"),
                      stringField(entry, "email"),      stringField(entry, "displayName"), stringField(entry, "screenName"),
                      stringField(entry, "photoUrl")};
}

Account accountOf(const Json& user) {
  Account account;
  account.localId = stringField(user, "localId");
  account.email = stringField(user, "email");
  account.displayName = stringField(user, "displayName");
  account.photoUrl = stringField(user, "photoUrl");
  account.emailVerified = flag(user, "emailVerified");
  account.disabled = flag(user, "disabled");
  account.createdAt = millis(user, "createdAt");
  account.lastLoginAt = millis(user, "lastLoginAt");
  // A missing or non-array providerUserInfo leaves providers empty.
  if (const auto it = user.find("providerUserInfo"); it != user.end() && it->is_array()) {
    for (const auto& entry : *it) account.providers.push_back(providerOf(entry));
  }
  return account;
}

}  // namespace

// http_ is built from config_.timeouts rather than config.timeouts because config has already been
// moved into config_, which is declared before http_ and so constructed first.
IdentityClient::IdentityClient(CloudConfig config) : config_(std::move(config)), http_(config_.timeouts) {}

Result<Json> IdentityClient::post(const std::string& url, const Json& body) const {
  HttpRequest request;
  request.method = "POST";
  // The key is appended with "?key=", so every URL passed here carries no query of its own.
  request.url = url + "?key=" + percentEncode(config_.apiKey);
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body.dump();
  return jsonOf(http_.send(request));
}

Result<SignIn> IdentityClient::signInWithPassword(const std::string& email, const std::string& password) const {
  const Json body = {{"email", email}, {"password", password}, {"returnSecureToken", true}};
  return signInOf(post(config_.identityUrl + "/v1/accounts:signInWithPassword", body), "idToken", "refreshToken",
                  "localId", "expiresIn");
}

Result<SignIn> IdentityClient::refresh(const std::string& refreshToken) const {
  HttpRequest request;
  request.method = "POST";
  // Refresh goes to tokenUrl rather than identityUrl; the refresh token is percent-encoded so that
  // characters such as '&' or '=' cannot split the form body.
  request.url = config_.tokenUrl + "/v1/token?key=" + percentEncode(config_.apiKey);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = "grant_type=refresh_token&refresh_token=" + percentEncode(refreshToken);
  return signInOf(jsonOf(http_.send(request)), "id_token", "refresh_token", "user_id", "expires_in");
}

Result<Account> IdentityClient::lookup(const std::string& idToken) const {
  auto answer = post(config_.identityUrl + "/v1/accounts:lookup", Json{{"idToken", idToken}});
  if (!answer) return answer.status();
  const auto users = answer->find("users");
  // Only the first user of the answer is read; an empty or missing users array is BadAnswer.
  if (users == answer->end() || !users->is_array() || users->empty()) {
    return Status::failure(ErrorKind::BadAnswer, "account look-up without a user", answer.status().httpStatus);
  }
  return Result<Account>(accountOf(users->front()), answer.status().httpStatus);
}

Authentication::Authentication(CloudConfig config, Clock clock)
    : client_(std::move(config)), clock_(std::move(clock)) {}

Result<SignIn> Authentication::signIn(const std::string& email, const std::string& password) {
  // The request runs before the lock is taken, so other threads calling idToken or session are not
  // held up by the sign-in.
  auto result = client_.signInWithPassword(email, password);
  std::lock_guard lock(mutex_);
  session_.reset();
  if (result) {
    session_ = *result;
    // obtainedAt_ is set only with a session; its stale value after a failure is never read,
    // because fresh is reached only when session_ holds a value.
    obtainedAt_ = clock_();
  }
  return result;
}

void Authentication::signOut() {
  std::lock_guard lock(mutex_);
  session_.reset();
}

bool Authentication::authenticated() const {
  std::lock_guard lock(mutex_);
  return session_.has_value();
}

std::optional<SignIn> Authentication::session() const {
  std::lock_guard lock(mutex_);
  return session_;
}

Result<Account> Authentication::account() {
  // Going through idToken means a look-up may first renew the token; if renewal fails, no look-up
  // is sent and that status is returned.
  auto token = idToken();
  if (!token) return token.status();
  return client_.lookup(*token);
}

// Requires session_ to hold a value and mutex_ to be held, which idToken ensures. With expiresIn
// 3600 s obtained at t, the token counts as fresh while now < t + 3300 s.
bool Authentication::fresh(const std::chrono::system_clock::time_point& now) const {
  return now + kRenewMargin < obtainedAt_ + session_->expiresIn;
}

Result<std::string> Authentication::idToken() {
  // Held across the renewal so that concurrent callers renew once.
  std::lock_guard lock(mutex_);
  // The NOT_SIGNED_IN code is what UserMessage maps to its own message for InvalidArgument.
  if (!session_) return Status::failure(ErrorKind::InvalidArgument, "not signed in", 0, "NOT_SIGNED_IN");
  const auto now = clock_();
  if (fresh(now)) return session_->idToken;

  auto renewed = client_.refresh(session_->refreshToken);
  if (!renewed) {
    // The service refused the refresh token (revoked, disabled, deleted): the session is over.
    if (renewed.status().kind == ErrorKind::Service) session_.reset();
    return renewed.status();
  }
  // The new session keeps the old session's email and display name, overwriting whatever the
  // refresh answer carried.
  renewed.value().email = session_->email;
  renewed.value().displayName = session_->displayName;
  session_ = *renewed;
  // now was read before the refresh call, so the request's round trip is counted against the new
  // token's life.
  obtainedAt_ = now;
  return session_->idToken;
}

}  // namespace qv::cloud
