#include "platform/uucp_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/runtime_error.h"

namespace skyrelay {
namespace {

// Long enough for any HDB lock and for the binary form of old programs.
constexpr std::size_t longest_lock_text = 64;
// Rounds of taking over a stale lock before giving up: another program
// that races us for it wins at most this often.
constexpr int takeover_rounds = 4;

// The lock files this process holds, where a signal handler can reach them
// without allocating. The program holds one port at a time. A lock taken
// again while held (an open of the port that is then refused) shares the
// file, which goes when its last holder lets it go.
struct HeldLockSlot {
  char path[PATH_MAX] = {};
  volatile sig_atomic_t holders = 0;
};
std::array<HeldLockSlot, 2> held_locks;

HeldLockSlot* held_slot(const std::string& path) {
  for (HeldLockSlot& slot : held_locks) {
    if (slot.holders > 0 && path == slot.path) return &slot;
  }
  return nullptr;
}

void remember_held(const std::string& path) {
  if (HeldLockSlot* held = held_slot(path)) {
    held->holders = held->holders + 1;
    return;
  }
  if (path.size() >= PATH_MAX) return;
  for (HeldLockSlot& slot : held_locks) {
    if (slot.holders > 0) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.holders = 1;
    return;
  }
}

// Whether another holder in this process keeps the file.
bool forget_held(const std::string& path) {
  HeldLockSlot* held = held_slot(path);
  if (held == nullptr) return false;
  held->holders = held->holders - 1;
  return held->holders > 0;
}

// What pid_in_lock_file() finds besides a process ID.
constexpr long names_no_process = -1;
constexpr long cannot_be_read = -2;

// The process ID in a lock file's contents, or names_no_process. Allocates
// nothing, for the signal path.
long parse_lock_text(std::string_view text) noexcept {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  const std::size_t first_digit = at;
  long pid = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first_digit < 10) {
    pid = pid * 10 + (text[at] - '0');
    ++at;
  }
  if (at > first_digit) return pid;
  // Old programs wrote the process ID as a binary integer of four bytes.
  if (text.size() == sizeof(std::int32_t)) {
    std::int32_t binary = 0;
    std::memcpy(&binary, text.data(), sizeof binary);
    if (binary > 0) return binary;
  }
  return names_no_process;
}

// The process ID the lock file at path names; names_no_process also when
// the file is gone, cannot_be_read when it is there but unreadable (its
// owner may well be alive). Safe in a signal handler.
long pid_in_lock_file(const char* path) noexcept {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? names_no_process : cannot_be_read;
  char text[longest_lock_text];
  ssize_t got = ::read(fd, text, sizeof text);
  ::close(fd);
  if (got < 0) return cannot_be_read;
  return parse_lock_text(std::string_view(text, static_cast<std::size_t>(got)));
}

// Removes the lock file when it still names this process. Safe in a
// signal handler.
void remove_if_ours(const char* path) noexcept {
  if (pid_in_lock_file(path) == static_cast<long>(getpid())) ::unlink(path);
}

bool process_alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

std::string join_path(const std::string& directory, const std::string& name) {
  if (!directory.empty() && directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::optional<std::string> resolved_device(const std::string& device) {
  char* resolved = realpath(device.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string path(resolved);
  free(resolved);
  return path;
}

std::string cannot_write_warning(const std::string& directory, int error) {
  return "Warning: no lock file in " + directory + " (" + std::strerror(error) + ")";
}

// Writes this process's lock text to a file of its own beside the lock;
// its path, or nothing with errno set.
std::optional<std::string> write_lock_text_beside(const std::string& directory) {
  const std::string temporary = join_path(directory, "LTMP." + std::to_string(getpid()));
  const std::string text = hdb_lock_text(getpid());
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST && attempt == 0) {
      ::unlink(temporary.c_str());  // left by an earlier process of our number
      continue;
    }
    if (fd < 0) return std::nullopt;
    // Readable by every program that checks the lock, whatever the umask.
    fchmod(fd, 0644);
    ssize_t written = ::write(fd, text.data(), text.size());
    int error = errno;
    ::close(fd);
    if (written == static_cast<ssize_t>(text.size())) return temporary;
    ::unlink(temporary.c_str());
    errno = written < 0 ? error : ENOSPC;
    return std::nullopt;
  }
  return std::nullopt;
}

// Deletes the file beside the lock whatever happens next.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() { ::unlink(path_.c_str()); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The port is taken; the operator is told by whom.
[[noreturn]] void refuse_port(const std::string& detail) {
  RuntimeError refused(error_number::device_unavailable, detail);
  refused.set_notice(detail);
  throw refused;
}

}  // namespace

std::optional<std::string> lock_directory_setting(const char* value) {
  if (value == nullptr || *value == '\0') return default_lock_directory;
  if (std::strcmp(value, "none") == 0 || std::strcmp(value, "NONE") == 0) return std::nullopt;
  return value;
}

std::string uucp_lock_name(std::string_view device) {
  const std::size_t slash = device.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? device : device.substr(slash + 1);
  return "LCK.." + std::string(base);
}

std::string hdb_lock_text(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(pid));
  return text;
}

std::optional<pid_t> lock_text_pid(std::string_view text) {
  const long pid = parse_lock_text(text);
  if (pid == names_no_process) return std::nullopt;
  return static_cast<pid_t>(pid);
}

UucpLock::UucpLock(std::string path) : path_(std::move(path)) { remember_held(path_); }

UucpLock::~UucpLock() { release(); }

UucpLock::UucpLock(UucpLock&& other) noexcept : path_(std::exchange(other.path_, {})) {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void UucpLock::release() noexcept {
  if (path_.empty()) return;
  if (!forget_held(path_)) remove_if_ours(path_.c_str());
  path_.clear();
}

UucpLockResult take_uucp_lock(const std::string& directory, const std::string& device) {
  const std::optional<std::string> target = resolved_device(device);
  if (!target) return {};
  const std::string lock = join_path(directory, uucp_lock_name(*target));
  const std::optional<std::string> written = write_lock_text_beside(directory);
  if (!written) return {UucpLock(), cannot_write_warning(directory, errno)};
  TemporaryFile temporary(*written);
  for (int round = 0; round < takeover_rounds; ++round) {
    if (::link(temporary.path().c_str(), lock.c_str()) == 0) return {UucpLock(lock), {}};
    if (errno != EEXIST) return {UucpLock(), cannot_write_warning(directory, errno)};
    const long holder = pid_in_lock_file(lock.c_str());
    // A restart of the program in this process finds its own lock.
    if (holder == static_cast<long>(getpid())) return {UucpLock(lock), {}};
    if (holder == cannot_be_read) refuse_port(device + " is locked by " + lock + ", which cannot be read");
    if (holder > 0 && process_alive(static_cast<pid_t>(holder))) {
      refuse_port(device + " is in use by process " + std::to_string(holder) + " (lock file " + lock + ")");
    }
    // Stale: its process is gone, or it names none.
    if (::unlink(lock.c_str()) != 0 && errno != ENOENT) {
      refuse_port(device + " is locked by the stale " + lock + ", which cannot be removed (" +
                  std::strerror(errno) + ")");
    }
  }
  refuse_port(device + " is locked by " + lock + ", which keeps coming back");
}

void remove_uucp_locks_after_signal() noexcept {
  for (HeldLockSlot& slot : held_locks) {
    if (slot.holders > 0) remove_if_ours(slot.path);
  }
}

}  // namespace skyrelay
