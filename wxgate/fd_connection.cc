/*
 * Moves a call's bytes over two descriptors, with a poll before each read or write so that the
 * deadline governs the waiting. An interrupted or not-ready call goes back to the poll, which
 * measures the time left afresh, so retries do not extend the deadline. write() loops until all
 * bytes are out, while read() returns the first that arrive.
 */
#include "wxgate/fd_connection.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace wxgate {
namespace {

// Whether the descriptor became ready for `events` before `until`.
bool wait_for(int fd, short events, Deadline until) {
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // The cast cuts 2.7 ms left to 2, so one is added: the poll waits 3 ms rather than ending
    // early.
    int timeout = static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 0, INT_MAX));
    pollfd watch{fd, events, 0};
    int ready = poll(&watch, 1, left.count() < 0 ? 0 : timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    return true;  // ready, or an error or hang-up that the read or write will meet
  }
}

}  // namespace

FdConnection::FdConnection(int in, int out) : in_(in), out_(out) {
  int flags = fcntl(out, F_GETFL);
  out_blocks_ = flags < 0 || (flags & O_NONBLOCK) == 0;
}

ReadResult FdConnection::read(std::size_t most, Deadline until) {
  std::string buffer(most, '\0');
  while (true) {
    if (!wait_for(in_, POLLIN, until)) return {ReadStatus::timed_out, ""};
    ssize_t count = ::read(in_, buffer.data(), buffer.size());
    if (count > 0) {
      buffer.resize(static_cast<std::size_t>(count));
      return {ReadStatus::data, std::move(buffer)};
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return {ReadStatus::closed, ""};  // the end, or a reset connection
  }
}

bool FdConnection::write(std::string_view bytes, Deadline until) {
  while (!bytes.empty()) {
    if (!wait_for(out_, POLLOUT, until)) return false;
    // A pipe that polls writable takes PIPE_BUF bytes without blocking; a larger write could wait
    // there with no deadline.
    std::size_t chunk = out_blocks_ ? std::min<std::size_t>(bytes.size(), PIPE_BUF) : bytes.size();
    ssize_t written = ::write(out_, bytes.data(), chunk);
    if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace wxgate
