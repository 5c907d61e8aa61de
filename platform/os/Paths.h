#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::os {

// The folder of the running executable.
std::filesystem::path ExecutableDir();

// path as text ending in a path separator.
std::string WithTrailingSeparator(std::string path);

// The web server's root under which a path-prefixed installation keeps its
// data: the environment variable QV_WEBROOT, else "%SystemDrive%\inetpub\wwwroot\"
// on Windows and "/var/www/" elsewhere; always ending in a separator.
std::string WebRoot();

// The data folder for the path of the request that opened a session: the
// first path segment, when one closed by "/" is there and it is made only of
// letters, digits, "_" and "-", names a folder under webRoot; otherwise the
// executable's folder. Ends in a path separator.
std::string DataFolderFor(std::string_view requestPath, const std::filesystem::path& exeDir,
                          std::string_view webRoot);

}  // namespace qv::os
