#pragma once
// A folder of this run's own in the system's temporary folder: a new name nobody else holds
// (mkdtemp, 0700), removed with all it holds when the object goes. Two runs at once never write
// into or delete each other's files, and a run leaves nothing behind.
#include <errno.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace qv::testsupport {

class ScratchFolder {
 public:
  // The folder is named "<prefix>-XXXXXX", in `base` (by default the system's temporary folder).
  explicit ScratchFolder(const std::string& prefix,
                         const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string name = (base / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(name.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
    path_ = name;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// One folder for the whole test program, made on first use and removed as the program ends
// (named after the program).
inline const std::filesystem::path& ProgramScratchFolder() {
  static const ScratchFolder folder(program_invocation_short_name);
  return folder.Path();
}

}  // namespace qv::testsupport
