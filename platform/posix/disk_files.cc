/*
 * Moves bytes between callers and open descriptors, turning a failed system call into a raised
 * error that carries the file's name. Both classes take over the descriptor they are given and
 * close it in their destructor. In an output file, fd_ at -1 means closed: write_all then raises,
 * and a second close does nothing.
 */
#include "platform/posix/disk_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/file_errors.h"
#include "platform/posix/file_identity.h"
#include "platform/posix/guarded_open.h"
#include "platform/runtime_error.h"

namespace skyrelay {

void write_all(int fd, std::string_view bytes, const std::string& name, std::uint64_t& taken) {
  if (fd < 0) throw RuntimeError(error_number::bad_file_number, name + ": closed");
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      // A signal came before any byte was taken, so the same bytes are offered again.
      if (errno == EINTR) continue;
      raise_file_error(errno, name);
    }
    // A write may take only part: when 4 of 10 bytes are taken, the next round offers the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
    taken += static_cast<std::uint64_t>(written);
  }
}

void require_regular_file(const struct stat& status, const std::string& name) {
  if (S_ISDIR(status.st_mode)) raise_file_error(EISDIR, name);
  if (!S_ISREG(status.st_mode)) {
    raise_file_failure(error_number::file_not_found, name, "not a regular file (a device, a pipe or a socket)");
  }
}

DiskInputFile::DiskInputFile(int fd, std::string name, AboutToBlock about_to_block)
    : fd_(fd), name_(std::move(name)), about_to_block_(std::move(about_to_block)) {}

DiskInputFile::~DiskInputFile() { ::close(fd_); }

std::size_t DiskInputFile::read(char* buffer, std::size_t size) {
  about_to_block_(Blocking::transfer);
  for (;;) {
    ssize_t got = ::read(fd_, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) raise_file_error(errno, name_);
  }
}

DiskOutputFile::DiskOutputFile(int fd, std::string name, AboutToBlock about_to_block, std::string follow_path)
    : fd_(fd),
      name_(std::move(name)),
      about_to_block_(std::move(about_to_block)),
      follow_path_(std::move(follow_path)) {}

DiskOutputFile::~DiskOutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void DiskOutputFile::write(std::string_view bytes) {
  about_to_block_(Blocking::transfer);
  if (fd_ >= 0 && !follow_path_.empty() && moved_away(fd_, follow_path_)) reopen();
  write_all(fd_, bytes, name_, taken_);
}

void DiskOutputFile::close() {
  about_to_block_(Blocking::may_take_long);
  if (fd_ < 0) return;
  if (cut_at_close_) cut_off_old_bytes();
  // The member is cleared before the close, so that the destructor cannot close the same number
  // again after it has gone to another file.
  int fd = fd_;
  fd_ = -1;
  // The descriptor is gone even when close fails (a delayed write error).
  if (::close(fd) != 0 && errno != EINTR) raise_file_error(errno, name_);
}

// Only a regular file has bytes to cut; a device written in its place
// (a link to /dev/null) is left alone, as opening it with O_TRUNC would.
void DiskOutputFile::cut_off_old_bytes() {
  struct stat file {};
  // The offset marks the end of what was written: at offset 40 in a file of 100 bytes, the last 60
  // are cut.
  const off_t end = lseek(fd_, 0, SEEK_CUR);
  const bool failed =
      end < 0 || fstat(fd_, &file) != 0 || (S_ISREG(file.st_mode) && file.st_size > end && ftruncate(fd_, end) != 0);
  if (!failed) return;
  const int error = errno;
  ::close(fd_);
  fd_ = -1;
  raise_file_error(error, name_);
}

void DiskOutputFile::reopen() {
  // The old descriptor is kept until the new one is open, so after a failure here the next write
  // tries again.
  int fd = open_judging_links(follow_path_, O_WRONLY | O_CREAT | O_APPEND, name_);
  if (fd < 0) raise_file_error(errno, name_);
  ::close(fd_);
  fd_ = fd;
}

}  // namespace skyrelay
