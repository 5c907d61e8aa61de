/*
 * Reads files whole or in part, and creates folder chains that only the process's user may enter.
 */
#include "Files.h"

#include <sys/stat.h>

#include <cerrno>

#include <fstream>
#include <sstream>

namespace qv::os {

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  // Only a failed open or a read error gives none; an empty file gives an empty string.
  if (in.bad()) return std::nullopt;
  return std::move(content).str();
}

std::optional<std::string> ReadFileStart(const std::filesystem::path& path, std::size_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content(maxBytes, '\0');
  in.read(content.data(), static_cast<std::streamsize>(maxBytes));
  if (in.bad()) return std::nullopt;
  // A file shorter than maxBytes gives what it has, because reaching the end of the file is not a
  // read error.
  content.resize(static_cast<std::size_t>(in.gcount()));
  return content;
}

void CreatePrivateFolders(const std::filesystem::path& folder, std::error_code& error) {
  error.clear();
  std::filesystem::path made;
  for (const auto& part : folder) {
    made /= part;
    // Each prefix of the path is created with mode 0700, less the umask. EEXIST leaves an existing
    // entry untouched, even a plain file, which the directory check below catches.
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
      error.assign(errno, std::generic_category());
      return;
    }
  }
  if (!std::filesystem::is_directory(folder, error)) {
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    return;
  }
  // A folder of another user keeps its mode: what goes into it is still written 0600.
  ::chmod(folder.c_str(), 0700);
}

// Throwing form of the overload above, for callers that do not handle error codes.
void CreatePrivateFolders(const std::filesystem::path& folder) {
  std::error_code error;
  CreatePrivateFolders(folder, error);
  if (error) throw std::filesystem::filesystem_error("Não foi possível criar a pasta", folder, error);
}

}  // namespace qv::os
