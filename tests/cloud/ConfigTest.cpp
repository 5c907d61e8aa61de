/*
 * Checks how CloudConfig::fromEnvironment builds its settings from a lookup function instead of
 * the process environment. fromVariables turns a map into that lookup and answers nullopt for
 * names not in it, so each test states exactly which variables exist. The tests cover three
 * things: the defaults when nothing is set, overrides by the QV_ variables, and emulator host
 * variables taking precedence over the service URLs. They also show that a timeout which does not
 * parse leaves its default in place.
 */
#include <gtest/gtest.h>

#include <map>

#include "cloud/CloudConfig.h"

namespace qv::cloud {
namespace {

CloudConfig fromVariables(std::map<std::string, std::string> variables) {
  // The lambda captures variables by reference. That is fine here because it is called only inside
  // fromEnvironment, while the map is still alive.
  return CloudConfig::fromEnvironment([&](const char* name) -> std::optional<std::string> {
    const auto it = variables.find(name);
    return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
}

TEST(CloudConfig, DefaultsReachGoogleWithTenSecondTimeouts) {
  const CloudConfig config = fromVariables({});
  EXPECT_EQ(config.identityUrl, "https://identitytoolkit.googleapis.com");
  EXPECT_EQ(config.tokenUrl, "https://securetoken.googleapis.com");
  EXPECT_EQ(config.storageUrl, "https://firebasestorage.googleapis.com");
  EXPECT_EQ(config.firestoreUrl, "https://firestore.googleapis.com");
  EXPECT_EQ(config.timeouts.connect, std::chrono::seconds(10));
  EXPECT_EQ(config.timeouts.total, std::chrono::seconds(10));
  // For the default API key, only that it is non-empty is checked.
  EXPECT_FALSE(config.apiKey.empty());
  EXPECT_EQ(config.databaseId, "(default)");
}

TEST(CloudConfig, VariablesOverrideAndEmulatorsWin) {
  // The connect timeout 3 replaces the default, the non-numeric total timeout keeps 10 seconds,
  // and the transfer timeout becomes 60.
  const CloudConfig config = fromVariables({{"QV_FIREBASE_API_KEY", "k"},
                                            {"QV_FIREBASE_BUCKET", "b.appspot.com"},
                                            {"QV_FIREBASE_PROJECT", "p"},
                                            {"QV_FIREBASE_EMAIL", "e@x"},
                                            {"QV_FIREBASE_PASSWORD", "s"},
                                            {"QV_FIREBASE_SERVICE_UID", "u"},
                                            {"QV_FIREBASE_STORAGE_URL", "https://storage.example"},
                                            {"QV_FIRESTORE_URL", "https://docs.example"},
                                            {"QV_CLOUD_CONNECT_TIMEOUT", "3"},
                                            {"QV_CLOUD_TIMEOUT", "abc"},  // not a number: default kept
                                            {"QV_CLOUD_TRANSFER_TIMEOUT", "60"},
                                            {"FIREBASE_AUTH_EMULATOR_HOST", "127.0.0.1:9099"},
                                            {"FIRESTORE_EMULATOR_HOST", "localhost:8080"}});
  EXPECT_EQ(config.apiKey, "k");
  EXPECT_EQ(config.bucket, "b.appspot.com");
  EXPECT_EQ(config.projectId, "p");
  EXPECT_EQ(config.email, "e@x");
  EXPECT_EQ(config.password, "s");
  EXPECT_EQ(config.serviceAccountUid, "u");
  // The auth emulator host replaces both the identity and token URLs with plain http on that host.
  // Each service's own host name stays on as the path prefix.
  EXPECT_EQ(config.identityUrl, "http://127.0.0.1:9099/identitytoolkit.googleapis.com");
  EXPECT_EQ(config.tokenUrl, "http://127.0.0.1:9099/securetoken.googleapis.com");
  // No storage emulator is set, so QV_FIREBASE_STORAGE_URL applies. FIRESTORE_EMULATOR_HOST wins
  // over QV_FIRESTORE_URL, giving plain http on the emulator host.
  EXPECT_EQ(config.storageUrl, "https://storage.example");
  EXPECT_EQ(config.firestoreUrl, "http://localhost:8080");
  EXPECT_EQ(config.timeouts.connect, std::chrono::seconds(3));
  EXPECT_EQ(config.timeouts.total, std::chrono::seconds(10));
  EXPECT_EQ(config.timeouts.transfer, std::chrono::seconds(60));
}

TEST(CloudConfig, StorageEmulatorHostMayCarryItsScheme) {
  EXPECT_EQ(fromVariables({{"FIREBASE_STORAGE_EMULATOR_HOST", "http://127.0.0.1:9199/"}}).storageUrl,
            "http://127.0.0.1:9199");
  EXPECT_EQ(fromVariables({{"FIREBASE_STORAGE_EMULATOR_HOST", "127.0.0.1:9199"}}).storageUrl, "http://127.0.0.1:9199");
}

}  // namespace
}  // namespace qv::cloud
