#include "server/ConfigNuvem.h"

#include <mutex>

namespace qv::server {

namespace {

std::mutex gMutex;
std::optional<qv::cloud::CloudConfig> gConfig;

}  // namespace

qv::cloud::CloudConfig ConfiguracaoNuvem() {
  std::lock_guard lock(gMutex);
  return gConfig ? *gConfig : qv::cloud::CloudConfig::fromEnvironment();
}

void DefineConfiguracaoNuvem(std::optional<qv::cloud::CloudConfig> config) {
  std::lock_guard lock(gMutex);
  gConfig = std::move(config);
}

}  // namespace qv::server
