#include "platform/posix/uucp_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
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
// The kernel's own ceiling for pid_max on 64-bit systems.
constexpr long pid_max_ceiling = 4194304;
// Another program's takeover of a stale lock holds it for a few system
// calls; one that keeps it locked longer than this is not waited for.
constexpr int takeover_wait_rounds = 100;
constexpr long takeover_wait_step_ns = 10'000'000;

LockStepHook step_hook = nullptr;

void step(LockStep at) {
  if (step_hook != nullptr) step_hook(at);
}

bool same_file(const struct stat& info, LockFileIdentity identity) noexcept {
  return info.st_dev == identity.device && info.st_ino == identity.inode;
}

LockFileIdentity identity_of(const struct stat& info) noexcept { return {info.st_dev, info.st_ino}; }

// The lock files this process holds, where a signal handler can reach them
// without allocating: the two names of one device, a second take of it
// while it is held (an open of the port that is then refused, the port
// being open), and a lock being taken. A file taken again while held is
// shared, and goes when its last holder lets it go.
struct HeldLockSlot {
  char path[PATH_MAX] = {};
  LockFileIdentity identity;
  volatile sig_atomic_t holders = 0;
};
std::array<HeldLockSlot, 6> held_locks;

HeldLockSlot* held_slot(const std::string& path, LockFileIdentity identity) {
  for (HeldLockSlot& slot : held_locks) {
    if (slot.holders > 0 && path == slot.path && slot.identity.device == identity.device &&
        slot.identity.inode == identity.inode) {
      return &slot;
    }
  }
  return nullptr;
}

void remember_held(const std::string& path, LockFileIdentity identity) {
  if (HeldLockSlot* held = held_slot(path, identity)) {
    held->holders = held->holders + 1;
    return;
  }
  if (path.size() >= PATH_MAX) return;
  for (HeldLockSlot& slot : held_locks) {
    if (slot.holders > 0) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.identity = identity;
    slot.holders = 1;
    return;
  }
}

// Whether another holder in this process keeps the file.
bool forget_held(const std::string& path, LockFileIdentity identity) {
  HeldLockSlot* held = held_slot(path, identity);
  if (held == nullptr) return false;
  held->holders = held->holders - 1;
  return held->holders > 0;
}

// What parse_lock_text() finds besides a process ID.
constexpr long names_no_process = -1;

// The process ID in a lock file's contents, or names_no_process for none a
// process can have. Allocates nothing, for the signal path.
long parse_lock_text(std::string_view text, long pid_max) noexcept {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  const std::size_t first_digit = at;
  long pid = 0;
  bool too_big = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int digit = text[at] - '0';
    if (too_big || pid > (pid_max - digit) / 10) {
      too_big = true;
      continue;
    }
    pid = pid * 10 + digit;
  }
  if (at > first_digit) return too_big || pid <= 0 ? names_no_process : pid;
  // Old programs wrote the process ID as a binary integer of four bytes.
  if (text.size() == sizeof(std::int32_t)) {
    std::int32_t binary = 0;
    std::memcpy(&binary, text.data(), sizeof binary);
    if (binary > 0 && binary <= pid_max) return binary;
  }
  return names_no_process;
}

// Whatever stands under a lock's name is opened as an untrusted file: a
// link is not followed, a FIFO or a device does not block the open, and a
// terminal does not become the program's.
int open_untrusted(const char* path) noexcept {
  return ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
}

// Whether the file at path is still the one this process linked there and
// names this process. Safe in a signal handler.
bool still_ours(const char* path, LockFileIdentity identity) noexcept {
  const int fd = open_untrusted(path);
  if (fd < 0) return false;
  struct stat info {};
  bool ours = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && same_file(info, identity);
  if (ours) {
    char text[longest_lock_text];
    const ssize_t got = ::read(fd, text, sizeof text);
    ours = got > 0 && parse_lock_text(std::string_view(text, static_cast<std::size_t>(got)), pid_max_ceiling) ==
                          static_cast<long>(getpid());
  }
  ::close(fd);
  return ours;
}

// Removes the lock file when it is still ours. Safe in a signal handler
// (which takes no steps).
void remove_if_ours(const char* path, LockFileIdentity identity, bool take_steps) noexcept {
  if (!still_ours(path, identity)) return;
  if (take_steps) step(LockStep::releasing);
  ::unlink(path);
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

// The base name the device was given by (cu locks that one) and, when its
// symbolic links lead to another, the resolved device's.
std::vector<std::string> lock_names(const std::string& device, const std::string& resolved) {
  std::vector<std::string> names{uucp_lock_name(device)};
  if (uucp_lock_name(resolved) != names.front()) names.push_back(uucp_lock_name(resolved));
  return names;
}

std::string cannot_write_warning(const std::string& directory, int error) {
  return "Warning: no lock file in " + directory + " (" + std::strerror(error) + ")";
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// This process's lock text in a file of its own beside the lock.
struct WrittenLock {
  std::string path;
  LockFileIdentity identity;
  Descriptor fd;
};

// Its name cannot be guessed, so no other user can have put a file there
// first.
std::optional<WrittenLock> write_lock_text_beside(const std::string& directory) {
  std::string name = join_path(directory, "LTMP." + std::to_string(getpid()) + ".XXXXXX");
  Descriptor fd(mkostemp(name.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  const std::string text = hdb_lock_text(getpid());
  // Readable by every program that checks the lock, whatever the umask.
  fchmod(fd.get(), 0644);
  const ssize_t written = ::write(fd.get(), text.data(), text.size());
  const int error = errno;
  struct stat info {};
  if (written == static_cast<ssize_t>(text.size()) && fstat(fd.get(), &info) == 0) {
    return WrittenLock{name, identity_of(info), std::move(fd)};
  }
  ::unlink(name.c_str());
  errno = written < 0 ? error : ENOSPC;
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

// Keeps a lock within reach of the signal path while it is being taken:
// should the program be ended between the link and its holder taking it
// on, the file still goes (it is removed only if it was linked).
class ReachableWhileTaking {
 public:
  ReachableWhileTaking(std::string path, LockFileIdentity identity) : path_(std::move(path)), identity_(identity) {
    remember_held(path_, identity_);
  }
  ~ReachableWhileTaking() { forget_held(path_, identity_); }
  ReachableWhileTaking(const ReachableWhileTaking&) = delete;
  ReachableWhileTaking& operator=(const ReachableWhileTaking&) = delete;

 private:
  std::string path_;
  LockFileIdentity identity_;
};

// The port cannot be had; the operator is told why.
[[noreturn]] void refuse_port(const std::string& detail, bool in_use = false) {
  RuntimeError refused(error_number::device_unavailable, detail);
  refused.set_notice(detail);
  if (in_use) refused.mark_port_in_use();
  throw refused;
}

std::string_view kind_of_file(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// A lock file found in place, open and read.
struct FoundLock {
  Descriptor fd;
  LockFileIdentity identity;
  std::string text;
  long pid = names_no_process;
};

std::optional<FoundLock> look_at_lock(const std::string& lock, const std::string& device) {
  Descriptor fd(open_untrusted(lock.c_str()));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT) return std::nullopt;  // gone meanwhile
    if (error == ELOOP) {
      refuse_port(device + " cannot be locked: " + lock + " is a symbolic link, not a lock file (remove it)");
    }
    refuse_port(device + " is locked by " + lock + ", which cannot be read (" + std::strerror(error) + ")");
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0) {
    refuse_port(device + " is locked by " + lock + ", which cannot be read (" + std::strerror(errno) + ")");
  }
  if (!S_ISREG(info.st_mode)) {
    refuse_port(device + " cannot be locked: " + lock + " is " + std::string(kind_of_file(info.st_mode)) +
                ", not a lock file (remove it)");
  }
  char text[longest_lock_text];
  const ssize_t got = ::read(fd.get(), text, sizeof text);
  if (got < 0) {
    refuse_port(device + " is locked by " + lock + ", which cannot be read (" + std::strerror(errno) + ")");
  }
  std::string contents(text, static_cast<std::size_t>(got));
  const long pid = parse_lock_text(contents, kernel_pid_max());
  return FoundLock{std::move(fd), identity_of(info), std::move(contents), pid};
}

// Waits, briefly, for the stale lock's own lock: whoever removes a stale
// lock holds it, so two programs never both remove one.
bool lock_for_takeover(int fd) {
  for (int round = 0; round < takeover_wait_rounds; ++round) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    // A file system without flock: the takeover goes on unguarded, as
    // other programs do theirs.
    if (errno != EWOULDBLOCK) return true;
    timespec pause{0, takeover_wait_step_ns};
    nanosleep(&pause, nullptr);
  }
  return false;
}

// Whether the name still leads to the stale lock that was read, with the
// same contents: another program may have taken it over meanwhile.
bool still_the_stale_lock(const FoundLock& found, const std::string& lock) {
  struct stat named {};
  if (lstat(lock.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || !same_file(named, found.identity)) {
    return false;
  }
  char text[longest_lock_text];
  const ssize_t got = pread(found.fd.get(), text, sizeof text, 0);
  return got >= 0 && std::string_view(text, static_cast<std::size_t>(got)) == found.text;
}

void take_over_stale(const FoundLock& found, const std::string& lock, const std::string& device) {
  if (!lock_for_takeover(found.fd.get())) {
    refuse_port(device + " is locked by " + lock + ", which another program is taking over", true);
  }
  step(LockStep::locked_for_takeover);
  if (!still_the_stale_lock(found, lock)) return;
  step(LockStep::found_still_stale);
  if (::unlink(lock.c_str()) != 0 && errno != ENOENT) {
    refuse_port(device + " is locked by the stale " + lock + ", which cannot be removed (" + std::strerror(errno) +
                ")");
  }
  step(LockStep::stale_removed);
  // Closing the descriptor unlocks it: whoever waited for it finds the name
  // leading elsewhere.
}

// Takes the one lock file at lock into the holder: linked into place and
// found ours, or a lock naming this process already. A warning, and no
// lock, when the directory cannot be written.
std::string take_lock_file(const std::string& directory, const std::string& lock, const std::string& device,
                           UucpLock& holder) {
  const std::optional<WrittenLock> written = write_lock_text_beside(directory);
  if (!written) return cannot_write_warning(directory, errno);
  TemporaryFile temporary(written->path);
  ReachableWhileTaking reachable(lock, written->identity);
  for (int round = 0; round < takeover_rounds; ++round) {
    step(LockStep::linking);
    if (::link(temporary.path().c_str(), lock.c_str()) == 0) {
      step(LockStep::linked);
      if (still_ours(lock.c_str(), written->identity)) {
        holder.add(lock, written->identity, written->fd.get());
        return {};
      }
      continue;  // replaced at once by a program that honours no lock
    }
    if (errno != EEXIST) return cannot_write_warning(directory, errno);
    const std::optional<FoundLock> found = look_at_lock(lock, device);
    if (!found) continue;
    step(LockStep::holder_read);
    // A restart of the program in this process finds its own lock.
    if (found->pid == static_cast<long>(getpid())) {
      holder.add(lock, found->identity, found->fd.get());
      return {};
    }
    if (found->pid != names_no_process && process_alive(static_cast<pid_t>(found->pid))) {
      refuse_port(device + " is in use by process " + std::to_string(found->pid) + " (lock file " + lock + ")", true);
    }
    take_over_stale(*found, lock, device);
  }
  refuse_port(device + " is locked by " + lock + ", which keeps coming back");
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

long kernel_pid_max() {
  static const long pid_max = [] {
    long value = 0;
    if (std::FILE* in = std::fopen("/proc/sys/kernel/pid_max", "re")) {
      if (std::fscanf(in, "%ld", &value) != 1) value = 0;
      std::fclose(in);
    }
    return value > 0 ? value : pid_max_ceiling;
  }();
  return pid_max;
}

std::optional<pid_t> lock_text_pid(std::string_view text, long pid_max) {
  const long pid = parse_lock_text(text, pid_max);
  if (pid == names_no_process) return std::nullopt;
  return static_cast<pid_t>(pid);
}

UucpLock::~UucpLock() { release(); }

UucpLock::UucpLock(UucpLock&& other) noexcept : files_(std::exchange(other.files_, {})) {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
  if (this != &other) {
    release();
    files_ = std::exchange(other.files_, {});
  }
  return *this;
}

void UucpLock::add(std::string path, LockFileIdentity identity, int fd) {
  remember_held(path, identity);
  files_.push_back({std::move(path), identity, fcntl(fd, F_DUPFD_CLOEXEC, 0)});
}

void UucpLock::release() noexcept {
  for (const HeldFile& file : files_) {
    if (!forget_held(file.path, file.identity)) remove_if_ours(file.path.c_str(), file.identity, true);
    if (file.fd >= 0) ::close(file.fd);
  }
  files_.clear();
}

UucpLockResult take_uucp_lock(const std::string& directory, const std::string& device) {
  const std::optional<std::string> target = resolved_device(device);
  if (!target) return {};
  // Should the second be refused, the first goes with this on the way out.
  UucpLockResult result;
  for (const std::string& name : lock_names(device, *target)) {
    std::string warning = take_lock_file(directory, join_path(directory, name), device, result.lock);
    if (!warning.empty()) return {UucpLock(), std::move(warning)};
  }
  return result;
}

void remove_uucp_locks_after_signal() noexcept {
  for (HeldLockSlot& slot : held_locks) {
    if (slot.holders > 0) remove_if_ours(slot.path, slot.identity, false);
  }
}

void set_lock_step_hook(LockStepHook hook) { step_hook = hook; }

}  // namespace skyrelay
