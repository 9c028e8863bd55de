#pragma once

// The UUCP lock tests' set-up: a lock directory and a stand-in device of
// their own for each test, removed afterwards, with helpers to read and
// plant lock files, to run work in a child process with a deadline, and to
// have a living or an ended process to name in a lock.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/uucp_lock.h"

namespace skyrelay::uucp_lock_testing {

namespace fs = std::filesystem;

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

}  // namespace skyrelay::uucp_lock_testing
