/*
 * Keeps the cloud settings for the whole process behind one mutex: settings passed to
 * DefineConfiguracaoNuvem win, and otherwise every read rebuilds them from the environment.
 */
#include "server/ConfigNuvem.h"

#include <mutex>

namespace qv::server {

namespace {

std::mutex gMutex;
std::optional<qv::cloud::CloudConfig> gConfig;

}  // namespace

qv::cloud::CloudConfig ConfiguracaoNuvem() {
  std::lock_guard lock(gMutex);
  // Unset settings are rebuilt from the environment on each call and never cached.
  return gConfig ? *gConfig : qv::cloud::CloudConfig::fromEnvironment();
}

void DefineConfiguracaoNuvem(std::optional<qv::cloud::CloudConfig> config) {
  std::lock_guard lock(gMutex);
  gConfig = std::move(config);
}

qv::cloud::Status EntraNaNuvem(qv::cloud::Authentication& conta, const qv::cloud::CloudConfig& config) {
  if (conta.authenticated()) return qv::cloud::Status::success();
  return conta.signIn(config.email, config.password).status();
}

}  // namespace qv::server
