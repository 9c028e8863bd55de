/*
 * Opens listening sockets, takes calls from them and runs each admitted call on a thread of its
 * own until a stop is requested. serve waits on all listeners at once and accept_from empties the
 * queue of each ready one; start_call then asks the admission counter for a place, which the
 * call's thread gives back when it ends. Those threads are detached and use the gateway's members,
 * so the Gateway, its configuration and its log must outlive them.
 */
#include "wxgate/listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "wxgate/fd_connection.h"
#include "wxgate/session.h"
#include "wxgate/stop_signals.h"

namespace wxgate {
namespace {

constexpr int backlog = 128;

std::string address_text(const sockaddr_storage& address, bool with_port) {
  char host[INET6_ADDRSTRLEN] = "?";
  int port = 0;
  bool ipv6 = false;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    port = ntohs(v6.sin6_port);
    // An IPv4 caller on an IPv6 socket appears as ::ffff:a.b.c.d. Its last four bytes are written
    // as plain IPv4, so the caller has the same name on either kind of socket.
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
      inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], host, sizeof host);
    } else {
      inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
      ipv6 = true;
    }
  } else {
    return "an unknown address";
  }
  std::string name = ipv6 ? "[" + std::string(host) + "]" : std::string(host);
  return with_port ? name + ":" + std::to_string(port) : name;
}

// The peer's address without its port: what the per-address bound counts.
std::string peer_address(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // A caller that has already gone may have no peer name; such calls are counted together under
  // this one text.
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "an unknown address";
  return address_text(address, false);
}

// Ends a call so that the caller gets the last words: the sending side is
// shut, and what the caller still sends is read and dropped for a moment
// (a close with unread bytes would reset the connection, and the caller
// could lose what was sent to it last).
void hang_up(int fd) {
  constexpr std::size_t most_drained = 65536;
  constexpr int drain_ms = 500;
  shutdown(fd, SHUT_WR);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(drain_ms);
  std::size_t drained = 0;
  char buffer[4096];
  while (drained < most_drained) {
    // The wait is worked out anew each round from the fixed end time, so a caller sending a byte
    // now and then cannot stretch the 500 ms.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd watch{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t count = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // Zero means the caller has closed its side too, and then there is nothing left to wait for.
    if (count <= 0) break;
    drained += static_cast<std::size_t>(count);
  }
  close(fd);
}

// Takes over the descriptor and closes it. This runs on the listener's thread, so the send is
// tried once without waiting, and MSG_NOSIGNAL keeps a vanished caller from raising SIGPIPE.
void refuse(int fd, const std::string& peer, const std::string& why, GateLog& log) {
  // A caller that is not reading gets nothing rather than holding the listener.
  (void)send(fd, busy_line, std::strlen(busy_line), MSG_NOSIGNAL | MSG_DONTWAIT);
  close(fd);
  log.line("refused a call from " + peer + ": " + why);
}

}  // namespace

// Returns a non-blocking descriptor that the caller owns, or throws with the address in the
// message. The host must be numeric and without brackets, as parse_listen_address leaves it,
// because the results of inet_pton are not looked at.
int open_listener(const ListenAddress& address) {
  std::string where = (address.ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
  auto fail = [&](const std::string& what) -> int {
    // Copied first, since building the message may change errno.
    int error = errno;
    throw std::runtime_error("cannot " + what + " " + where + ": " + std::strerror(error) +
                             "; set another listen address in [service] or with --listen");
  };
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.ipv6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(address.port));
    inet_pton(AF_INET6, address.host.c_str(), &v6.sin6_addr);
    length = sizeof v6;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(address.port));
    inet_pton(AF_INET, address.host.c_str(), &v4.sin_addr);
    length = sizeof v4;
  }
  int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail("open a socket for");
  int on = 1;
  // Lets a restarted gateway bind its port while connections of the previous run are still in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // [::] means IPv6 alone; IPv4 callers are listened for on an address of their own.
  if (address.ipv6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd, backlog) != 0) {
    // close can overwrite errno, and fail must report the error of bind or listen.
    int error = errno;
    close(fd);
    errno = error;
    return fail("listen on");
  }
  return fd;
}

std::string socket_name(int fd, bool peer) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  int got = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                 : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (got != 0) return "an unknown address";
  return address_text(address, true);
}

Gateway::Gateway(const GatewayConfig& config, GateLog& log) : config_(config), log_(log), admission_(config.service) {}

void Gateway::serve(const std::vector<int>& listeners, const sigset_t& wait_mask) {
  std::vector<pollfd> watches;
  for (int fd : listeners) {
    // accept_from calls accept until it would block. On a blocking listener it would hang there,
    // and neither the other listeners nor a stop would be noticed.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    watches.push_back({fd, POLLIN, 0});
  }
  while (!stop_requested()) {
    // ppoll puts wait_mask in place only for the wait, as one step. The stop signals should be
    // blocked outside it and open in the mask; otherwise one arriving just after the loop's test
    // would go unseen until the next call.
    int ready = ppoll(watches.data(), watches.size(), nullptr, &wait_mask);
    if (ready < 0 && errno != EINTR)
      throw std::runtime_error(std::string("waiting for calls: ") + std::strerror(errno));
    // An interrupted wait returns to the loop's test, which is where a stop takes effect.
    if (ready <= 0) continue;
    for (pollfd& watch : watches) {
      if (watch.revents & POLLIN) accept_from(watch.fd);
    }
  }
  // Calls still running are counted but not waited for.
  log_.line("stopping on a signal, " + std::to_string(admission_.calls()) + " calls cut short");
}

void Gateway::accept_from(int listener) {
  while (true) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
      std::string peer = socket_name(fd, true);
      start_call(fd, peer, peer_address(fd));
      continue;
    }
    // ECONNABORTED means that one caller gave up while queued; others may be waiting behind it.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    // Out of descriptors or memory: the calls in progress go on, and the
    // listener tries again shortly rather than spin.
    log_.line(std::string("cannot take a call: ") + std::strerror(errno));
    // A plain pause of 100 ms. The untaken call keeps the listener readable, so ppoll would
    // otherwise return at once, over and over.
    poll(nullptr, 0, 100);
    return;
  }
}

void Gateway::start_call(int fd, const std::string& peer, const std::string& address) {
  Admitted admitted = admission_.admit(address);
  // A refused call holds no place and uses up no call number.
  if (admitted != Admitted::yes) return refuse(fd, peer, refusal_note(admitted, config_.service), log_);
  unsigned long number = next_call_++;
  try {
    // peer and address are captured by copy, because the strings they refer to are gone once
    // accept_from moves on to its next call.
    std::thread([this, fd, peer, address, number] {
      FdConnection connection(fd, fd);
      run_session(connection, {number, peer}, config_, clock_, log_);
      hang_up(fd);
      // Released last, so the call keeps its place in the bounds until its descriptor is closed,
      // the drain included.
      admission_.release(address);
    }).detach();
  } catch (const std::system_error& failure) {
    // The thread never started, so nothing in its body ran: the place is given back and the
    // descriptor closed here instead.
    admission_.release(address);
    refuse(fd, peer, std::string("no thread for it: ") + failure.what(), log_);
  }
}

// Runs a single call on the calling thread and returns when it ends. It skips admission, and in
// and out may be different descriptors.
void Gateway::serve_one(int in, int out, const std::string& peer) {
  FdConnection connection(in, out);
  run_session(connection, {next_call_++, peer}, config_, clock_, log_);
}

}  // namespace wxgate
