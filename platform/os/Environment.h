#pragma once
// Settings read from the process's environment, through a look-up that tests replace.
#include <functional>
#include <optional>
#include <string>

namespace qv::os {

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
std::optional<std::string> ProcessEnv(const char* name);

// A whole number above 0 and at most `max` (spaces around it allowed); none for anything else.
std::optional<unsigned long long> PositiveEnvNumber(const EnvLookup& lookup, const char* name,
                                                    unsigned long long max);

}  // namespace qv::os
