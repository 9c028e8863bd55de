#pragma once

// Child processes for the end-to-end tests: the real programs started with
// their own working directory, environment and output file.

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace skyrelay::e2e {

class Process {
 public:
  struct Options {
    std::string directory;                           // working directory; empty keeps ours
    std::map<std::string, std::string> environment;  // added to ours
    std::string output_file;                         // stdout and stderr; empty: a pipe we read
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

// Reads a whole file; empty when it does not exist.
std::string read_file(const std::string& path);
// Creates the file, or empties it, and writes the bytes.
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// A fresh directory under the system's temporary directory.
std::string make_temporary_directory();
void remove_tree(const std::string& path);

}  // namespace skyrelay::e2e
