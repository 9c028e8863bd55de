/*
 * Takes over the sockets that the service manager passed on and sorts them by whether they listen.
 * The environment is read and judged first, then cleared, and only then are the descriptors
 * touched.
 */
#include "wxgate/socket_activation.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <cstdlib>
#include <cstring>

namespace wxgate {
namespace {

std::optional<long> whole_number(const char* text) {
  if (!text) return std::nullopt;
  long value = 0;
  const char* end = text + std::strlen(text);
  auto [stop, error] = std::from_chars(text, end, value);
  // The whole text must be the number: "3x", an empty text and an overflowing value all give
  // nothing.
  if (stop == text || stop != end || error != std::errc()) return std::nullopt;
  return value;
}

}  // namespace

int activated_count(const char* listen_pid, const char* listen_fds, pid_t self) {
  auto pid = whole_number(listen_pid);
  auto count = whole_number(listen_fds);
  if (!pid || !count || *pid != self || *count < 1 || *count > 64) return 0;
  return static_cast<int>(*count);
}

ActivatedSockets take_activated_sockets() {
  int count = activated_count(std::getenv("LISTEN_PID"), std::getenv("LISTEN_FDS"), getpid());
  unsetenv("LISTEN_PID");
  unsetenv("LISTEN_FDS");
  unsetenv("LISTEN_FDNAMES");
  ActivatedSockets sockets;
  for (int fd = first_activated_fd; fd < first_activated_fd + count; ++fd) {
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    int listening = 0;
    socklen_t length = sizeof listening;
    // A descriptor that cannot be asked, such as one that is no socket, lands among the connected
    // ones.
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening) {
      sockets.listening.push_back(fd);
    } else {
      sockets.connected.push_back(fd);
    }
  }
  return sockets;
}

}  // namespace wxgate
