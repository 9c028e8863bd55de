#include "platform/posix_platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/cp437.h"
#include "platform/interrupt_signals.h"
#include "platform/runtime_error.h"
#include "platform/uucp_lock.h"

namespace skyrelay {
namespace {

constexpr std::int64_t nanoseconds_per_milli = 1'000'000;
// Longest single block, in program and in real time; a later call simply
// blocks again.
constexpr Millis longest_wait = 24LL * 60 * 60 * 1000;
constexpr double longest_real_wait = 24.0 * 60 * 60 * 1e9;
// How often a long run of steps without a wait still shows the console.
constexpr std::int64_t present_interval = 50 * nanoseconds_per_milli;
// The poll interval for a port that reports a hang-up its reads do not
// confirm (polling it for events would return at once, again and again).
constexpr int hung_port_interval_ms = 10;

// Every signal whose default action ends the process, but those the
// program takes itself (SIGINT, SIGTERM, SIGHUP, SIGUSR1) and SIGPIPE,
// ignored.
constexpr std::array<int, 14> fatal_signals = {
    SIGSEGV, SIGABRT, SIGBUS,  SIGFPE,  SIGILL,  SIGSYS,    SIGTRAP,
    SIGQUIT, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGPROF, SIGVTALRM,
};
// The job-control stops: Ctrl-Z, and reading or setting the terminal from
// the background.
constexpr std::array<int, 3> stop_signals = {SIGTSTP, SIGTTIN, SIGTTOU};

// What the signal handlers need to put the terminal right, kept where they
// can reach it without locks or allocation.
struct EmergencyRestore {
  int output_fd = -1;
  char text[128] = {};
  volatile sig_atomic_t length = 0;
  int input_fd = -1;
  termios input{};
  volatile sig_atomic_t has_input = 0;
  // The program's own input modes, put back when it takes the terminal
  // again after a stop.
  termios raw_input{};
  // Set while the terminal is given back, as at exit: the program has been
  // stopped, or continued in the background.
  volatile sig_atomic_t released = 0;
  // The terminal was given back in between: the next present() repaints.
  volatile sig_atomic_t repaint_due = 0;
};

EmergencyRestore emergency;
PosixPlatform* active_platform = nullptr;
std::array<struct sigaction, fatal_signals.size()> saved_fatal_actions{};
std::array<struct sigaction, stop_signals.size()> saved_stop_actions{};
struct sigaction saved_pipe_action {};

// Leaves the terminal as the program found it, as at exit; safe in a signal
// handler, and done once until the terminal is taken again.
void restore_terminal_from_signal() {
  if (emergency.released) return;
  emergency.released = 1;
  if (emergency.has_input) tcsetattr(emergency.input_fd, TCSANOW, &emergency.input);
  if (emergency.output_fd >= 0 && emergency.length > 0) {
    ssize_t ignored = ::write(emergency.output_fd, emergency.text,
                              static_cast<std::size_t>(emergency.length));
    (void)ignored;
  }
}

extern "C" void on_fatal_signal(int signal_number) {
  restore_terminal_from_signal();
  remove_uucp_locks_after_signal();
  remove_unfinished_replacements();
  // The handler was reset on entry: this raise ends the process as the
  // signal would have.
  raise(signal_number);
}

extern "C" void on_further_interrupt(int) {
  restore_terminal_from_signal();
  remove_uucp_locks_after_signal();
  remove_unfinished_replacements();
  _exit(5);
}

// Whether the process may use the terminal: any terminal but the
// controlling one of a background job.
bool in_foreground(int fd) {
  pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

// Puts the program's modes back on a terminal it gave back, unless the
// process runs in the background now; safe in a signal handler.
void retake_terminal() {
  // A terminal that hung up is not taken again.
  if (terminal_hung_up()) return;
  if (!emergency.released || emergency.output_fd < 0 || !in_foreground(emergency.output_fd)) return;
  if (emergency.has_input) tcsetattr(emergency.input_fd, TCSANOW, &emergency.raw_input);
  emergency.released = 0;
  emergency.repaint_due = 1;
}

void install_handler(int signal_number, void (*handler)(int), int flags,
                     struct sigaction* saved, const sigset_t* blocked = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  if (blocked != nullptr) action.sa_mask = *blocked;
  sigaction(signal_number, &action, saved);
}

// Stops the process as the signal does without a handler, and puts the
// handler back once the process is continued.
void stop_by_default(int signal_number) {
  struct sigaction handled {};
  install_handler(signal_number, SIG_DFL, 0, &handled);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  raise(signal_number);  // pending: the handler runs with it blocked
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);  // stopped here until continued
  sigaction(signal_number, &handled, nullptr);
}

extern "C" void on_stop_signal(int signal_number) {
  int saved_errno = errno;
  restore_terminal_from_signal();
  stop_by_default(signal_number);
  retake_terminal();
  errno = saved_errno;
}

void shut_down_at_exit() {
  if (active_platform != nullptr) active_platform->shut_down();
}

void set_emergency_text(const std::string& text) {
  emergency.length = 0;
  std::size_t length = std::min(text.size(), sizeof emergency.text);
  std::memcpy(emergency.text, text.data(), length);
  emergency.length = static_cast<sig_atomic_t>(length);
}

sigset_t signal_set(std::initializer_list<int> signal_numbers) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : signal_numbers) sigaddset(&set, signal_number);
  return set;
}

sigset_t taken_signals(bool drawing) {
  sigset_t set = signal_set({SIGUSR1, SIGWINCH});
  // Whatever ran while the program was stopped, by any signal, may have
  // drawn on the terminal.
  if (drawing) sigaddset(&set, SIGCONT);
  return set;
}

// Whether the process was started with the signal ignored, as nohup
// starts it with SIGHUP; such a signal stays ignored.
bool ignored_from_start(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

// A fault that the program itself causes ends it even when ignored.
bool is_fault(int signal_number) {
  return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE ||
         signal_number == SIGILL || signal_number == SIGABRT;
}

// A terminal the program may read without being stopped.
bool is_readable_terminal(int fd) { return fd >= 0 && isatty(fd) && in_foreground(fd); }

}  // namespace

class PosixPlatform::Transcript : public RowListener {
 public:
  explicit Transcript(PosixPlatform& platform) : platform_(platform) {}
  void row_finished(std::string_view text) override {
    platform_.write_out(cp437_to_utf8(text) + "\n");
  }

 private:
  PosixPlatform& platform_;
};

std::optional<double> parse_time_scale(const char* text) {
  if (text == nullptr || *text == '\0') return 1;
  char* end = nullptr;
  errno = 0;
  double scale = std::strtod(text, &end);
  bool valid = errno == 0 && *end == '\0' && std::isfinite(scale) && scale > 0;
  if (!valid) return std::nullopt;
  return scale;
}

double time_scale_from_environment() {
  const char* text = std::getenv("SKYRELAY_TIME_SCALE");
  std::optional<double> scale = parse_time_scale(text);
  if (!scale) {
    throw std::invalid_argument(std::string("SKYRELAY_TIME_SCALE must be a positive number, not \"") +
                                text + "\"");
  }
  return *scale;
}

std::int64_t real_wait_nanoseconds(Millis left, double time_scale) {
  // Rounded up, so that the program's clock has reached the deadline when
  // the wait times out; bounded, so that a huge scale cannot overflow.
  double nanoseconds = std::ceil(static_cast<double>(std::max<Millis>(left, 0)) *
                                 nanoseconds_per_milli * time_scale);
  return static_cast<std::int64_t>(std::min(nanoseconds, longest_real_wait));
}

std::string serial_device_path(int port) {
  const char* variable = port == 2 ? "SKYRELAY_COM2" : "SKYRELAY_COM1";
  const char* path = std::getenv(variable);
  if (path != nullptr && *path != '\0') return path;
  return port == 2 ? "/dev/ttyS1" : "/dev/ttyS0";
}

PosixPlatform::PosixPlatform() : PosixPlatform(PosixPlatformOptions{}) {}

PosixPlatform::PosixPlatform(PosixPlatformOptions options)
    : options_(std::move(options)),
      files_(options_.root),
      drawn_files_(files_, [this] { present_before_blocking(); }) {
  if (active_platform != nullptr) throw std::logic_error("a PosixPlatform exists already");
  time_scale_ = time_scale_from_environment();
  // Built now, the glyph table outlives the exit handler registered below.
  cp437_utf8(0);
  clock_gettime(CLOCK_MONOTONIC, &started_);
  drawing_ = options_.output_fd >= 0 && isatty(options_.output_fd);
  emergency.released = 0;
  emergency.repaint_due = 0;
  if (!drawing_) {
    transcript_ = std::make_unique<Transcript>(*this);
    console_.set_row_listener(transcript_.get());
  }
  set_up_signals();
  set_up_terminal_input();
  if (drawing_) {
    emergency.output_fd = options_.output_fd;
    set_emergency_text(renderer_.finish_text());
  }
  active_platform = this;
  static bool exit_handler_registered = false;
  if (!exit_handler_registered) exit_handler_registered = std::atexit(shut_down_at_exit) == 0;
}

PosixPlatform::~PosixPlatform() {
  try {
    shut_down();
  } catch (...) {
    // Nothing more can be done on the way out.
  }
}

void PosixPlatform::set_up_signals() {
  catch_interrupt_signals();
  set_interrupt_actions(on_further_interrupt, restore_terminal_from_signal);
  sigset_t set = taken_signals(drawing_);
  sigprocmask(SIG_BLOCK, &set, &saved_mask_);
  signal_fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signal_fd_ < 0) {
    int error = errno;
    sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
    set_interrupt_actions(nullptr, nullptr);
    release_interrupt_signals();
    throw std::system_error(error, std::generic_category(), "signalfd");
  }
  for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
    int signal_number = fatal_signals[i];
    if (!is_fault(signal_number) && ignored_from_start(signal_number)) {
      sigaction(signal_number, nullptr, &saved_fatal_actions[i]);
      continue;
    }
    install_handler(signal_number, on_fatal_signal, SA_RESETHAND | SA_NODEFER,
                    &saved_fatal_actions[i]);
  }
  // A transcript reader that goes away must not kill the program while it
  // holds the line; writes to it just stop.
  install_handler(SIGPIPE, SIG_IGN, 0, &saved_pipe_action);
  set_up_stop_signals();
}

void PosixPlatform::set_up_stop_signals() {
  // Blocked in the handler, a stop from the background cannot stop the
  // handler itself while it gives the terminal back.
  sigset_t blocked = signal_set({SIGTSTP, SIGTTIN, SIGTTOU});
  for (std::size_t i = 0; i < stop_signals.size(); ++i) {
    int signal_number = stop_signals[i];
    if (!drawing_ || ignored_from_start(signal_number)) {
      sigaction(signal_number, nullptr, &saved_stop_actions[i]);
      continue;
    }
    install_handler(signal_number, on_stop_signal, SA_RESTART, &saved_stop_actions[i], &blocked);
  }
}

void PosixPlatform::set_up_terminal_input() {
  reading_keys_ = is_readable_terminal(options_.input_fd);
  if (!reading_keys_) return;
  termios settings{};
  if (tcgetattr(options_.input_fd, &settings) != 0) {
    reading_keys_ = false;
    return;
  }
  saved_input_ = settings;
  emergency.input_fd = options_.input_fd;
  emergency.input = settings;
  emergency.has_input = 1;
  // Keys one by one without echo; ISIG stays so that Ctrl-C is SIGINT.
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  // A stray Ctrl-S would stop the terminal's output, and the program with
  // it the next time it draws, while it holds the line.
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  emergency.raw_input = settings;
  tcsetattr(options_.input_fd, TCSANOW, &settings);
}

void PosixPlatform::shut_down() {
  if (shut_down_) return;
  shut_down_ = true;
  // Given back already while the program is stopped or in the background.
  const bool released = emergency.released != 0;
  if (drawing_) {
    if (!released) present();
    std::string out;
    renderer_.finish(out);
    if (!released) write_out(out);
  } else {
    console_.finish_rows(true);
    console_.set_row_listener(nullptr);
  }
  emergency.length = 0;
  emergency.output_fd = -1;
  emergency.has_input = 0;
  if (saved_input_ && !released) tcsetattr(options_.input_fd, TCSANOW, &*saved_input_);
  for (PosixSerialPort* port : ports_) port->set_on_close(nullptr);
  ports_.clear();
  restore_signals();
  emergency.released = 0;
  emergency.repaint_due = 0;
  active_platform = nullptr;
}

void PosixPlatform::restore_signals() {
  // Signals that came in since the last look are dropped with the
  // descriptor rather than delivered once they are unblocked.
  signalfd_siginfo info{};
  while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
  }
  ::close(signal_fd_);
  signal_fd_ = -1;
  for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
    sigaction(fatal_signals[i], &saved_fatal_actions[i], nullptr);
  }
  sigaction(SIGPIPE, &saved_pipe_action, nullptr);
  for (std::size_t i = 0; i < stop_signals.size(); ++i) {
    sigaction(stop_signals[i], &saved_stop_actions[i], nullptr);
  }
  set_interrupt_actions(nullptr, nullptr);
  forget_interrupts();
  release_interrupt_signals();
  sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
}

std::int64_t PosixPlatform::real_nanoseconds() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<std::int64_t>(now.tv_sec) - started_.tv_sec) * 1'000'000'000 +
         (now.tv_nsec - started_.tv_nsec);
}

Millis PosixPlatform::now() {
  // Every pause lasts time_scale times its length, so the program's clock
  // runs 1 / time_scale times as fast as the real one.
  double program_millis = static_cast<double>(real_nanoseconds()) / time_scale_ / nanoseconds_per_milli;
  // A tiny scale saturates rather than overflows.
  return static_cast<Millis>(std::min(program_millis, 1e18));
}

WallTime PosixPlatform::wall_time() {
  std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

void PosixPlatform::wait_until(Millis deadline) {
  present();
  take_in_signals();
  take_in_terminal_input();
  if (!keys_.empty()) return;

  Millis left = std::clamp<Millis>(deadline - now(), 0, longest_wait);
  std::int64_t real_left = real_wait_nanoseconds(left, time_scale_);
  enum Source { signals, terminal, port };
  std::vector<pollfd> watched;
  std::vector<std::pair<Source, PosixSerialPort*>> sources;
  watched.push_back({signal_fd_, POLLIN, 0});
  sources.emplace_back(signals, nullptr);
  if (interrupt_wake_fd() >= 0) {
    watched.push_back({interrupt_wake_fd(), POLLIN, 0});
    sources.emplace_back(signals, nullptr);
  }
  if (reading_keys_) {
    watched.push_back({options_.input_fd, POLLIN, 0});
    sources.emplace_back(terminal, nullptr);
  }
  bool hung_port = false;
  for (PosixSerialPort* serial : ports_) {
    if (!serial->takes_input()) continue;
    if (serial->hung_up_quietly()) {
      hung_port = true;
      continue;
    }
    watched.push_back({serial->fd(), POLLIN, 0});
    sources.emplace_back(port, serial);
  }
  if (hung_port) {
    real_left = std::min<std::int64_t>(real_left, hung_port_interval_ms * nanoseconds_per_milli);
  }
  timespec timeout{static_cast<time_t>(real_left / 1'000'000'000),
                   static_cast<long>(real_left % 1'000'000'000)};
  int ready = ppoll(watched.data(), watched.size(), &timeout, nullptr);
  if (ready < 0) return;  // interrupted: the caller looks and waits again

  for (std::size_t i = 0; i < watched.size(); ++i) {
    short events = watched[i].revents;
    if (events == 0) continue;
    auto [source, serial] = sources[i];
    if (source == signals) {
      take_in_signals();
    } else if (source == terminal) {
      if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        reading_keys_ = false;  // the terminal has gone
      } else {
        take_in_terminal_input();
      }
    } else {
      serial->pump();
      if ((events & (POLLHUP | POLLERR)) != 0 && !serial->lost()) serial->note_quiet_hang_up();
    }
  }
  if (hung_port) pump_ports();
  if (resized_ || emergency.repaint_due) present();
}

std::vector<Key> PosixPlatform::take_keys() {
  take_in_signals();
  take_in_terminal_input();
  present_if_due();
  return std::exchange(keys_, {});
}

void PosixPlatform::take_in_signals() {
  if (take_interrupt()) keys_.push_back(Key::f1);
  if (terminal_hung_up()) reading_keys_ = false;
  if (signal_fd_ < 0) return;
  signalfd_siginfo info{};
  while (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    switch (static_cast<int>(info.ssi_signo)) {
      case SIGUSR1:
        keys_.push_back(Key::f4);
        break;
      case SIGWINCH:
        resized_ = true;
        break;
      case SIGCONT:
        retake_terminal();
        emergency.repaint_due = 1;
        break;
      default:
        break;
    }
  }
}

void PosixPlatform::take_in_terminal_input() {
  std::array<char, 256> buffer;
  while (reading_keys_ && !terminal_hung_up()) {
    ssize_t got = ::read(options_.input_fd, buffer.data(), buffer.size());
    if (got > 0) {
      decoder_.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), keys_);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) reading_keys_ = false;
    return;
  }
}

void PosixPlatform::pump_ports() {
  for (PosixSerialPort* serial : ports_) serial->pump();
}

std::unique_ptr<SerialPort> PosixPlatform::open_serial(const SerialSettings& settings) {
  if (settings.port != 1 && settings.port != 2) {
    throw RuntimeError(error_number::device_unavailable,
                       "COM" + std::to_string(settings.port) + ": no such port");
  }
  // A device may be slow to answer its open.
  present();
  const std::string device = serial_device_path(settings.port);
  // Taken before the device is opened, and given up again should the open fail.
  UucpLockResult lock;
  if (options_.lock_directory) lock = take_uucp_lock(*options_.lock_directory, device);
  auto serial = open_serial_device(device, settings.baud);
  serial->hold_lock(std::move(lock));
  PosixSerialPort* remembered = serial.get();
  ports_.push_back(remembered);
  remembered->set_on_close([this, remembered] { forget_port(remembered); });
  return std::make_unique<DrawFirstSerialPort>(std::move(serial), [this] { present_before_blocking(); });
}

void PosixPlatform::forget_port(PosixSerialPort* port) {
  ports_.erase(std::remove(ports_.begin(), ports_.end(), port), ports_.end());
}

void PosixPlatform::beep() {
  if (!drawing_) return;
  // The banner a beep belongs to is on the screen when it sounds.
  present();
  write_out("\a");
}

void PosixPlatform::abort_taken() { set_abort_in_force(true); }

void PosixPlatform::abort_cleared() { set_abort_in_force(false); }

void PosixPlatform::present() {
  // A terminal given back is left alone until the program has it again.
  if (!drawing_ || output_broken_ || emergency.released) return;
  TerminalSize size = terminal_size();
  // Terminals reflow their contents when resized, and whatever ran while
  // the program was stopped drew on it; repaint all of it.
  bool repaint = std::exchange(resized_, false);
  if (emergency.repaint_due) {
    emergency.repaint_due = 0;
    repaint = true;
  }
  if (repaint) {
    renderer_.invalidate();
    presented_generation_.reset();
  }
  if (presented_generation_ == console_.generation() && size == presented_size_) return;
  std::string out;
  renderer_.draw(picture_of(console_), size, out);
  write_out(out);
  presented_generation_ = console_.generation();
  presented_size_ = size;
  last_present_ = real_nanoseconds();
  set_emergency_text(renderer_.finish_text());
}

void PosixPlatform::present_before_blocking() {
  if (!shut_down_) present();
}

void PosixPlatform::present_if_due() {
  if (!drawing_) return;
  if (presented_generation_ == console_.generation() && !emergency.repaint_due) return;
  if (real_nanoseconds() - last_present_ >= present_interval) present();
}

TerminalSize PosixPlatform::terminal_size() const {
  winsize size{};
  if (ioctl(options_.output_fd, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_row, size.ws_col};
}

void PosixPlatform::write_out(const std::string& text) {
  std::string_view left = text;
  // Nothing more goes to a terminal that hung up, not even the rest of a
  // picture under way; a transcript goes on.
  while (!left.empty() && !output_broken_ && !(drawing_ && terminal_hung_up())) {
    ssize_t written = ::write(options_.output_fd, left.data(), left.size());
    if (written > 0) {
      left.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{options_.output_fd, POLLOUT, 0};
      poll(&writable, 1, 1000);
    } else {
      output_broken_ = true;  // nobody is looking any more
    }
  }
}

}  // namespace skyrelay
