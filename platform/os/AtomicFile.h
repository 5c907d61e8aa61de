#pragma once
// Files replaced whole or not at all: the content goes to a temporary file in
// the target's folder and is renamed over the target only once it is complete
// and on disk, so a crash or a failed write never leaves a half-written file.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace qv::os {

// Who may read a written file: whoever the process's umask lets (0666 less the umask), or only the
// server's user (0600), for files that hold secrets (passwords, the sellers' data). The mode is the
// new file's, so a file written before with a wider one gets it at its next write.
enum class Access { Shared, Private };

class AtomicFile {
 public:
  // Creates the temporary file; throws std::system_error when it cannot.
  explicit AtomicFile(std::filesystem::path target, Access access = Access::Shared);
  // Removes the temporary file unless commit() succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(std::string_view bytes);  // throws std::system_error
  // Moves the write position as lseek does (SEEK_SET, SEEK_CUR, SEEK_END) and gives the new one:
  // a writer may go back to fill in a header. Throws std::system_error.
  std::uint64_t seek(std::int64_t offset, int whence);
  // Flushes to disk and renames over the target; throws std::system_error.
  void commit();

  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporaryPath() const { return temp_; }

 private:
  void requireOpen() const;
  void discard() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
};

// Replaces target with bytes (AtomicFile in one call).
void WriteFileAtomic(const std::filesystem::path& target, std::string_view bytes, Access access = Access::Shared);

}  // namespace qv::os
