/*
 * Reads environment settings through a replaceable look-up and checks numeric ones against a
 * range.
 */
#include "Environment.h"

#include <charconv>
#include <cstdlib>

namespace qv::os {

std::optional<std::string> ProcessEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<unsigned long long> PositiveEnvNumber(const EnvLookup& lookup, const char* name,
                                                    unsigned long long max) {
  const auto value = lookup(name);
  if (!value) return std::nullopt;
  const auto first = value->find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const auto last = value->find_last_not_of(" \t");
  const char* begin = value->data() + first;
  const char* end = value->data() + last + 1;
  unsigned long long n = 0;
  const auto [stop, ec] = std::from_chars(begin, end, n);
  // from_chars on an unsigned type takes no sign, so "-5" and "+5" fail just like "30s" or "3 0";
  // zero, overflow and values above max also give none. " 30 " with max 60 gives 30.
  if (ec != std::errc() || stop != end || n == 0 || n > max) return std::nullopt;
  return n;
}

}  // namespace qv::os
