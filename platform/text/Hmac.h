#pragma once
#include <string>
#include <string_view>

namespace qv::text {

// HMAC-SHA256 of `data` under `key`: the 32 bytes of the digest.
std::string HmacSha256(std::string_view key, std::string_view data);

// Whether two texts are equal, in a time that does not tell where they differ (for digests).
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace qv::text
