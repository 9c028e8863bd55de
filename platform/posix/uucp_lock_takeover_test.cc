#include "platform/posix/uucp_lock_takeover.h"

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
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/uucp_lock_test_fixture.h"
#include "platform/runtime_error.h"

namespace skyrelay {
namespace {

using namespace uucp_lock_testing;

TEST_F(UucpLockTest, AStaleLockIsTakenOver) {
  const std::vector<std::string> stale_texts{hdb_lock_text(gone_process()), "", "no number here\n", "         0\n"};
  for (const std::string& stale : stale_texts) {
    write(lock_path(), stale);
    UucpLockResult taken = take_uucp_lock(locks_, device_);
    EXPECT_TRUE(taken.lock.held()) << '"' << stale << '"';
    EXPECT_EQ(read(lock_path()), hdb_lock_text(getpid())) << '"' << stale << '"';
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
