/*
 * Builds the cloud configuration, starting from the demo values and replacing each field with a
 * non-empty environment variable. Timeouts given in whole seconds are parsed next. Any emulator
 * host is applied last and rewrites the matching service URLs. The lookup is a parameter, so a
 * caller can pass its own variables instead of the process environment.
 */
#include "cloud/CloudConfig.h"

#include <charconv>

#include "platform/os/Environment.h"

namespace qv::cloud {

namespace {

// Emulator variables hold "host:port"; some tools write them with a scheme, which is kept.
std::string emulatorBase(std::string_view host) {
  std::string base(host);
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.find("://") == std::string::npos) base.insert(0, "http://");
  return base;
}

std::optional<std::chrono::milliseconds> seconds(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  long value = 0;
  const auto* end = text->data() + text->size();
  const auto [ptr, ec] = std::from_chars(text->data(), end, value);
  // Only a whole positive integer counts: "30" gives 30000 ms. An empty text, "30s", "0", "-5" or
  // a number beyond long is ignored, and the default stays.
  if (ec != std::errc() || ptr != end || value <= 0) return std::nullopt;
  return std::chrono::milliseconds(value * 1000);
}

void override(std::string& field, const std::optional<std::string>& value) {
  // An unset or empty variable keeps the current value, so a variable set to empty cannot blank a
  // field.
  if (value && !value->empty()) field = *value;
}

}  // namespace

void CloudConfig::useAuthEmulator(std::string_view host) {
  const std::string base = emulatorBase(host);
  identityUrl = base + "/identitytoolkit.googleapis.com";
  tokenUrl = base + "/securetoken.googleapis.com";
}

void CloudConfig::useStorageEmulator(std::string_view host) { storageUrl = emulatorBase(host); }

void CloudConfig::useFirestoreEmulator(std::string_view host) { firestoreUrl = emulatorBase(host); }

void CloudConfig::useEmulator(std::string_view host) {
  useAuthEmulator(host);
  useStorageEmulator(host);
  useFirestoreEmulator(host);
}

CloudConfig CloudConfig::demo() {
  CloudConfig config;
  config.apiKey = "demo-api-key-quorvo-local-stand-in-0000";
  config.bucket = "quorvo-demo.appspot.com";
  config.projectId = "quorvo-demo";
  config.email = "sincronizacao@quorvo-demo.local";
  config.password = "quorvo-demo-sync";
  config.serviceAccountUid = "quorvo-sync-service-account";
  return config;
}

CloudConfig CloudConfig::fromEnvironment() { return fromEnvironment(os::ProcessEnv); }

CloudConfig CloudConfig::fromEnvironment(const Lookup& lookup) {
  // Any variable that is not set keeps its demo value.
  CloudConfig config = demo();
  override(config.apiKey, lookup("QV_FIREBASE_API_KEY"));
  override(config.bucket, lookup("QV_FIREBASE_BUCKET"));
  override(config.projectId, lookup("QV_FIREBASE_PROJECT"));
  override(config.email, lookup("QV_FIREBASE_EMAIL"));
  override(config.password, lookup("QV_FIREBASE_PASSWORD"));
  override(config.serviceAccountUid, lookup("QV_FIREBASE_SERVICE_UID"));
  override(config.identityUrl, lookup("QV_FIREBASE_AUTH_URL"));
  override(config.tokenUrl, lookup("QV_FIREBASE_TOKEN_URL"));
  override(config.storageUrl, lookup("QV_FIREBASE_STORAGE_URL"));
  override(config.firestoreUrl, lookup("QV_FIRESTORE_URL"));
  if (auto t = seconds(lookup("QV_CLOUD_CONNECT_TIMEOUT"))) config.timeouts.connect = *t;
  if (auto t = seconds(lookup("QV_CLOUD_TIMEOUT"))) config.timeouts.total = *t;
  if (auto t = seconds(lookup("QV_CLOUD_TRANSFER_TIMEOUT"))) config.timeouts.transfer = *t;

  // The emulator variables win over explicit URLs, as in Google's own clients.
  if (auto host = lookup("FIREBASE_AUTH_EMULATOR_HOST"); host && !host->empty()) config.useAuthEmulator(*host);
  if (auto host = lookup("FIREBASE_STORAGE_EMULATOR_HOST"); host && !host->empty()) config.useStorageEmulator(*host);
  if (auto host = lookup("FIRESTORE_EMULATOR_HOST"); host && !host->empty()) config.useFirestoreEmulator(*host);
  return config;
}

}  // namespace qv::cloud
