#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace qv::os {

// The whole content of a file; nothing when it cannot be opened or read to the end.
std::optional<std::string> ReadFile(const std::filesystem::path& path);

}  // namespace qv::os
