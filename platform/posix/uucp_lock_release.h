#pragma once

// Holding and giving up UUCP lock files. A lock is this process's only
// while its name leads to the very file it linked there and that file names
// this process, so a release removes nothing else: not a lock another
// program took over meanwhile, nor a FIFO or a link put in its place (what
// stands there is opened without following links and without blocking).
// The files held are also kept where a signal handler can remove them
// without allocating.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace skyrelay {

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

// Whether the status is of the file with that identity, and the identity a
// status gives.
bool same_file(const struct stat& info, LockFileIdentity identity) noexcept;
LockFileIdentity identity_of(const struct stat& info) noexcept;

// Whatever stands under a lock's name is opened as an untrusted file: a
// link is not followed, a FIFO or a device does not block the open, and a
// terminal does not become the program's.
int open_untrusted(const char* path) noexcept;

// Whether the file at path is still the one this process linked there and
// names this process. Safe in a signal handler.
bool still_ours(const char* path, LockFileIdentity identity) noexcept;

// Keeps a file within reach of the signal path; a file noted again while
// held is shared, and goes when its last holder lets it go.
void remember_held(const std::string& path, LockFileIdentity identity);
// Lets go of a file noted; whether another holder in this process still
// keeps it.
bool forget_held(const std::string& path, LockFileIdentity identity);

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
// Tells the hook that a take or a release is at the step.
void at_lock_step(LockStep at);

}  // namespace skyrelay
