#pragma once
// The permission bits of files and folders, and the usual umask (022) while a test writes, so that
// a file or folder made without a mode of its own shows as 0644 or 0755 whatever umask CI runs with.
#include <sys/stat.h>

#include <filesystem>

namespace qv::testes {

inline unsigned Modo(const std::filesystem::path& caminho) {
  return static_cast<unsigned>(std::filesystem::status(caminho).permissions()) & 0777u;
}

class UmaskComum {
 public:
  UmaskComum() : antes_(::umask(022)) {}
  ~UmaskComum() { ::umask(antes_); }
  UmaskComum(const UmaskComum&) = delete;
  UmaskComum& operator=(const UmaskComum&) = delete;

 private:
  mode_t antes_;
};

}  // namespace qv::testes
