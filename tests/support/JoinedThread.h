#pragma once
// A thread that a test always joins, also when a failed ASSERT returns early or an exception leaves
// the scope: a std::thread still joinable at its end would end the whole test program instead of
// failing one test. A thread that runs until told (a server's listening) gets the telling as
// `stop`, run before the join.
#include <functional>
#include <thread>
#include <utility>

namespace qv::testsupport {

class JoinedThread {
 public:
  JoinedThread() = default;
  template <class F>
  explicit JoinedThread(F&& work, std::function<void()> stop = {})
      : stop_(std::move(stop)), thread_(std::forward<F>(work)) {}
  JoinedThread(JoinedThread&&) = default;
  JoinedThread& operator=(JoinedThread&& other) {
    Join();
    stop_ = std::move(other.stop_);
    thread_ = std::move(other.thread_);
    return *this;
  }
  ~JoinedThread() { Join(); }

  // Stops (when told how) and waits for the thread; nothing when it was never started or is joined.
  void Join() {
    if (!thread_.joinable()) return;
    if (stop_) stop_();
    thread_.join();
  }

 private:
  std::function<void()> stop_;
  std::thread thread_;
};

}  // namespace qv::testsupport
