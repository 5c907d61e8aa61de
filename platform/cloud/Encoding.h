#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::cloud {

// Percent-encodes every byte except the unreserved set (A-Z a-z 0-9 - . _ ~), so "/" becomes %2F
// and UTF-8 letters become their %XX bytes: the form object names and ids take inside a URL.
std::string percentEncode(std::string_view text);

// Standard base64 with padding; the URL-safe form drops the padding (token segments).
std::string base64Encode(std::string_view data, bool urlSafe = false);
std::optional<std::string> base64Decode(std::string_view text, bool urlSafe = false);

// MD5 as the storage service reports it in "md5Hash": base64 of the 16 digest bytes.
std::string md5Base64(std::string_view data);
std::optional<std::string> md5Base64OfFile(const std::filesystem::path& file);

}  // namespace qv::cloud
