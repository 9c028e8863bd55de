#pragma once

// Child processes for the end-to-end tests: the real programs started with
// their own working directory, environment and output file.

#include <sys/types.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_pair.h"

namespace skyrelay::e2e {

class Process {
 public:
  struct Options {
    std::string directory;                         // working directory; empty keeps ours
    std::map<std::string, std::string> environment;  // added to ours
    std::string output_file;                       // stdout and stderr; empty: a pipe we read
    // A terminal device: stdin, stdout and stderr, and the controlling
    // terminal of a session of the process's own (output_file is unused).
    std::string terminal;
  };

  Process(const std::vector<std::string>& argv, const Options& options);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // The first line the process writes to its output pipe, or nothing when
  // none comes within the time.
  std::optional<std::string> first_line(int timeout_ms);
  void signal(int number);
  // The exit status (128 + signal for a killed process); kills the
  // process when it has not ended within the time and returns -1.
  int wait(int timeout_ms);

 private:
  pid_t pid_ = -1;
  int output_fd_ = -1;
  std::optional<int> status_;
};

// A pseudo-terminal of 25 rows and 80 columns whose far side the test
// holds: everything the program shows on it is collected as it comes.
class PseudoTerminal {
 public:
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The device the program opens.
  const std::string& device() const { return pty_.slave_path; }
  // Everything shown so far.
  std::string shown();
  // Whether the text has been shown, within a generous time.
  bool wait_for(const std::string& text);
  // The local modes (ICANON, ECHO...) in force on the terminal.
  unsigned local_modes() const;
  // Closes the far side, as a dropped line or SSH session does: the
  // terminal hangs up.
  void hang_up();

 private:
  void collect();

  pty_testing::PtyPair pty_;
  std::mutex mutex_;
  std::string shown_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

// Reads a whole file; empty when it does not exist.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// A fresh directory under the system's temporary directory.
std::string make_temporary_directory();
void remove_tree(const std::string& path);

}  // namespace skyrelay::e2e
