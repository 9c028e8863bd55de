#include "platform/posix/uucp_lock_release.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/uucp_lock_test_fixture.h"
#include "platform/runtime_error.h"

namespace skyrelay {
namespace {

using namespace uucp_lock_testing;

TEST_F(UucpLockTest, GoesAwayWhenTheLockIsDestroyedOrMovedFrom) {
  {
    UucpLock moved;
    {
      UucpLockResult taken = take_uucp_lock(locks_, device_);
      moved = std::move(taken.lock);
    }
    EXPECT_TRUE(fs::exists(lock_path())) << "the moved-from lock released the file";
  }
  EXPECT_FALSE(fs::exists(lock_path()));
}

// A second take of a lock this process holds already (an open of the port
// that is then refused, the port being open) shares the file: giving it up
// leaves the lock of the open port in place.
TEST_F(UucpLockTest, ASecondTakeInThisProcessLeavesTheFirstItsLock) {
  UucpLockResult first = take_uucp_lock(locks_, device_);
  {
    UucpLockResult second = take_uucp_lock(locks_, device_);
    EXPECT_TRUE(second.lock.held());
  }
  EXPECT_EQ(read(lock_path()), hdb_lock_text(getpid())) << "the open port lost its lock";
  remove_uucp_locks_after_signal();
  EXPECT_FALSE(fs::exists(lock_path())) << "the signal path forgot the lock still held";
  first.lock.release();
}

TEST_F(UucpLockTest, ReleaseLeavesALockThatNamesAnotherProcess) {
  UucpLockResult taken = take_uucp_lock(locks_, device_);
  write(lock_path(), hdb_lock_text(getpid() + 1));
  taken.lock.release();
  EXPECT_TRUE(fs::exists(lock_path()));
}

// Our own lock replaced during the run by a FIFO, a copy naming us, or
// another file: the release, also from a signal, ends at once and removes
// only the file it linked.
TEST_F(UucpLockTest, ReleaseRemovesOnlyTheFileItLinkedAndNeverBlocks) {
  const std::vector<std::pair<std::function<void()>, std::string>> replacements{
      {[&] { ASSERT_EQ(mkfifo(lock_path().c_str(), 0666), 0); }, "a FIFO"},
      {[&] { write(lock_path(), hdb_lock_text(getpid())); }, "a copy naming this process"},
      {[&] { write(lock_path(), hdb_lock_text(getpid() + 1)); }, "another program's lock"},
  };
  for (const bool from_signal : {false, true}) {
    for (const auto& [replace, what] : replacements) {
      const std::optional<std::string> outcome = within_deadline([&] {
        UucpLockResult taken = take_uucp_lock(locks_, device_);
        fs::remove(lock_path());
        replace();
        if (from_signal) remove_uucp_locks_after_signal();
        taken.lock.release();
        return std::string("released");
      });
      EXPECT_EQ(outcome, std::optional<std::string>("released")) << what << (from_signal ? " (signal)" : "");
      EXPECT_EQ(entries(), std::vector<std::string>{"LCK..ttyFAKE0"}) << what << " was removed";
      fs::remove(lock_path());
    }
  }
}

TEST_F(UucpLockTest, TheSignalPathRemovesTheHeldLocks) {
  UucpLockResult taken = take_uucp_lock(locks_, device_);
  remove_uucp_locks_after_signal();
  EXPECT_FALSE(fs::exists(lock_path()));
  // Another program may take the line now; our late release leaves it.
  write(lock_path(), hdb_lock_text(getpid() + 1));
  taken.lock.release();
  EXPECT_TRUE(fs::exists(lock_path()));
}

}  // namespace
}  // namespace skyrelay
