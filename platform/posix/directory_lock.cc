/*
 * Takes an exclusive flock() on the working directory and, when another holder has it, finds that
 * holder's process number. lock_working_directory tries the lock without waiting; on refusal it
 * passes the text of /proc/locks and the directory's device and inode to flock_holder, which tests
 * it line by line.
 */
#include "platform/posix/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace skyrelay {

namespace {

// If the file cannot be opened the text is empty, and the search then ends with holder 0.
std::string read_proc_locks() {
  std::ifstream in("/proc/locks");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A /proc/locks line: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF";
// a waiter's line has "->" after the number and holds nothing.
long holder_on_line(const std::string& line, const std::string& file_field) {
  std::istringstream fields(line);
  std::string number, kind, advisory, access, pid, file;
  if (!(fields >> number >> kind >> advisory >> access >> pid >> file)) return 0;
  // On a waiter's line the second field is "->", so it fails the kind test here.
  if (kind != "FLOCK" || file != file_field) return 0;
  char* end = nullptr;
  const long value = std::strtol(pid.c_str(), &end, 10);
  // The whole field must be a number: strtol has to stop at the terminating null, and zero or a
  // negative value counts as no holder.
  return end != nullptr && *end == '\0' && value > 0 ? value : 0;
}

// Pads to at least two digits but does not cut: 1 gives "01" and 0x103 gives "103".
std::string hex2(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x", value);
  return text;
}

}  // namespace

long flock_holder(std::string_view proc_locks, std::uint64_t device, std::uint64_t inode) {
  const std::string file_field = hex2(major(device)) + ":" + hex2(minor(device)) + ":" + std::to_string(inode);
  std::istringstream lines{std::string(proc_locks)};
  for (std::string line; std::getline(lines, line);) {
    if (const long pid = holder_on_line(line, file_field)) return pid;
  }
  return 0;
}

DirectoryLock lock_working_directory() {
  DirectoryLock lock;
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    lock.failure = std::strerror(errno);
    return lock;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Kept open for the life of the process: the lock goes with it.
    lock.outcome = DirectoryLock::Outcome::taken;
    return lock;
  }
  // Saved at once, since later calls may change errno.
  const int error = errno;
  if (error != EWOULDBLOCK) {
    lock.failure = std::strerror(error);
    ::close(fd);
    return lock;
  }
  lock.outcome = DirectoryLock::Outcome::held_by_another;
  struct stat status {};
  // The holder is looked up after the refusal, so it may have let go by then; holder_pid then
  // stays 0, while the outcome is still held_by_another.
  if (fstat(fd, &status) == 0) lock.holder_pid = flock_holder(read_proc_locks(), status.st_dev, status.st_ino);
  ::close(fd);
  return lock;
}

}  // namespace skyrelay
