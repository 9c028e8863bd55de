#include "wxgate/gate_log.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace wxgate {
namespace {

// How long a line may wait for standard error to take it.
constexpr int log_wait_ms = 1000;

// Writes the line, waiting at most `wait_ms` for each piece; false when it
// could not be written whole.
bool write_within(int fd, std::string_view text, int wait_ms) {
  while (!text.empty()) {
    pollfd watch{fd, POLLOUT, 0};
    int ready = poll(&watch, 1, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // No more than a pipe takes at once, so that the write itself never waits.
    std::size_t chunk = text.size() < PIPE_BUF ? text.size() : PIPE_BUF;
    ssize_t written = write(fd, text.data(), chunk);
    if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

// A log that nobody reads (a full pipe, a stuck journal) must not stop
// the calls: a line that cannot go out within a second is dropped, and
// the next one that goes out says how many were. Once lines are being
// dropped, none waits at all until one goes out again.
void StderrLog::line(std::string_view text) {
  std::lock_guard<std::mutex> hold(mutex_);
  std::string whole;
  if (dropped_ > 0) whole = "(" + std::to_string(dropped_) + " log lines dropped: standard error took nothing)\n";
  whole += std::string(text) + "\n";
  if (write_within(STDERR_FILENO, whole, dropped_ > 0 ? 0 : log_wait_ms)) {
    dropped_ = 0;
  } else {
    ++dropped_;
  }
}

std::string printable(std::string_view bytes, std::size_t most) {
  std::string result;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (result.size() >= most) return result + "...";
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      result += static_cast<char>(byte);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      result += escaped;
    }
  }
  return result;
}

}  // namespace wxgate
