#pragma once

// UUCP lock files, the way getty, cu, minicom and uucico agree on who has a
// serial line: a file LCK..<device base name> in the lock directory holds
// the owner's process ID in HDB form (ten ASCII characters, right-aligned
// with blanks, then a line feed). A lock whose process is gone, or that
// holds no number a process can have, is stale and taken over.
//
// The lock directory is writable by every user, so whatever is found there
// is untrusted: it is opened without following links and without blocking,
// refused unless it is a regular file, and a stale lock is removed only
// under a lock of its own (flock on the stale file) once it is found to be
// still the same file with the same contents. Any number of programs that
// take over one stale lock this way at once leave exactly one holder, whose
// file stays in place until it lets it go.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skyrelay {

// The lock directory when nothing else is asked for.
inline constexpr const char* default_lock_directory = "/var/lock";

// The lock directory a SKYRELAY_LOCK_DIR value asks for: the default when
// it is absent or empty, nothing (no lock file) for "none".
std::optional<std::string> lock_directory_setting(const char* value);

// The lock file name of a device: "LCK.." and its base name, so /dev/ttyS0
// gives LCK..ttyS0 and /dev/pts/3 gives LCK..3.
std::string uucp_lock_name(std::string_view device);
// The HDB contents of a lock held by pid.
std::string hdb_lock_text(pid_t pid);
// The highest process ID the kernel hands out (its pid_max; its own upper
// limit when that cannot be read).
long kernel_pid_max();
// The process ID a lock file's contents name, or nothing when they hold no
// number a process can have: none at all, 0, or one above pid_max.
std::optional<pid_t> lock_text_pid(std::string_view text, long pid_max = kernel_pid_max());

// A file the lock's identity is checked against: a lock is this process's
// only while its name leads to the very file it linked there.
struct LockFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
};

// The lock files this process holds for one device; removed on release or
// destruction, each once no other UucpLock of this process holds it, and
// only while it is still the file that was linked and names this process.
class UucpLock {
 public:
  UucpLock() = default;
  ~UucpLock();
  UucpLock(UucpLock&& other) noexcept;
  UucpLock& operator=(UucpLock&& other) noexcept;
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  bool held() const { return !files_.empty(); }
  // Removes the files that are still this process's. Safe to repeat.
  void release() noexcept;
  // Takes on a file just linked (or found naming this process), open on
  // fd: a copy of it stays open while the file is held, so that no other
  // file can come to have its identity.
  void add(std::string path, LockFileIdentity identity, int fd);

 private:
  struct HeldFile {
    std::string path;
    LockFileIdentity identity;
    int fd;
  };
  std::vector<HeldFile> files_;
};

struct UucpLockResult {
  UucpLock lock;
  // Why no lock file could be written (the directory is missing or not
  // writable); the port may still be used, the operator should be told.
  std::string warning;
};

// Takes the locks of the device in the directory, each atomically: the
// contents are written beside it and linked into place. A device named
// through symbolic links is locked under the base name it was given (as cu
// locks it) and under the resolved device's (as most other programs do),
// so /dev/modem leading to /dev/ttyS0 takes LCK..modem and LCK..ttyS0.
// A device that does not resolve gets no lock (opening it fails anyway).
// Raises RuntimeError 68 when a living process other than this one holds
// either lock (naming its process ID, the error marked port_in_use), and
// when a lock file is not one a lock can be (not a regular file, a link,
// unreadable); no lock of this call is left behind then.
UucpLockResult take_uucp_lock(const std::string& directory, const std::string& device);

// Removes every lock file this process holds, from a signal handler that
// is about to end the process: no allocation, no locks, no waiting.
void remove_uucp_locks_after_signal() noexcept;

// The steps of taking and giving up a lock at which another program may
// come in between. Tests hold a process back at each to try interleavings.
enum class LockStep {
  linking,              // about to link this process's lock into place
  linked,               // linked, not yet checked
  holder_read,          // an existing lock read, not yet judged
  locked_for_takeover,  // a stale lock locked, not yet checked again
  found_still_stale,    // checked again, not yet removed
  stale_removed,        // removed, not yet unlocked
  releasing,            // own lock found, not yet removed
};
using LockStepHook = void (*)(LockStep);
// Called at every step of a take and of a release (never from the signal
// path); nothing by default.
void set_lock_step_hook(LockStepHook hook);

}  // namespace skyrelay
