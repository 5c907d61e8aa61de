#include "InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace qv::os {

InstanceLock InstanceLock::tryAcquire(const std::filesystem::path& dir, std::string_view title) {
  const auto path = dir / (std::string(title) + ".lock");
  // Close-on-exec: a browser started by this process must not inherit the lock
  // and keep it after the server has ended.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return InstanceLock(-1, State::Unavailable);
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return InstanceLock(fd, State::Held);
  const State state = errno == EWOULDBLOCK ? State::OtherCopyRuns : State::Unavailable;
  ::close(fd);
  return InstanceLock(-1, state);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), state_(other.state_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
    state_ = other.state_;
  }
  return *this;
}

InstanceLock::~InstanceLock() { release(); }

void InstanceLock::release() noexcept {
  // The file stays: removing it would let a third copy lock a new file while
  // a second still holds the old one.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace qv::os
