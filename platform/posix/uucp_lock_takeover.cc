#include "platform/posix/uucp_lock_takeover.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/runtime_error.h"

namespace skyrelay {
namespace {

// Another program's takeover of a stale lock holds it for a few system
// calls; one that keeps it locked longer than this is not waited for.
constexpr int takeover_wait_rounds = 100;
constexpr long takeover_wait_step_ns = 10'000'000;

std::string_view kind_of_file(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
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

}  // namespace

void refuse_port(const std::string& detail, bool in_use) {
  RuntimeError refused(error_number::device_unavailable, detail);
  refused.set_notice(detail);
  if (in_use) refused.mark_port_in_use();
  throw refused;
}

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

void take_over_stale(const FoundLock& found, const std::string& lock, const std::string& device) {
  if (!lock_for_takeover(found.fd.get())) {
    refuse_port(device + " is locked by " + lock + ", which another program is taking over", true);
  }
  at_lock_step(LockStep::locked_for_takeover);
  if (!still_the_stale_lock(found, lock)) return;
  at_lock_step(LockStep::found_still_stale);
  if (::unlink(lock.c_str()) != 0 && errno != ENOENT) {
    refuse_port(device + " is locked by the stale " + lock + ", which cannot be removed (" + std::strerror(errno) +
                ")");
  }
  at_lock_step(LockStep::stale_removed);
  // Closing the descriptor unlocks it: whoever waited for it finds the name
  // leading elsewhere.
}

}  // namespace skyrelay
