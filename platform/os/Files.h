#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace qv::os {

// The whole content of a file; nothing when it cannot be opened or read to the end.
std::optional<std::string> ReadFile(const std::filesystem::path& path);
// At most the first `maxBytes` of a file; nothing when it cannot be opened or read.
std::optional<std::string> ReadFileStart(const std::filesystem::path& path, std::size_t maxBytes);

// The folder and any missing folders above it, each made 0700; the folder itself is made 0700
// also when it was there before (files that hold secrets are kept in such folders). Folders that
// were there above it keep their mode. The error_code form reports a folder that cannot be made.
void CreatePrivateFolders(const std::filesystem::path& folder);  // throws std::filesystem::filesystem_error
void CreatePrivateFolders(const std::filesystem::path& folder, std::error_code& error);

}  // namespace qv::os
