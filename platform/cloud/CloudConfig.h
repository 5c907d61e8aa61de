#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::cloud {

struct Timeouts {
  std::chrono::milliseconds connect{10'000};   // establishing the connection
  std::chrono::milliseconds total{10'000};     // a whole API call (sign-in, metadata, documents)
  std::chrono::milliseconds transfer{300'000}; // a whole file upload or download (archives can be large)
};

// Where the cloud project lives and how to reach it. Every field has a demo default; deployments
// set them through the environment (docs/cloud.md lists the variables).
struct CloudConfig {
  std::string apiKey;            // the project's web API key
  std::string bucket;            // the storage bucket
  std::string projectId;         // the document store's project
  std::string databaseId = "(default)";
  std::string email;             // the service account the server signs in with
  std::string password;
  std::string serviceAccountUid; // that account's user id, so it is never bound to a seller

  // Base URLs; the path of each API is appended ("/v1/accounts:...", "/v0/b/...", "/v1/projects/...").
  std::string identityUrl = "https://identitytoolkit.googleapis.com";
  std::string tokenUrl = "https://securetoken.googleapis.com";
  std::string storageUrl = "https://firebasestorage.googleapis.com";
  std::string firestoreUrl = "https://firestore.googleapis.com";

  Timeouts timeouts;

  // The emulator layouts: sign-in under http://HOST/identitytoolkit.googleapis.com and
  // http://HOST/securetoken.googleapis.com, the other two services at http://HOST.
  void useAuthEmulator(std::string_view host);
  void useStorageEmulator(std::string_view host);
  void useFirestoreEmulator(std::string_view host);
  // All three services on one host (the local stand-in serves them together).
  void useEmulator(std::string_view host);

  using Lookup = std::function<std::optional<std::string>(const char* name)>;
  static CloudConfig demo();
  static CloudConfig fromEnvironment();
  static CloudConfig fromEnvironment(const Lookup& lookup);
};

}  // namespace qv::cloud
