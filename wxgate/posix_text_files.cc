/*
 * Reads a regular file whole into memory, or gives the reason it could not as text. OpenFile owns
 * the descriptor, so every return closes it.
 */
#include "wxgate/posix_text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wxgate {
namespace {

class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

FileText failed(int error) { return {std::nullopt, std::strerror(error)}; }

}  // namespace

FileText PosixTextFiles::read(const std::string& path, std::size_t limit) const {
  // O_NONBLOCK: a FIFO put where a report should be must not hold the call.
  OpenFile file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.fd() < 0) return failed(errno);
  struct stat status {};
  if (fstat(file.fd(), &status) != 0) return failed(errno);
  // Asked of the open descriptor, not the path, so the file checked is the file read.
  if (!S_ISREG(status.st_mode)) return {std::nullopt, "not a regular file"};
  std::string text;
  char buffer[16384];
  while (true) {
    ssize_t count = ::read(file.fd(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return failed(errno);
    if (count == 0) break;
    // Tested before appending, so the text never outgrows the limit. With 40000, reads of 16384,
    // 16384 and 7232 bytes just fit; a last read of 7233 is refused.
    if (text.size() + static_cast<std::size_t>(count) > limit) {
      return {std::nullopt, "larger than " + std::to_string(limit) + " bytes"};
    }
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return {std::move(text), ""};
}

}  // namespace wxgate
