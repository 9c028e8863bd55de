/*
 * Checks the lock text helpers alone, with no lock directory. Names and written texts are compared
 * with literal strings, and reading is driven by a table of contents and expected IDs. Only the
 * last test depends on the machine, taking its expected value from /proc.
 */
#include "platform/posix/uucp_lock_text.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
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
  // Ten digits fill the field, leaving no blanks.
  EXPECT_EQ(hdb_lock_text(2147483647), "2147483647\n");
}

TEST(LockTextPid, ReadsHdbAndOlderFormsAndOnlyNumbersAProcessCanHave) {
  // A fixed limit keeps the table independent of the running kernel: 4194304 passes, 4194305 does
  // not.
  constexpr long pid_max = 4194304;
  auto binary = [](std::int32_t pid) {
    std::string text(sizeof pid, '\0');
    std::memcpy(text.data(), &pid, sizeof pid);
    return text;
  };
  // The last entry is positive and fits pid_t, so only the pid_max check turns it away.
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
  // Were our own ID above the limit, a lock naming this process would read as naming nobody.
  EXPECT_GE(kernel_pid_max(), static_cast<long>(getpid()));
}

}  // namespace
}  // namespace skyrelay
