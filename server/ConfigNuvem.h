#pragma once
// The cloud settings the program signs in with: taken from the environment (docs/cloud.md)
// unless a tool or a test has set them for the process.
#include <optional>

#include "cloud/CloudConfig.h"
#include "cloud/Identity.h"

namespace qv::server {

qv::cloud::CloudConfig ConfiguracaoNuvem();
// Replaces the process's settings; nothing goes back to the environment's.
void DefineConfiguracaoNuvem(std::optional<qv::cloud::CloudConfig> config);

// The synchronisation account's e-mail and password sign-in with `config`, awaited (at most the
// cloud time-out); an account signed in already asks nothing. Success, or why it failed.
qv::cloud::Status EntraNaNuvem(qv::cloud::Authentication& conta, const qv::cloud::CloudConfig& config);

}  // namespace qv::server
