/*
 * Starts child programs with posix_spawn and sees them to their end, and gives the tests small
 * file helpers. The constructor lays out the child's descriptors, directory, process group and
 * environment; first_line then reads the output pipe, if there is one, and wait reaps the child.
 * status_ ties the calls together: it stays empty until wait has reaped the child, and the
 * destructor reads it to tell whether a process is still to be ended.
 */
#include "tests/e2e/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace skyrelay::e2e {

namespace {

// Goes through a map so that each name appears once and a value from extra replaces the inherited
// one. An entry is cut at its first '=', so "A=b=c" gives A the value "b=c"; one without '=' is
// dropped.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> all;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) all[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : extra) all[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : all) result.push_back(name + "=" + value);
  return result;
}

// The result points into the strings of texts, which must outlive it unchanged, and ends with the
// null pointer that posix_spawn needs.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const Options& options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe_fds[2] = {-1, -1};
  if (!options.terminal.empty()) {
    // Opened by the leader of a new session, it becomes its controlling terminal.
    posix_spawn_file_actions_addopen(&actions, 0, options.terminal.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
  } else if (options.output_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Close-on-exec keeps both ends out of programs started later; the copies made at 1 and 2 lack
    // the flag and so reach this child.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A duplicate, not a second open: both streams share one file offset, so neither writes over
    // the other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // File actions run in the order added, so a relative output_file is resolved before the
  // directory changes.
  if (!options.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
  // Each child gets a process group of its own, so a signal meant for it
  // reaches nothing else.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  const short group = options.terminal.empty() ? POSIX_SPAWN_SETPGROUP : POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, static_cast<short>(group | POSIX_SPAWN_SETSIGMASK));
  posix_spawnattr_setpgroup(&attributes, 0);
  // An empty mask, since a signal blocked in the calling thread would otherwise stay blocked in
  // the child, SIGTERM included.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = merged_environment(options.environment);
  // There is no PATH search, so argv[0] must be a path. The pointer arrays are temporaries that
  // last until the call returns; an error comes back as the result, not in errno.
  const int result = posix_spawn(&pid_, arguments[0].c_str(), &actions, &attributes, pointers(arguments).data(),
                                 pointers(environment).data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // With our write end left open, first_line would never see the end of the output.
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  output_fd_ = pipe_fds[0];
  if (result != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(result));
}

Process::~Process() {
  if (!status_) {
    ::kill(pid_, SIGTERM);
    // Turns to SIGKILL if SIGTERM has not ended the child in 5 seconds.
    wait(5000);
  }
  if (output_fd_ >= 0) close(output_fd_);
}

std::optional<std::string> Process::first_line(int timeout_ms) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd poll_fd{output_fd_, POLLIN, 0};
    // Waits in slices of 100 ms so that the deadline is looked at even when nothing arrives.
    if (poll(&poll_fd, 1, 100) <= 0) continue;
    char c;
    // One byte at a time leaves what follows the line in the pipe. At the end of the output an
    // unfinished line is dropped.
    if (read(output_fd_, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

void Process::signal(int number) { ::kill(pid_, number); }

int Process::wait(int timeout_ms) {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (status_) return *status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int raw = 0;
  while (true) {
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      // Blocks until the killed child is reaped, so no zombie remains.
      waitpid(pid_, &raw, 0);
      status_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Exit status 3 gives 3; death by SIGKILL, signal 9, gives 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return *status_;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The temporary stream is flushed and closed when the statement ends, before a program started
// next can read the file.
void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::string make_temporary_directory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "skyrelay-e2e-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void remove_tree(const std::string& path) {
  // Taking an error code keeps a failed removal from throwing during a test's cleanup.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace skyrelay::e2e
