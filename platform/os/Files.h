#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace qv::os {

// The whole content of a file; nothing when it cannot be opened or read to the end.
std::optional<std::string> ReadFile(const std::filesystem::path& path);
// At most the first `maxBytes` of a file; nothing when it cannot be opened or read.
std::optional<std::string> ReadFileStart(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace qv::os
