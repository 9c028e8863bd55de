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
//
// The lock text is platform/posix/uucp_lock_text.h, the takeover of a
// stale lock platform/posix/uucp_lock_takeover.h, and holding and giving up
// a lock platform/posix/uucp_lock_release.h.

#include <optional>
#include <string>

#include "platform/posix/uucp_lock_release.h"
#include "platform/posix/uucp_lock_text.h"

namespace skyrelay {

// The lock directory when nothing else is asked for.
inline constexpr const char* default_lock_directory = "/var/lock";

// The lock directory a SKYRELAY_LOCK_DIR value asks for: the default when
// it is absent or empty, nothing (no lock file) for "none".
std::optional<std::string> lock_directory_setting(const char* value);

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

}  // namespace skyrelay
