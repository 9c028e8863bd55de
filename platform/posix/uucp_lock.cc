#include "platform/posix/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/posix/uucp_lock_takeover.h"

namespace skyrelay {
namespace {

// Rounds of taking over a stale lock before giving up: another program
// that races us for it wins at most this often.
constexpr int takeover_rounds = 4;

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
    at_lock_step(LockStep::linking);
    if (::link(temporary.path().c_str(), lock.c_str()) == 0) {
      at_lock_step(LockStep::linked);
      if (still_ours(lock.c_str(), written->identity)) {
        holder.add(lock, written->identity, written->fd.get());
        return {};
      }
      continue;  // replaced at once by a program that honours no lock
    }
    if (errno != EEXIST) return cannot_write_warning(directory, errno);
    const std::optional<FoundLock> found = look_at_lock(lock, device);
    if (!found) continue;
    at_lock_step(LockStep::holder_read);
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

}  // namespace skyrelay
