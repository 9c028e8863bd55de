#include "platform/posix/uucp_lock.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/uucp_lock_test_fixture.h"
#include "platform/runtime_error.h"

namespace skyrelay {
namespace {

using namespace uucp_lock_testing;

TEST(LockDirectorySetting, DefaultsToVarLockAndNoneTakesNone) {
  // Unset and empty both mean the default; nullopt comes only from the word none.
  EXPECT_EQ(lock_directory_setting(nullptr), std::optional<std::string>("/var/lock"));
  EXPECT_EQ(lock_directory_setting(""), std::optional<std::string>("/var/lock"));
  EXPECT_EQ(lock_directory_setting("none"), std::nullopt);
  EXPECT_EQ(lock_directory_setting("/tmp/locks"), std::optional<std::string>("/tmp/locks"));
}

TEST_F(UucpLockTest, IsWrittenInHdbFormAndRemovedOnRelease) {
  UucpLockResult taken = take_uucp_lock(locks_, device_);
  EXPECT_TRUE(taken.lock.held());
  EXPECT_TRUE(taken.warning.empty());
  EXPECT_EQ(read(lock_path()), hdb_lock_text(getpid()));
  // Nothing but the lock is left beside it.
  EXPECT_EQ(entries(), std::vector<std::string>{"LCK..ttyFAKE0"});
  // Released by hand while taken is still in scope, so the removal is the work of release() and
  // not of the destructor.
  taken.lock.release();
  EXPECT_FALSE(fs::exists(lock_path()));
  EXPECT_TRUE(entries().empty());
}

TEST_F(UucpLockTest, ALivingHolderRefusesThePortNamingItsProcess) {
  // live_holder() returns only once the child has written its lock and said so through a pipe, so
  // the take cannot run ahead of it.
  const pid_t holder = live_holder();
  try {
    take_uucp_lock(locks_, device_);
    FAIL() << "the lock was taken from a living process";
  } catch (const RuntimeError& refused) {
    EXPECT_EQ(refused.number(), error_number::device_unavailable);
    EXPECT_TRUE(refused.port_in_use());
    EXPECT_NE(refused.notice().find("process " + std::to_string(holder)), std::string::npos) << refused.notice();
    EXPECT_NE(refused.notice().find(lock_path()), std::string::npos) << refused.notice();
  }
  // A refused take must leave the holder's file as it was and no file of its own.
  EXPECT_EQ(read(lock_path()), hdb_lock_text(holder));
  EXPECT_EQ(entries(), std::vector<std::string>{"LCK..ttyFAKE0"});
}

TEST_F(UucpLockTest, ALockNamingThisProcessIsOurs) {
  // The file is planted, not taken, so its later removal shows that the take adopts a lock already
  // naming this process.
  write(lock_path(), hdb_lock_text(getpid()));
  UucpLockResult taken = take_uucp_lock(locks_, device_);
  EXPECT_TRUE(taken.lock.held());
  taken.lock.release();
  EXPECT_FALSE(fs::exists(lock_path()));
}

// cu locks a device by the name it is given, most other programs by the
// device the links lead to: both names are taken, and both go.
TEST_F(UucpLockTest, ADeviceNamedThroughSymbolicLinksIsLockedUnderBothNames) {
  const std::string by_id = root_ + "/serial-by-id";
  const std::string modem = root_ + "/modem";
  fs::create_symlink(device_, by_id);
  fs::create_symlink(by_id, modem);
  const std::string given_lock = locks_ + "/LCK..modem";
  {
    UucpLockResult taken = take_uucp_lock(locks_, modem);
    EXPECT_EQ(read(given_lock), hdb_lock_text(getpid()));
    EXPECT_EQ(read(lock_path()), hdb_lock_text(getpid()));
    // The links run modem, serial-by-id, ttyFAKE0; the middle name gets no lock, hence 2 files and
    // not 3.
    EXPECT_EQ(entries().size(), 2u);
    taken.lock.release();
    EXPECT_TRUE(entries().empty());
  }
  {
    UucpLockResult taken = take_uucp_lock(locks_, modem);
    // The lock is still held here, so the files go through the signal path alone, before the
    // destructor runs.
    remove_uucp_locks_after_signal();
    EXPECT_TRUE(entries().empty()) << "the signal path left a lock";
  }
}

TEST_F(UucpLockTest, ALivingHolderOfEitherNameRefusesTheLinkedDeviceAndNoLockIsLeft) {
  const std::string modem = root_ + "/modem";
  fs::create_symlink(device_, modem);
  for (const std::string& held : {locks_ + "/LCK..modem", lock_path()}) {
    const pid_t holder = live_holder(held);
    try {
      take_uucp_lock(locks_, modem);
      // ADD_FAILURE() does not return as FAIL() would, so the holder is still killed and its file
      // removed below.
      ADD_FAILURE() << "taken although " << held << " is held";
    } catch (const RuntimeError& refused) {
      EXPECT_TRUE(refused.port_in_use());
      EXPECT_NE(refused.notice().find("in use by process " + std::to_string(holder)), std::string::npos)
          << refused.notice();
      EXPECT_NE(refused.notice().find(held), std::string::npos) << refused.notice();
    }
    // Whichever of the two names is held, a lock already taken under the other must be given back.
    EXPECT_EQ(entries(), std::vector<std::string>{fs::path(held).filename()}) << "a lock of the refused take stayed";
    EXPECT_EQ(read(held), hdb_lock_text(holder));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    fs::remove(held);
  }
}

TEST_F(UucpLockTest, ADirectoryThatCannotBeWrittenGivesAWarningAndNoLock) {
  const std::string not_a_directory = root_ + "/plain-file";
  write(not_a_directory, "x");
  // Neither path can hold a file even for root, whom permission bits would not stop.
  for (const std::string& directory : {root_ + "/missing", not_a_directory}) {
    UucpLockResult taken = take_uucp_lock(directory, device_);
    EXPECT_FALSE(taken.lock.held()) << directory;
    EXPECT_NE(taken.warning.find(directory), std::string::npos) << taken.warning;
  }
}

TEST_F(UucpLockTest, ADeviceThatDoesNotExistGetsNoLock) {
  UucpLockResult taken = take_uucp_lock(locks_, root_ + "/ttyNONE");
  EXPECT_FALSE(taken.lock.held());
  EXPECT_TRUE(taken.warning.empty());
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace skyrelay
