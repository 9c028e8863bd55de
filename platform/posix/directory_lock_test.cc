/*
 * Tests the search through /proc/locks on a made-up listing, and the lock itself on a real
 * temporary directory. The fixture makes that directory the working directory, because
 * lock_working_directory takes no path, and puts the former one back afterwards.
 */
#include "platform/posix/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace skyrelay {
namespace {

namespace fs = std::filesystem;

// Each of the first three lines differs from the wanted one in a single way: another lock kind,
// another inode, or a waiter. The search for 4711 must pass over them to reach process 1234.
TEST(FlockHolder, FindsTheFlockOfTheFileByDeviceAndInode) {
  const std::uint64_t device = makedev(0x103, 0x2f);
  const std::string locks =
      "1: POSIX  ADVISORY  WRITE 700 103:2f:4711 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 800 103:2f:4712 0 EOF\n"
      "3: -> FLOCK  ADVISORY  WRITE 900 103:2f:4711 0 EOF\n"
      "4: FLOCK  ADVISORY  WRITE 1234 103:2f:4711 0 EOF\n";
  EXPECT_EQ(flock_holder(locks, device, 4711), 1234);
  EXPECT_EQ(flock_holder(locks, device, 4712), 800);
  EXPECT_EQ(flock_holder(locks, makedev(0x103, 0x2e), 4711), 0);
  // 471 is the beginning of 4711, so this fails if the file field is compared only in part.
  EXPECT_EQ(flock_holder(locks, device, 471), 0);
  EXPECT_EQ(flock_holder("", device, 4711), 0);
}

class DirectoryLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "skyrelay-lock-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so pattern holds the real
    // path afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(directory_);
  }
  void TearDown() override {
    // Leaves the directory before it is removed, so that the process is not left in a deleted
    // working directory.
    fs::current_path(previous_);
    fs::remove_all(directory_);
  }

  fs::path directory_;
  fs::path previous_;
};

// flock() locks belong to the open file, so a second open in this process
// meets the first one's lock as another run's.
TEST_F(DirectoryLockTest, ASecondLockOfTheDirectoryIsRefusedAndNamesTheHolder) {
  const int held = open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const DirectoryLock refused = lock_working_directory();
  EXPECT_EQ(refused.outcome, DirectoryLock::Outcome::held_by_another);
  EXPECT_EQ(refused.holder_pid, getpid());
  // Closing the only descriptor of that open file releases its lock, so the next attempt must
  // succeed.
  close(held);
  EXPECT_EQ(lock_working_directory().outcome, DirectoryLock::Outcome::taken);
  // A default-constructed iterator is the end iterator, so equality means that the directory has
  // no entries.
  EXPECT_EQ(fs::directory_iterator(directory_), fs::directory_iterator()) << "the lock created a file";
}

}  // namespace
}  // namespace skyrelay
