/*
 * Creates a file and reports the outcome as text, empty on success. A case-blind look-up comes
 * first, then an exclusive open, then write, sync and close; if one of these three fails, the new
 * file is removed again.
 */
#include "platform/posix/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/disk_file_system.h"
#include "platform/runtime_error.h"

namespace skyrelay {

namespace {

std::string write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A short write goes round again with the rest; a write of zero bytes counts as EIO, so the
    // loop cannot spin.
    if (written <= 0) return std::strerror(written < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

std::string create_new_file(const std::string& name, std::string_view bytes) {
  try {
    const DiskFileSystem files(".");
    const DiskFileSystem::Resolved found = files.resolve(name);
    if (found.exists) return found.path + " exists already";
  } catch (const RuntimeError& error) {
    return name + ": " + error.what();
  }
  // O_EXCL: a file that appeared since the look-up is not written over.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return name + ": " + std::strerror(errno);
  std::string failure = write_all(fd, bytes);
  if (::fsync(fd) != 0 && failure.empty()) failure = std::strerror(errno);
  // Closes even after a failure, but keeps the first reason.
  if (::close(fd) != 0 && failure.empty()) failure = std::strerror(errno);
  if (failure.empty()) return {};
  ::unlink(name.c_str());
  return name + ": " + failure;
}

}  // namespace skyrelay
