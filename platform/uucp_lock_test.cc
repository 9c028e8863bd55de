/*
 * Checks the lock file helpers on plain strings first, then the taking and releasing of real lock
 * files in a temporary directory. The fixture supplies a fake device, forked children that act as
 * other owners, and process IDs that have ended. Tests plant a lock file or take one, then look at
 * what is left on disk, because the file's contents decide who owns the line. The record of held
 * locks is shared by the whole process, so a test must let go of what it takes before the next one
 * starts.
 */
#include "platform/uucp_lock.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime_error.h"

namespace skyrelay {
namespace {

namespace fs = std::filesystem;

TEST(UucpLockName, IsTheBaseNameOfTheDevice) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/dev/ttyS0", "LCK..ttyS0"},
      {"/dev/ttyACM0", "LCK..ttyACM0"},
      {"/dev/pts/3", "LCK..3"},
      {"ttyUSB1", "LCK..ttyUSB1"},
  };
  for (const auto& [device, name] : cases) EXPECT_EQ(uucp_lock_name(device), name) << device;
}

TEST(HdbLockText, IsTenRightAlignedCharactersAndALineFeed) {
  EXPECT_EQ(hdb_lock_text(1234), "      1234\n");
  // The largest 32-bit process ID fills all ten columns, leaving no blank in front.
  EXPECT_EQ(hdb_lock_text(2147483647), "2147483647\n");
}

TEST(LockTextPid, ReadsHdbAndOlderFormsAndNothingElse) {
  const std::int32_t binary_pid = 4321;
  std::string binary(sizeof binary_pid, '\0');
  std::memcpy(binary.data(), &binary_pid, sizeof binary_pid);
  // Digits are tried before the binary form: "  77" is also four bytes long, yet reads as 77. No
  // byte of 4321 (0x10E1) is a blank or a digit, so that text falls through to the binary reading.
  // "   -12" stops at the minus sign and, not being four bytes long, names nothing.
  const std::vector<std::pair<std::string, std::optional<pid_t>>> cases{
      {"      1234\n", 1234},
      {"1234\n", 1234},
      {"  77", 77},
      {binary, 4321},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"garbage\n", std::nullopt},
      {"   -12\n", std::nullopt},
  };
  for (const auto& [text, pid] : cases) EXPECT_EQ(lock_text_pid(text), pid) << '"' << text << '"';
}

TEST(LockDirectorySetting, DefaultsToVarLockAndNoneTakesNone) {
  EXPECT_EQ(lock_directory_setting(nullptr), std::optional<std::string>("/var/lock"));
  EXPECT_EQ(lock_directory_setting(""), std::optional<std::string>("/var/lock"));
  EXPECT_EQ(lock_directory_setting("none"), std::nullopt);
  EXPECT_EQ(lock_directory_setting("/tmp/locks"), std::optional<std::string>("/tmp/locks"));
}

// A lock directory and a stand-in device of their own for each test.
class UucpLockTest : public ::testing::Test {
 protected:
  // The device can be a plain file because taking a lock only resolves its path and never opens
  // it. mkdtemp writes the final name into its argument, hence the array instead of a literal.
  void SetUp() override {
    char pattern[] = "/tmp/skyrelay-lock-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    locks_ = root_ + "/locks";
    fs::create_directory(locks_);
    device_ = root_ + "/ttyFAKE0";
    std::ofstream(device_).put('\0');
  }
  // Children sleep in pause() until killed, and waitpid then reaps them so that none outlives its
  // test as a zombie.
  void TearDown() override {
    for (pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    fs::remove_all(root_);
  }

  std::string lock_path() const { return locks_ + "/LCK..ttyFAKE0"; }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(locks_)) names.push_back(entry.path().filename());
    return names;
  }

  // A child process that writes its own lock for the device and lives on.
  pid_t live_holder() {
    // The pipe makes the parent wait: its read returns only after the child has written the lock,
    // so callers find the file complete.
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
      write(lock_path(), hdb_lock_text(getpid()));
      char done = 1;
      (void)::write(ready[1], &done, 1);
      pause();
      // _exit keeps the forked copy from returning into the test runner and running its exit
      // handlers.
      _exit(0);
    }
    children_.push_back(child);
    char done = 0;
    EXPECT_EQ(::read(ready[0], &done, 1), 1);
    close(ready[0]);
    close(ready[1]);
    return child;
  }

  // A process ID that names no process any more.
  static pid_t gone_process() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    // Without the wait the child would stay a zombie, and kill(pid, 0) still succeeds on a zombie,
    // so its lock would look alive.
    waitpid(child, nullptr, 0);
    return child;
  }

  std::string root_;
  std::string locks_;
  std::string device_;
  std::vector<pid_t> children_;
};

TEST_F(UucpLockTest, IsWrittenInHdbFormAndRemovedOnRelease) {
  UucpLockResult taken = take_uucp_lock(locks_, device_);
  EXPECT_TRUE(taken.lock.held());
  EXPECT_TRUE(taken.warning.empty());
  EXPECT_EQ(read(lock_path()), hdb_lock_text(getpid()));
  // Nothing but the lock is left beside it.
  EXPECT_EQ(entries(), std::vector<std::string>{"LCK..ttyFAKE0"});
  taken.lock.release();
  EXPECT_FALSE(fs::exists(lock_path()));
  EXPECT_TRUE(entries().empty());
}

TEST_F(UucpLockTest, GoesAwayWhenTheLockIsDestroyedOrMovedFrom) {
  {
    UucpLock moved;
    {
      UucpLockResult taken = take_uucp_lock(locks_, device_);
      // The move empties the path in taken, so its destructor at the end of the inner block has
      // nothing to release; the file goes with moved at the end of the outer one.
      moved = std::move(taken.lock);
    }
    EXPECT_TRUE(fs::exists(lock_path())) << "the moved-from lock released the file";
  }
  EXPECT_FALSE(fs::exists(lock_path()));
}

TEST_F(UucpLockTest, ALivingHolderRefusesThePortNamingItsProcess) {
  const pid_t holder = live_holder();
  try {
    take_uucp_lock(locks_, device_);
    FAIL() << "the lock was taken from a living process";
  } catch (const RuntimeError& refused) {
    EXPECT_EQ(refused.number(), error_number::device_unavailable);
    EXPECT_NE(refused.notice().find("process " + std::to_string(holder)), std::string::npos) << refused.notice();
    EXPECT_NE(refused.notice().find(lock_path()), std::string::npos) << refused.notice();
  }
  // The refusal must leave the holder's text untouched, and the temporary file beside the lock
  // must be gone once the exception has unwound.
  EXPECT_EQ(read(lock_path()), hdb_lock_text(holder));
  EXPECT_EQ(entries(), std::vector<std::string>{"LCK..ttyFAKE0"});
}

TEST_F(UucpLockTest, AStaleLockIsTakenOver) {
  // Four ways to be stale: a process that has ended, an empty file, text without a number, and 0,
  // which parses as a number but never counts as a living process. In each case the first link
  // fails with EEXIST, the old file is unlinked and the next round links ours.
  const std::vector<std::string> stale_texts{hdb_lock_text(gone_process()), "", "no number here\n", "         0\n"};
  for (const std::string& stale : stale_texts) {
    write(lock_path(), stale);
    UucpLockResult taken = take_uucp_lock(locks_, device_);
    EXPECT_TRUE(taken.lock.held()) << '"' << stale << '"';
    EXPECT_EQ(read(lock_path()), hdb_lock_text(getpid())) << '"' << stale << '"';
  }
}

TEST_F(UucpLockTest, ALockNamingThisProcessIsOurs) {
  // The link fails here too, but the file already holds our process ID, so it is adopted as it
  // stands and release may remove it.
  write(lock_path(), hdb_lock_text(getpid()));
  UucpLockResult taken = take_uucp_lock(locks_, device_);
  EXPECT_TRUE(taken.lock.held());
  taken.lock.release();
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
  // The second lock raised the holder count to 2 and its end brought it back to 1, so the slot is
  // still in use and the signal path finds the file.
  remove_uucp_locks_after_signal();
  EXPECT_FALSE(fs::exists(lock_path())) << "the signal path forgot the lock still held";
  first.lock.release();
}

TEST_F(UucpLockTest, ReleaseLeavesALockThatNamesAnotherProcess) {
  UucpLockResult taken = take_uucp_lock(locks_, device_);
  // The other number need not belong to a running process: release only compares the file's
  // process ID with our own.
  write(lock_path(), hdb_lock_text(getpid() + 1));
  taken.lock.release();
  EXPECT_TRUE(fs::exists(lock_path()));
}

TEST_F(UucpLockTest, ASymbolicLinkLocksTheNameOfItsTarget) {
  const std::string link = root_ + "/modem";
  fs::create_symlink(device_, link);
  UucpLockResult taken = take_uucp_lock(locks_, link);
  EXPECT_TRUE(fs::exists(lock_path()));
  EXPECT_FALSE(fs::exists(locks_ + "/LCK..modem"));
}

TEST_F(UucpLockTest, ADirectoryThatCannotBeWrittenGivesAWarningAndNoLock) {
  const std::string not_a_directory = root_ + "/plain-file";
  write(not_a_directory, "x");
  // The first directory fails with ENOENT and the second with ENOTDIR, already when the temporary
  // file is created. Neither depends on permissions, so the test also holds when run as root.
  for (const std::string& directory : {root_ + "/missing", not_a_directory}) {
    UucpLockResult taken = take_uucp_lock(directory, device_);
    EXPECT_FALSE(taken.lock.held()) << directory;
    EXPECT_NE(taken.warning.find(directory), std::string::npos) << taken.warning;
  }
}

TEST_F(UucpLockTest, ADeviceThatDoesNotExistGetsNoLock) {
  // The path fails to resolve before anything is written, which is why there is neither a warning
  // nor a leftover file.
  UucpLockResult taken = take_uucp_lock(locks_, root_ + "/ttyNONE");
  EXPECT_FALSE(taken.lock.held());
  EXPECT_TRUE(taken.warning.empty());
  EXPECT_TRUE(entries().empty());
}

TEST_F(UucpLockTest, TheSignalPathRemovesTheHeldLocks) {
  UucpLockResult taken = take_uucp_lock(locks_, device_);
  // This removes the file but leaves the holder count alone, so the later release still goes on to
  // check whose process ID the file names.
  remove_uucp_locks_after_signal();
  EXPECT_FALSE(fs::exists(lock_path()));
  // Another program may take the line now; our late release leaves it.
  write(lock_path(), hdb_lock_text(getpid() + 1));
  taken.lock.release();
  EXPECT_TRUE(fs::exists(lock_path()));
}

}  // namespace
}  // namespace skyrelay
