#pragma once

// UUCP lock files, the way getty, cu, minicom and uucico agree on who has a
// serial line: a file LCK..<device base name> in the lock directory holds
// the owner's process ID in HDB form (ten ASCII characters, right-aligned
// with blanks, then a line feed). A lock whose process is gone, or that
// holds no number, is stale and taken over.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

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
// The process ID a lock file's contents name, or nothing when they hold no
// number.
std::optional<pid_t> lock_text_pid(std::string_view text);

// A lock file this process holds; removed on release or destruction, once
// no other UucpLock of this process holds the same file.
class UucpLock {
 public:
  UucpLock() = default;
  explicit UucpLock(std::string path);
  ~UucpLock();
  UucpLock(UucpLock&& other) noexcept;
  UucpLock& operator=(UucpLock&& other) noexcept;
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  bool held() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // Removes the file, if it still names this process. Safe to repeat.
  void release() noexcept;

 private:
  std::string path_;
};

struct UucpLockResult {
  UucpLock lock;
  // Why no lock file could be written (the directory is missing or not
  // writable); the port may still be used, the operator should be told.
  std::string warning;
};

// Takes the lock of the device in the directory, atomically: the contents
// are written beside it and linked into place. The device's symbolic links
// are resolved first, so /dev/modem leading to /dev/ttyS0 locks LCK..ttyS0.
// A device that does not resolve gets no lock (opening it fails anyway).
// Raises RuntimeError 68, naming the holder's process ID, when a living
// process other than this one holds the lock.
UucpLockResult take_uucp_lock(const std::string& directory, const std::string& device);

// Removes every lock file this process holds, from a signal handler that
// is about to end the process: no allocation, no locks.
void remove_uucp_locks_after_signal() noexcept;

}  // namespace skyrelay
