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

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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
  EXPECT_EQ(hdb_lock_text(2147483647), "2147483647\n");
}

TEST(LockTextPid, ReadsHdbAndOlderFormsAndOnlyNumbersAProcessCanHave) {
  constexpr long pid_max = 4194304;
  auto binary = [](std::int32_t pid) {
    std::string text(sizeof pid, '\0');
    std::memcpy(text.data(), &pid, sizeof pid);
    return text;
  };
  const std::vector<std::pair<std::string, std::optional<pid_t>>> cases{
      {"      1234\n", 1234},
      {"1234\n", 1234},
      {"  77", 77},
      {binary(4321), 4321},
      {"   4194304\n", 4194304},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"garbage\n", std::nullopt},
      {"   -12\n", std::nullopt},
      {"         0\n", std::nullopt},
      // Above pid_max, and beyond what pid_t holds (once read as process 1).
      {"   4194305\n", std::nullopt},
      {"4294967297\n", std::nullopt},
      {"99999999999999999999999999\n", std::nullopt},
      {binary(-5), std::nullopt},
      {binary(2147483647), std::nullopt},
  };
  for (const auto& [text, pid] : cases) EXPECT_EQ(lock_text_pid(text, pid_max), pid) << '"' << text << '"';
}

TEST(KernelPidMax, IsThePidMaxOfTheKernel) {
  std::ifstream in("/proc/sys/kernel/pid_max");
  long expected = 0;
  if (!(in >> expected)) GTEST_SKIP() << "no /proc/sys/kernel/pid_max";
  EXPECT_EQ(kernel_pid_max(), expected);
  EXPECT_GE(kernel_pid_max(), static_cast<long>(getpid()));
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
  void SetUp() override {
    char pattern[] = "/tmp/skyrelay-lock-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    locks_ = root_ + "/locks";
    fs::create_directory(locks_);
    device_ = root_ + "/ttyFAKE0";
    std::ofstream(device_).put('\0');
  }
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

  // Runs the work in a child process and hands back what it returned, or
  // nothing when it was still at work after five seconds.
  std::optional<std::string> within_deadline(const std::function<std::string()>& work) {
    int result[2];
    EXPECT_EQ(pipe(result), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(result[0]);
      std::string said;
      try {
        said = work();
      } catch (...) {
        said = "exception";
      }
      (void)!::write(result[1], said.data(), said.size());
      _exit(0);
    }
    close(result[1]);
    bool ended = false;
    for (int round = 0; round < 500 && !ended; ++round) {
      ended = waitpid(child, nullptr, WNOHANG) == child;
      if (!ended) usleep(10'000);
    }
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
      close(result[0]);
      return std::nullopt;
    }
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(result[0], buffer, sizeof buffer)) > 0;) said.append(buffer, got);
    close(result[0]);
    return said;
  }

  // A child process that writes its own lock for the device and lives on.
  pid_t live_holder() { return live_holder(lock_path()); }
  pid_t live_holder(const std::string& path) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
      write(path, hdb_lock_text(getpid()));
      char done = 1;
      (void)!::write(ready[1], &done, 1);
      pause();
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
    EXPECT_TRUE(refused.port_in_use());
    EXPECT_NE(refused.notice().find("process " + std::to_string(holder)), std::string::npos) << refused.notice();
    EXPECT_NE(refused.notice().find(lock_path()), std::string::npos) << refused.notice();
  }
  EXPECT_EQ(read(lock_path()), hdb_lock_text(holder));
  EXPECT_EQ(entries(), std::vector<std::string>{"LCK..ttyFAKE0"});
}

TEST_F(UucpLockTest, AStaleLockIsTakenOver) {
  const std::vector<std::string> stale_texts{hdb_lock_text(gone_process()), "", "no number here\n", "         0\n"};
  for (const std::string& stale : stale_texts) {
    write(lock_path(), stale);
    UucpLockResult taken = take_uucp_lock(locks_, device_);
    EXPECT_TRUE(taken.lock.held()) << '"' << stale << '"';
    EXPECT_EQ(read(lock_path()), hdb_lock_text(getpid())) << '"' << stale << '"';
  }
}

TEST_F(UucpLockTest, ALockNamingThisProcessIsOurs) {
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
    EXPECT_EQ(entries().size(), 2u);
    taken.lock.release();
    EXPECT_TRUE(entries().empty());
  }
  {
    UucpLockResult taken = take_uucp_lock(locks_, modem);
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
      ADD_FAILURE() << "taken although " << held << " is held";
    } catch (const RuntimeError& refused) {
      EXPECT_TRUE(refused.port_in_use());
      EXPECT_NE(refused.notice().find("in use by process " + std::to_string(holder)), std::string::npos)
          << refused.notice();
      EXPECT_NE(refused.notice().find(held), std::string::npos) << refused.notice();
    }
    EXPECT_EQ(entries(), std::vector<std::string>{fs::path(held).filename()}) << "a lock of the refused take stayed";
    EXPECT_EQ(read(held), hdb_lock_text(holder));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    fs::remove(held);
  }
}

TEST_F(UucpLockTest, ALockNamingAProcessIdNoProcessCanHaveIsStale) {
  const std::vector<std::string> stale_texts{"4294967297\n", "99999999999\n",
                                             std::to_string(kernel_pid_max() + 1) + "\n"};
  for (const std::string& stale : stale_texts) {
    write(lock_path(), stale);
    UucpLockResult taken = take_uucp_lock(locks_, device_);
    EXPECT_TRUE(taken.lock.held()) << stale;
    EXPECT_EQ(read(lock_path()), hdb_lock_text(getpid())) << stale;
  }
}

// Anyone may put anything in the lock directory. What is not a lock file
// refuses the port with its reason, at once, and is left alone.
TEST_F(UucpLockTest, WhatIsNotALockFileRefusesThePortAtOnceAndStays) {
  const std::vector<std::pair<std::function<void()>, std::string>> planted{
      {[&] { ASSERT_EQ(mkfifo(lock_path().c_str(), 0666), 0); }, "is a FIFO"},
      {[&] { fs::create_directory(lock_path()); }, "is a directory"},
      {[&] { fs::create_symlink(root_ + "/elsewhere", lock_path()); }, "is a symbolic link"},
  };
  for (const auto& [plant, reason] : planted) {
    plant();
    const std::optional<std::string> refusal = within_deadline([&] {
      try {
        take_uucp_lock(locks_, device_);
        return std::string("taken");
      } catch (const RuntimeError& refused) {
        return std::to_string(refused.number()) + (refused.port_in_use() ? " in use " : " ") + refused.notice();
      }
    });
    ASSERT_TRUE(refusal.has_value()) << "the take hung on what " << reason;
    EXPECT_EQ(refusal->rfind("68 /", 0), 0u) << *refusal;
    EXPECT_NE(refusal->find(lock_path() + " " + reason), std::string::npos) << *refusal;
    EXPECT_EQ(entries(), std::vector<std::string>{"LCK..ttyFAKE0"});
    fs::remove(lock_path());
  }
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

TEST_F(UucpLockTest, ADirectoryThatCannotBeWrittenGivesAWarningAndNoLock) {
  const std::string not_a_directory = root_ + "/plain-file";
  write(not_a_directory, "x");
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

TEST_F(UucpLockTest, TheSignalPathRemovesTheHeldLocks) {
  UucpLockResult taken = take_uucp_lock(locks_, device_);
  remove_uucp_locks_after_signal();
  EXPECT_FALSE(fs::exists(lock_path()));
  // Another program may take the line now; our late release leaves it.
  write(lock_path(), hdb_lock_text(getpid() + 1));
  taken.lock.release();
  EXPECT_TRUE(fs::exists(lock_path()));
}

// Many starts take over one stale lock at once, each held back for a
// random moment at every step of the take and of the release. A start
// that wins the lock then locks the device as the port does, and gives
// the lock up again should that fail. After every round exactly one start
// holds the device, the lock file names it and is the file it linked, and
// every other start was refused; once the holder has let go, nothing is
// left in the directory.
unsigned delay_seed = 0;

void random_delay(LockStep) {
  const unsigned pick = static_cast<unsigned>(rand_r(&delay_seed));
  if (pick % 4 == 0) return;
  if (pick % 4 == 1) {
    sched_yield();
    return;
  }
  timespec pause{0, static_cast<long>(pick % 400) * 1000};
  nanosleep(&pause, nullptr);
}

enum class Outcome : char { holds_device = 'H', refused = 'R', lost_device = 'L', failed = 'F' };
struct Report {
  Outcome outcome;
  pid_t pid;
};

TEST_F(UucpLockTest, SimultaneousTakeoversOfAStaleLockLeaveOneHolderWithItsLock) {
  constexpr int rounds = 60;
  constexpr int starts = 6;
  const std::vector<std::string> stale_texts{hdb_lock_text(gone_process()), "", "4294967297\n", "garbage\n"};
  for (int round = 0; round < rounds; ++round) {
    write(lock_path(), stale_texts[static_cast<std::size_t>(round) % stale_texts.size()]);
    int go[2], results[2], finish[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(results), 0);
    ASSERT_EQ(pipe(finish), 0);
    std::vector<pid_t> pids;
    for (int start = 0; start < starts; ++start) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(go[1]);
        close(results[0]);
        close(finish[1]);
        delay_seed = static_cast<unsigned>(round * starts + start + 1);
        set_lock_step_hook(random_delay);
        char ignored;
        (void)!::read(go[0], &ignored, 1);  // all start together once the pipe closes
        Outcome outcome = Outcome::failed;
        UucpLock lock;
        int device = -1;
        try {
          lock = take_uucp_lock(locks_, device_).lock;
          device = open(device_.c_str(), O_RDONLY);
          if (lock.held() && flock(device, LOCK_EX | LOCK_NB) == 0) {
            outcome = Outcome::holds_device;
          } else {
            outcome = Outcome::lost_device;
            lock.release();
          }
        } catch (const RuntimeError&) {
          outcome = Outcome::refused;
        }
        const Report report{outcome, getpid()};
        (void)!::write(results[1], &report, sizeof report);
        (void)!::read(finish[0], &ignored, 1);  // held until every start has reported
        lock.release();
        _exit(0);
      }
      pids.push_back(child);
    }
    close(go[0]);
    close(results[1]);
    close(finish[0]);
    close(go[1]);
    std::string outcomes;
    pid_t holder = 0;
    Report report{};
    while (outcomes.size() < starts && ::read(results[0], &report, sizeof report) == sizeof report) {
      outcomes += static_cast<char>(report.outcome);
      if (report.outcome == Outcome::holds_device) holder = report.pid;
    }
    const std::string lock_text = read(lock_path());
    close(finish[1]);
    for (pid_t child : pids) waitpid(child, nullptr, 0);
    close(results[0]);
    ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(starts)) << "round " << round;
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 'H'), 1) << "round " << round << ": " << outcomes;
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 'R'), starts - 1) << "round " << round << ": " << outcomes;
    EXPECT_EQ(lock_text, hdb_lock_text(holder)) << "round " << round << ": the device is held by " << holder
                                                << " and the lock file holds \"" << lock_text << '"';
    EXPECT_TRUE(entries().empty()) << "round " << round << ": left " << entries().size() << " files";
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace skyrelay
