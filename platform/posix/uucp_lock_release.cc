#include "platform/posix/uucp_lock_release.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/posix/uucp_lock_text.h"

namespace skyrelay {
namespace {

LockStepHook step_hook = nullptr;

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

// Removes the lock file when it is still ours. Safe in a signal handler
// (which takes no steps).
void remove_if_ours(const char* path, LockFileIdentity identity, bool take_steps) noexcept {
  if (!still_ours(path, identity)) return;
  if (take_steps) at_lock_step(LockStep::releasing);
  ::unlink(path);
}

}  // namespace

void at_lock_step(LockStep at) {
  if (step_hook != nullptr) step_hook(at);
}

bool same_file(const struct stat& info, LockFileIdentity identity) noexcept {
  return info.st_dev == identity.device && info.st_ino == identity.inode;
}

LockFileIdentity identity_of(const struct stat& info) noexcept { return {info.st_dev, info.st_ino}; }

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

bool forget_held(const std::string& path, LockFileIdentity identity) {
  HeldLockSlot* held = held_slot(path, identity);
  if (held == nullptr) return false;
  held->holders = held->holders - 1;
  return held->holders > 0;
}

int open_untrusted(const char* path) noexcept {
  return ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
}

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

void remove_uucp_locks_after_signal() noexcept {
  for (HeldLockSlot& slot : held_locks) {
    if (slot.holders > 0) remove_if_ours(slot.path, slot.identity, false);
  }
}

void set_lock_step_hook(LockStepHook hook) { step_hook = hook; }

}  // namespace skyrelay
