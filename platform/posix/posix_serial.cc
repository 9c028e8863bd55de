#include "platform/posix/posix_serial.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace skyrelay {
namespace {

using Clock = std::chrono::steady_clock;

// How long a write may make no progress before the device counts as stuck.
constexpr auto write_stall_limit = std::chrono::seconds(10);
// How long closing waits for queued output before discarding it.
constexpr auto drain_limit = std::chrono::seconds(3);

std::string describe(const std::string& path, int error) { return path + ": " + std::strerror(error); }

// Closes the descriptor unless it was handed on.
class DescriptorGuard {
 public:
  explicit DescriptorGuard(int fd) : fd_(fd) {}
  ~DescriptorGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  DescriptorGuard(const DescriptorGuard&) = delete;
  DescriptorGuard& operator=(const DescriptorGuard&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

int open_error_number(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return error_number::permission_denied;
    case EIO:
      return error_number::device_io_error;
    default:
      return error_number::device_unavailable;
  }
}

// A failure to take the device: what was being done, on which device and
// the system's reason; the platform adds the setting that named it.
RuntimeError device_failure(int number, const std::string& path, const std::string& reason, std::string advice = {}) {
  RuntimeError failure(number, path + ": " + reason);
  ErrorDetail& detail = failure.detail();
  detail.doing = "Opening";
  detail.object = path;
  detail.reason = reason;
  detail.advice = std::move(advice);
  return failure;
}

std::string account_name(uid_t uid) {
  const passwd* account = getpwuid(uid);
  return account != nullptr ? account->pw_name : std::to_string(uid);
}

std::string group_name(gid_t gid) {
  const group* found = getgrgid(gid);
  return found != nullptr ? found->gr_name : std::to_string(gid);
}

// What a user refused the device can do: join the group that may use it.
std::string permission_advice(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return {};
  const std::string user = account_name(geteuid());
  const std::string group = group_name(status.st_gid);
  const std::string join =
      "add the user " + user + " to it (sudo adduser " + user + " " + group + ") and log in again.";
  if ((status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP))
    return "The device belongs to the group " + group + ": " + join;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  return "The device belongs to the group " + group + ", which its mode " + mode +
         " does not let read and write it: give the group both (chmod g+rw " + path + "), " + join;
}

// What a path that opened but is no terminal is instead.
std::string kind_of_non_terminal(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return "not a serial device";
  if (S_ISREG(status.st_mode)) return "a regular file, not a serial device";
  if (S_ISFIFO(status.st_mode)) return "a pipe, not a serial device";
  if (S_ISSOCK(status.st_mode)) return "a socket, not a serial device";
  return "not a serial device (" + std::string(std::strerror(ENOTTY)) + ")";
}

// Fits the line that names the holder of a UUCP lock.
RuntimeError device_in_use(const std::string& path, const std::string& how) {
  RuntimeError refused(error_number::device_unavailable, path + ": in use by another program");
  refused.set_notice(path + " is in use by another program (" + how + "); try again once it has let go of it");
  refused.mark_port_in_use();
  return refused;
}

int open_device(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) return fd;
  int error = errno;
  // Another program has the device for exclusive use (TIOCEXCL).
  if (error == EBUSY) throw device_in_use(path, "it holds the device for exclusive use");
  std::string advice;
  if (error == EACCES || error == EPERM) advice = permission_advice(path);
  throw device_failure(open_error_number(error), path, std::strerror(error), advice);
}

void lock_device(int fd, const std::string& path) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) throw device_in_use(path, "it holds the device's flock");
    throw device_failure(error_number::device_unavailable, path, std::strerror(errno));
  }
}

// Refuses every further open of the device but by a privileged process.
// A device without the mode is no failure: the locks still hold.
void claim_exclusive_use(int fd) { ioctl(fd, TIOCEXCL); }

termios raw_settings(const termios& original, speed_t speed) {
  termios settings = original;
  cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  // HUPCL: should the program die, the kernel's last close still drops DTR
  // and the modem hangs up.
  settings.c_cflag |= CS8 | CLOCAL | CREAD | HUPCL;
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
  return settings;
}

// A pseudo-terminal has no modem lines; its refusal is no failure.
bool modem_lines_unsupported(int error) { return error == ENOTTY || error == EINVAL; }

void set_modem_lines(int fd, unsigned long request) {
  int lines = TIOCM_DTR | TIOCM_RTS;
  if (ioctl(fd, request, &lines) == 0 || modem_lines_unsupported(errno)) return;
  throw RuntimeError(error_number::device_io_error, std::string("cannot set DTR and RTS: ") + std::strerror(errno));
}

void sleep_briefly() {
  timespec pause{0, 10'000'000};
  nanosleep(&pause, nullptr);
}

}  // namespace

std::optional<speed_t> termios_speed(long baud) {
  static constexpr std::array<std::pair<long, speed_t>, 11> speeds = {{
      {75, B75},
      {110, B110},
      {150, B150},
      {300, B300},
      {600, B600},
      {1200, B1200},
      {1800, B1800},
      {2400, B2400},
      {4800, B4800},
      {9600, B9600},
      {19200, B19200},
  }};
  for (const auto& [rate, speed] : speeds) {
    if (rate == baud) return speed;
  }
  return std::nullopt;
}

std::unique_ptr<PosixSerialPort> open_serial_device(const std::string& path, long baud, std::size_t queue_capacity) {
  std::optional<speed_t> speed = termios_speed(baud);
  if (!speed) {
    throw RuntimeError(error_number::illegal_function_call, "unsupported baud rate " + std::to_string(baud));
  }
  DescriptorGuard fd(open_device(path));
  if (!isatty(fd.get())) throw device_failure(error_number::device_unavailable, path, kind_of_non_terminal(fd.get()));
  lock_device(fd.get(), path);
  termios saved{};
  if (tcgetattr(fd.get(), &saved) != 0)
    throw device_failure(error_number::device_unavailable, path, std::strerror(errno));
  termios settings = raw_settings(saved, *speed);
  if (tcsetattr(fd.get(), TCSANOW, &settings) != 0)
    throw device_failure(error_number::device_io_error, path, std::strerror(errno));
  // Whatever arrived before the port was opened belongs to nobody.
  tcflush(fd.get(), TCIFLUSH);
  set_modem_lines(fd.get(), TIOCMBIS);
  claim_exclusive_use(fd.get());
  return std::make_unique<PosixSerialPort>(fd.release(), saved, path, queue_capacity);
}

PosixSerialPort::PosixSerialPort(int fd, const termios& saved, std::string path, std::size_t queue_capacity)
    : fd_(fd), saved_(saved), path_(std::move(path)), queue_(queue_capacity) {}

PosixSerialPort::~PosixSerialPort() { release(); }

void PosixSerialPort::ensure_open() const {
  if (fd_ < 0) throw RuntimeError(error_number::bad_file_number, path_ + ": port closed");
}

void PosixSerialPort::pump() {
  if (fd_ < 0 || failure_) return;
  while (!queue_.full()) {
    std::span<char> space = queue_.free_space();
    ssize_t got = ::read(fd_, space.data(), space.size());
    if (got > 0) {
      queue_.commit(static_cast<std::size_t>(got));
      // A read that left room took all the device held: asking again
      // would only find it empty, at the cost of a system call.
      if (static_cast<std::size_t>(got) < space.size()) return;
      continue;
    }
    if (got == 0) {
      // End of file on a tty: nothing now, unless the line has hung up.
      pollfd probe{fd_, POLLIN, 0};
      if (poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR)) != 0) {
        note_failure(EIO);
      }
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) note_failure(errno);
    return;
  }
}

// The capture loop asks for every byte, so asking must not cost a system
// call each time: the device is read only once the queue runs low.
void PosixSerialPort::pump_when_low() {
  if (queue_.running_low()) pump();
}

void PosixSerialPort::note_failure(int error) {
  failure_.emplace(error_number::device_io_error, describe(path_, error));
  describe_failure(*failure_, std::strerror(error));
}

void PosixSerialPort::describe_failure(RuntimeError& failure, std::string reason) const {
  ErrorDetail& detail = failure.detail();
  detail.doing = "Talking to the modem on";
  detail.object = path_;
  detail.origin = origin_;
  detail.reason = std::move(reason);
  detail.advice = "Check that the modem is connected and switched on.";
}

// What arrived before the device failed is still delivered.
void PosixSerialPort::raise_failure_once_empty() const {
  if (queue_.empty() && failure_) throw *failure_;
}

std::size_t PosixSerialPort::waiting() {
  ensure_open();
  pump_when_low();
  raise_failure_once_empty();
  return queue_.size();
}

std::string_view PosixSerialPort::peek() {
  ensure_open();
  pump_when_low();
  raise_failure_once_empty();
  return queue_.contents();
}

std::string PosixSerialPort::read(std::size_t n) {
  ensure_open();
  if (n > queue_.size()) pump();
  return queue_.take(n);
}

void PosixSerialPort::write(std::string_view bytes) {
  ensure_open();
  pump();
  if (failure_) throw *failure_;
  while (!bytes.empty()) write_some(bytes);
}

void PosixSerialPort::write_some(std::string_view& bytes) {
  ssize_t written = ::write(fd_, bytes.data(), bytes.size());
  if (written > 0) {
    bytes.remove_prefix(static_cast<std::size_t>(written));
    return;
  }
  if (written < 0 && errno == EINTR) return;
  if (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
    wait_writable(bytes);
    return;
  }
  note_failure(errno);
  throw *failure_;
}

void PosixSerialPort::wait_writable(std::string_view bytes_left) {
  auto give_up = Clock::now() + write_stall_limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now());
    if (left.count() <= 0) {
      RuntimeError stalled(error_number::device_timeout,
                           path_ + ": output stalled with " + std::to_string(bytes_left.size()) + " bytes unsent");
      describe_failure(
          stalled, "the device took no output for 10 seconds, " + std::to_string(bytes_left.size()) + " bytes unsent");
      throw stalled;
    }
    // Taking in input meanwhile keeps a peer that waits for us to read from
    // blocking us in turn.
    // A full queue takes nothing, so its input is not waited for.
    const short input = queue_.full() ? 0 : POLLIN;
    pollfd ready{fd_, static_cast<short>(POLLOUT | input), 0};
    int count = poll(&ready, 1, static_cast<int>(left.count()));
    if (count < 0 && errno != EINTR) {
      note_failure(errno);
      throw *failure_;
    }
    if (count <= 0) continue;
    if ((ready.revents & POLLIN) != 0) pump();
    if ((ready.revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0) return;
  }
}

void PosixSerialPort::close() {
  about_to_block_(Blocking::may_take_long);
  release();
}

void PosixSerialPort::drain_output() {
  auto give_up = Clock::now() + drain_limit;
  int queued = 0;
  while (ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0) {
    if (Clock::now() >= give_up) {
      tcflush(fd_, TCOFLUSH);
      return;
    }
    sleep_briefly();
  }
  tcdrain(fd_);
}

void PosixSerialPort::release() {
  if (fd_ < 0) return;
  if (!failure_) drain_output();
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd_, TIOCMBIC, &lines);  // fails harmlessly where there are no modem lines
  tcsetattr(fd_, TCSANOW, &saved_);
  // A pseudo-terminal keeps the mode after our last close while its other
  // side is open; the next open, ours included, would be refused.
  ioctl(fd_, TIOCNXCL);
  flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
  lock_.release();
  if (auto on_close = std::exchange(on_close_, nullptr)) on_close();
}

}  // namespace skyrelay
