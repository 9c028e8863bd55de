// modem-sim: a Hayes modem with the Weathermation service behind it, on a pty.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/modem-sim/modem_sim.h"
#include "tools/modem-sim/pty_line.h"
#include "tools/modem-sim/report_directory.h"
#include "tools/modem-sim/sim_options.h"

namespace {

using modem_sim::Nanos;

volatile sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

// SIGINT and SIGTERM stay blocked except inside ppoll, so a stop can never
// slip in between the check of the flag and the wait.
sigset_t install_stop_signals() {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGHUP, SIG_IGN);
  // A far end of a tcp: call that went away is met as a failed write.
  signal(SIGPIPE, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  sigdelset(&previous, SIGINT);
  sigdelset(&previous, SIGTERM);
  return previous;
}

class RecordFile {
 public:
  explicit RecordFile(const std::string& path) {
    if (path.empty()) return;
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open " + path);
  }
  ~RecordFile() {
    if (fd_ >= 0) close(fd_);
  }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  void append(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
      ssize_t written = write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) throw std::system_error(errno, std::generic_category(), "write of the record");
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

 private:
  int fd_ = -1;
};

class LinkToSlave {
 public:
  LinkToSlave(const std::string& link_path, const std::string& target) : path_(link_path) {
    if (path_.empty()) return;
    std::error_code ignored;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path_, ignored))) {
      std::filesystem::remove(path_, ignored);
    }
    std::filesystem::create_symlink(target, path_);
  }
  ~LinkToSlave() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove(path_, ignored);
  }
  LinkToSlave(const LinkToSlave&) = delete;
  LinkToSlave& operator=(const LinkToSlave&) = delete;

 private:
  std::string path_;
};

Nanos elapsed_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now() - start);
}

std::optional<timespec> wait_time(std::optional<Nanos> due, Nanos now) {
  if (!due) return std::nullopt;
  Nanos wait = *due > now ? *due - now : Nanos(0);
  timespec spec{};
  spec.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
  spec.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
  return spec;
}

// The master runs in packet mode: every read starts with a status byte,
// TIOCPKT_DATA before data, or flags such as TIOCPKT_FLUSHREAD when the
// client flushed its input, as it does each time it opens the port.
void read_from_client(int fd, modem_sim::ModemSim& sim, RecordFile& record, Nanos now) {
  char buffer[4097];
  while (true) {
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      if (buffer[0] != TIOCPKT_DATA) {
        if (buffer[0] & TIOCPKT_FLUSHREAD) sim.port_reopened();
        continue;
      }
      std::string_view bytes(buffer + 1, static_cast<std::size_t>(count - 1));
      record.append(bytes);
      sim.receive(bytes, now);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    return;  // EAGAIN: all taken
  }
}

// The bytes for the client that the pty has not taken yet. An unpaced
// report of many megabytes goes out a pty buffer at a time, so what was
// written is counted off rather than erased from the front each time.
class PendingOutput {
 public:
  bool empty() const { return sent_ == bytes_.size(); }
  std::size_t size() const { return bytes_.size() - sent_; }
  void add(std::string more) {
    if (empty()) {
      bytes_ = std::move(more);
      sent_ = 0;
    } else {
      bytes_ += more;
    }
  }
  // Writes what the pty will take now; the rest waits for the next turn.
  void write_to(int fd) {
    while (!empty()) {
      ssize_t written = write(fd, bytes_.data() + sent_, bytes_.size() - sent_);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;
      sent_ += static_cast<std::size_t>(written);
    }
  }

 private:
  std::string bytes_;
  std::size_t sent_ = 0;
};

// How long a tcp: dial may take to reach the far end, in milliseconds.
constexpr int tcp_connect_ms = 10'000;
// The far end is read no further ahead of the line than this.
constexpr std::size_t most_queued_for_line = 16384;

// A non-blocking TCP connection to the far end of a tcp: outcome, or -1
// with what failed told on standard error.
int connect_tcp(const modem_sim::TcpTarget& target) {
  std::string where = "tcp:" + target.host + ":" + std::to_string(target.port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int lookup = getaddrinfo(target.host.c_str(), std::to_string(target.port).c_str(), &hints, &found);
  if (lookup != 0) {
    std::cerr << "modem-sim: " << where << ": " << gai_strerror(lookup) << '\n';
    return -1;
  }
  int error = 0;
  int fd = -1;
  for (addrinfo* address = found; address && fd < 0; address = address->ai_next) {
    fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    if (connect(fd, address->ai_addr, address->ai_addrlen) != 0 && errno == EINPROGRESS) {
      pollfd watch{fd, POLLOUT, 0};
      socklen_t length = sizeof error;
      error = poll(&watch, 1, tcp_connect_ms) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
                  ? error
                  : ETIMEDOUT;
    } else {
      error = errno;
      if (error == 0 || error == EISCONN) error = 0;
    }
    if (error != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) std::cerr << "modem-sim: " << where << ": " << std::strerror(error) << '\n';
  return fd;
}

// The TCP side of a tcp: call, open while the modem holds the call.
class TcpLeg {
 public:
  ~TcpLeg() { hang_up(); }
  bool open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void dial(modem_sim::ModemSim& sim, const modem_sim::TcpTarget& target, Nanos now) {
    hang_up();
    fd_ = connect_tcp(target);
    sim.tcp_answered(fd_ >= 0, now);
  }
  void hang_up() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    to_far_end_ = PendingOutput();
  }
  // Whether to wait for the far end's bytes: not while the line is behind,
  // whether paced (queued in the modem) or not (waiting for the pty).
  bool wants_input(const modem_sim::ModemSim& sim, const PendingOutput& for_client) const {
    return open() && sim.tcp_call_up() && sim.queued_bytes() + for_client.size() < most_queued_for_line;
  }
  bool has_output() const { return !to_far_end_.empty(); }
  void send(modem_sim::ModemSim& sim) {
    to_far_end_.add(sim.take_tcp_output());
    to_far_end_.write_to(fd_);
  }
  void read(modem_sim::ModemSim& sim, Nanos now) {
    char buffer[4096];
    ssize_t count = ::read(fd_, buffer, sizeof buffer);
    if (count > 0) {
      sim.tcp_receive(std::string_view(buffer, static_cast<std::size_t>(count)), now);
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
      hang_up();
      sim.tcp_closed(now);
    }
  }

 private:
  int fd_ = -1;
  PendingOutput to_far_end_;
};

void serve(modem_sim::ModemSim& sim, int master_fd, RecordFile& record, const sigset_t& wait_mask) {
  int packet_mode = 1;
  if (ioctl(master_fd, TIOCPKT, &packet_mode) != 0)
    throw std::system_error(errno, std::generic_category(), "packet mode");
  auto start = std::chrono::steady_clock::now();
  PendingOutput pending;
  TcpLeg tcp;
  while (!stop_requested) {
    Nanos now = elapsed_since(start);
    sim.advance(now);
    if (auto target = sim.take_tcp_dial()) tcp.dial(sim, *target, elapsed_since(start));
    // Any hang-up of the modem (the port closed, ATH) ends the TCP side.
    bool call_held = sim.tcp_call_up() || sim.line_state() == modem_sim::LineState::dialing;
    if (tcp.open() && !call_held) tcp.hang_up();
    if (tcp.open()) tcp.send(sim);
    pending.add(sim.take_output());
    pending.write_to(master_fd);

    pollfd watches[2] = {{master_fd, static_cast<short>(POLLIN | POLLPRI | (pending.empty() ? 0 : POLLOUT)), 0},
                         {-1, 0, 0}};
    // While the line is behind and nothing is to go out, the far end is
    // not watched at all: its hang-up waits, as its bytes do, for the line.
    if (tcp.wants_input(sim, pending) || tcp.has_output()) {
      watches[1] = {tcp.fd(),
                    static_cast<short>((tcp.wants_input(sim, pending) ? POLLIN : 0) | (tcp.has_output() ? POLLOUT : 0)),
                    0};
    }
    auto timeout = wait_time(sim.next_due(), now);
    int ready = ppoll(watches, tcp.open() ? 2 : 1, timeout ? &*timeout : nullptr, &wait_mask);
    if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "ppoll");
    if (ready > 0 && (watches[0].revents & (POLLIN | POLLPRI))) {
      read_from_client(master_fd, sim, record, elapsed_since(start));
    }
    if (ready > 0 && tcp.wants_input(sim, pending) && (watches[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      tcp.read(sim, elapsed_since(start));
    }
  }
}

// The sample reports of the source tree, or those installed beside the
// program (PREFIX/share/... for PREFIX/bin/modem-sim).
std::string default_reports_dir() {
  std::error_code ignored;
  if (std::filesystem::is_directory(MODEM_SIM_REPORTS_DIR, ignored)) return MODEM_SIM_REPORTS_DIR;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ignored);
  return (program.parent_path().parent_path() / MODEM_SIM_INSTALLED_REPORTS_DIR).string();
}

}  // namespace

int main(int argc, char** argv) {
  modem_sim::ProgramOptions options;
  options.reports_dir = default_reports_dir();
  // The command line has the last word over the environment.
  std::string error = modem_sim::apply_time_scale_environment(std::getenv("SKYRELAY_TIME_SCALE"), options);
  if (error.empty()) error = modem_sim::parse_arguments(std::vector<std::string>(argv + 1, argv + argc), options);
  if (!error.empty()) {
    std::cerr << "modem-sim: " << error << "\nTry 'modem-sim --help'.\n";
    return 2;
  }
  if (options.show_help) {
    std::cout << modem_sim::usage_text();
    return 0;
  }
  if (options.show_version) {
    std::cout << "modem-sim " << MODEM_SIM_VERSION << '\n';
    return 0;
  }
  try {
    sigset_t wait_mask = install_stop_signals();
    modem_sim::PtyLine line;
    RecordFile record(options.record_path);
    LinkToSlave link(options.link_path, line.slave_path());
    std::cout << line.slave_path() << std::endl;
    modem_sim::ModemSim sim(options.sim, modem_sim::reports_from_directory(options.reports_dir));
    serve(sim, line.master_fd(), record, wait_mask);
  } catch (const std::exception& failure) {
    std::cerr << "modem-sim: " << failure.what() << '\n';
    return 1;
  }
  return 0;
}
