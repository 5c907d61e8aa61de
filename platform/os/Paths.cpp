/*
 * Builds the folder paths the server works with: the executable's own folder, a web root taken
 * from the environment or a platform default, and a per-session data folder chosen from the first
 * segment of the request path.
 */
#include "Paths.h"

#include <cstdlib>

namespace qv::os {

namespace {

constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

// Letters, digits, "_" and "-" only, so "." and ".." and any separator are refused and a segment
// cannot lead out of the web root.
bool IsSafeSegment(std::string_view segment) {
  if (segment.empty()) return false;
  for (const char c : segment) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The text between the leading character and the next "/"; empty when no "/" follows.
std::string_view FirstSegment(std::string_view requestPath) {
  if (requestPath.empty()) return {};
  const std::string_view rest = requestPath.substr(1);
  const auto slash = rest.find('/');
  return slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
}

std::string DefaultWebRoot() {
#ifdef _WIN32
  const char* drive = std::getenv("SystemDrive");
  return std::string(drive ? drive : "") + "\\inetpub\\wwwroot\\";
#else
  return "/var/www/";
#endif
}

}  // namespace

std::filesystem::path ExecutableDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

std::string WithTrailingSeparator(std::string path) {
  if (path.empty() || path.back() != kSeparator) path += kSeparator;
  return path;
}

std::string WebRoot() {
  const char* configured = std::getenv("QV_WEBROOT");
  return WithTrailingSeparator(configured && *configured ? configured : DefaultWebRoot());
}

std::string DataFolderFor(std::string_view requestPath, const std::filesystem::path& exeDir,
                          std::string_view webRoot) {
  const std::string_view segment = FirstSegment(requestPath);
  if (!IsSafeSegment(segment)) return WithTrailingSeparator(exeDir.string());
  // For "/loja/index" and web root "/var/www" this gives "/var/www/loja/"; "/loja" alone has no
  // closing "/" and falls back to the executable's folder.
  return WithTrailingSeparator(WithTrailingSeparator(std::string(webRoot)) + std::string(segment));
}

}  // namespace qv::os
