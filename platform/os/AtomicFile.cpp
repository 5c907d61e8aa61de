/*
 * Writes a file through a uniquely named temporary beside the target. The constructor creates the
 * temporary, write and seek fill it, commit flushes, closes and renames it over the target, and
 * the destructor removes it when commit was never reached. An fd_ of -1 marks the object closed,
 * so write, seek and commit then throw EBADF and the destructor does nothing.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace qv::os {

namespace {

[[noreturn]] void ThrowErrno(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// Unique per process and per call, so that two writers of one target never
// share a temporary file.
std::filesystem::path TemporaryPathFor(const std::filesystem::path& target) {
  static std::atomic<unsigned long> counter{0};
  const std::string suffix = "." + std::to_string(::getpid()) + "." + std::to_string(++counter) + ".tmp";
  // The temporary sits in the target's own folder because rename only replaces a file on the same
  // file system.
  return target.parent_path() / (target.filename().string() + suffix);
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// Makes the rename itself durable.
void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the file is already renamed; only durability is at stake
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target, Access access)
    : target_(std::move(target)), temp_(TemporaryPathFor(target_)) {
  // O_EXCL fails instead of reusing a leftover file; the umask narrows the mode further.
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, access == Access::Private ? 0600 : 0666);
  if (fd_ < 0) ThrowErrno("Não foi possível criar", temp_);
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() noexcept {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  std::error_code ignored;
  std::filesystem::remove(temp_, ignored);
}

void AtomicFile::requireOpen() const {
  if (fd_ < 0) throw std::system_error(EBADF, std::generic_category(), "Arquivo já fechado " + temp_.string());
}

void AtomicFile::write(std::string_view bytes) {
  requireOpen();
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      // A partial write continues from where it stopped, and an interrupted call is retried.
      if (errno == EINTR) continue;
      ThrowErrno("Falha ao gravar", temp_);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::uint64_t AtomicFile::seek(std::int64_t offset, int whence) {
  requireOpen();
  const off_t posicao = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (posicao < 0) ThrowErrno("Falha ao posicionar em", temp_);
  return static_cast<std::uint64_t>(posicao);
}

void AtomicFile::commit() {
  requireOpen();
  // fsync comes before rename so the target's name never points at data still held only in memory;
  // the first error, from fsync or from close, is the one kept.
  int error = ::fsync(fd_) == 0 ? 0 : errno;
  if (::close(fd_) != 0 && error == 0) error = errno;
  // The descriptor counts as closed whatever happened, so the destructor never closes it a second
  // time.
  fd_ = -1;
  if (error == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
  if (error != 0) {
    std::error_code ignored;
    std::filesystem::remove(temp_, ignored);
    throw std::system_error(error, std::generic_category(), "Falha ao gravar " + target_.string());
  }
  SyncFolder(FolderOf(target_));
}

void WriteFileAtomic(const std::filesystem::path& target, std::string_view bytes, Access access) {
  AtomicFile file(target, access);
  file.write(bytes);
  file.commit();
}

}  // namespace qv::os
