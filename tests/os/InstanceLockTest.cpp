/*
 * Tests the single-instance lock across processes. A forked child tries the lock in the same
 * folder and exits with the state it got. With no holder the child gets Held. While the parent
 * holds the lock, a file named after the console title exists and the child sees OtherCopyRuns.
 * Once the parent's lock leaves scope, a child gets Held again. A folder that does not exist gives
 * Unavailable, and otherCopyRuns is false.
 */
#include "InstanceLock.h"

#include <sys/wait.h>
#include <unistd.h>

#include "Startup.h"
#include "TempDir.h"

using qv::os::InstanceLock;

namespace {

// The lock state another process sees, as its exit code.
int StateSeenByChild(const std::filesystem::path& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child ends with _exit, so it runs no destructors or exit handlers copied from the test
    // process.
    const auto lock = InstanceLock::tryAcquire(dir, qv::os::kConsoleTitle);
    ::_exit(static_cast<int>(lock.state()));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that does not exit normally, for example one ended by a signal, gives -1 here.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

using InstanceLockTest = TempDirTest;

TEST_F(InstanceLockTest, SecondProcessSeesTheRunningCopyUntilItEnds) {
  EXPECT_EQ(StateSeenByChild(dir_), static_cast<int>(InstanceLock::State::Held));
  {
    const auto lock = InstanceLock::tryAcquire(dir_, qv::os::kConsoleTitle);
    ASSERT_EQ(lock.state(), InstanceLock::State::Held);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "Quorvo - UniGUI Server.lock"));
    EXPECT_EQ(StateSeenByChild(dir_), static_cast<int>(InstanceLock::State::OtherCopyRuns));
  }
  EXPECT_EQ(StateSeenByChild(dir_), static_cast<int>(InstanceLock::State::Held));
}

TEST_F(InstanceLockTest, FolderWithoutAccessCannotTell) {
  const auto lock = InstanceLock::tryAcquire(dir_ / "nao-existe", qv::os::kConsoleTitle);
  EXPECT_EQ(lock.state(), InstanceLock::State::Unavailable);
  EXPECT_FALSE(lock.otherCopyRuns());
}
