#pragma once
#include <filesystem>
#include <string_view>

namespace qv::os {

// Finds a running copy of the server: each copy holds an exclusive lock on a
// file beside the executable named after the console title. The lock ends
// with the process, so a crashed copy never blocks the next start.
class InstanceLock {
 public:
  enum class State {
    Held,            // this process now holds the lock
    OtherCopyRuns,   // another process holds it
    Unavailable      // the lock file could not be opened; no running copy can be told
  };

  // dir/"<title>.lock", e.g. "Quorvo - UniGUI Server.lock".
  static InstanceLock tryAcquire(const std::filesystem::path& dir, std::string_view title);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();  // releases a held lock

  State state() const { return state_; }
  bool otherCopyRuns() const { return state_ == State::OtherCopyRuns; }

 private:
  InstanceLock(int fd, State state) : fd_(fd), state_(state) {}
  void release() noexcept;

  int fd_ = -1;
  State state_ = State::Unavailable;
};

}  // namespace qv::os
