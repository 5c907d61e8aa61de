#pragma once
#include <string>
#include <string_view>

namespace qv::text {

// HMAC-SHA256 of `data` under `key`: the 32 bytes of the digest.
std::string HmacSha256(std::string_view key, std::string_view data);

// SHA-256 of `data`: the 32 bytes of the digest.
std::string Sha256(std::string_view data);

// Bytes as lower-case hexadecimal, two digits each.
std::string LowerHex(std::string_view bytes);

// Whether two texts are equal, in a time that does not tell where they differ (for digests).
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace qv::text
