#pragma once

// Taking over a stale UUCP lock, whose process is gone or which names no
// process a process can have. Whoever removes a stale lock first locks it
// (flock on the stale file) and then checks that the name still leads to
// the same file with the same contents, so that any number of programs
// taking it over at once remove it once, and none removes a lock another
// has taken meanwhile. What is found under the name is judged as an
// untrusted file: anything but a regular file refuses the port.

#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/posix/uucp_lock_release.h"
#include "platform/posix/uucp_lock_text.h"

namespace skyrelay {

// A descriptor, closed when it goes.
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

// A lock file found in place, open and read.
struct FoundLock {
  Descriptor fd;
  LockFileIdentity identity;
  std::string text;
  long pid = names_no_process;
};

// The port cannot be had; the operator is told why (RuntimeError 68,
// marked port_in_use when another program has it).
[[noreturn]] void refuse_port(const std::string& detail, bool in_use = false);

// The lock file at lock, open and read; nothing when it went meanwhile.
// Refuses the port when it is no lock file or cannot be read.
std::optional<FoundLock> look_at_lock(const std::string& lock, const std::string& device);

// Removes the stale lock that was found, under its own lock, if it is still
// in place as it was found; refuses the port while another program is
// taking it over.
void take_over_stale(const FoundLock& found, const std::string& lock, const std::string& device);

}  // namespace skyrelay
