// The wait loop of the POSIX platform: between the program's steps it
// takes in the signals, the keys and the serial ports' input, and blocks
// until one of them comes or the deadline passes on the scaled clock.
//
// A step boundary costs no system call unless something came: an
// interrupt is a flag the signal handler set, and the signal descriptor
// and the terminal are looked at by one poll that does not wait, at most
// every look_interval of work and whenever a wait begins.

#include <poll.h>

#include <csignal>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/posix/interrupt_signals.h"
#include "platform/posix/posix_platform.h"

namespace skyrelay {
namespace {

// The poll interval for a port that reports a hang-up its reads do not
// confirm (polling it for events would return at once, again and again).
constexpr std::int64_t hung_port_interval = 10'000'000;

// How long, in real nanoseconds, a run of steps without a wait goes
// without looking at the terminal and the signal descriptor: a key is
// taken well within the 50 ms an edit promises (also on the coarse clock
// a step reads, a tick of the kernel later), and a clock read costs far
// less than a look.
constexpr std::int64_t look_interval = 2'000'000;

const char* interrupt_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void add_keys(std::vector<KeyPress>& presses, const std::vector<Key>& keys, const char* signal) {
  for (Key key : keys) presses.push_back({key, signal});
}

}  // namespace

void PosixPlatform::wait_until(Millis deadline) {
  screen_.at(ScreenMoment::blocking);
  take_in_interrupts();
  look_for_input();
  if (!keys_.empty()) return;

  std::int64_t real_left = clock_.real_nanoseconds_until(deadline);
  enum Source { signals, terminal, port };
  std::vector<pollfd> watched;
  std::vector<std::pair<Source, PosixSerialPort*>> sources;
  watched.push_back({signals_ ? signals_->fd() : -1, POLLIN, 0});
  sources.emplace_back(signals, nullptr);
  if (interrupt_wake_fd() >= 0) {
    watched.push_back({interrupt_wake_fd(), POLLIN, 0});
    sources.emplace_back(signals, nullptr);
  }
  if (input_->reading()) {
    watched.push_back({input_->fd(), POLLIN, 0});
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
  if (hung_port) real_left = std::min(real_left, hung_port_interval);
  timespec timeout{static_cast<time_t>(real_left / 1'000'000'000), static_cast<long>(real_left % 1'000'000'000)};
  int ready = ppoll(watched.data(), watched.size(), &timeout, nullptr);
  if (ready < 0) return;  // interrupted: the caller looks and waits again

  for (std::size_t i = 0; i < watched.size(); ++i) {
    short events = watched[i].revents;
    if (events == 0) continue;
    auto [source, serial] = sources[i];
    if (source == signals) {
      take_in_signals();
      if (watched[i].fd == interrupt_wake_fd()) drain_interrupt_wake();
    } else if (source == terminal) {
      if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        input_->stop_reading();  // the terminal has gone
      } else {
        take_in_terminal_input();
      }
    } else {
      serial->pump();
      if ((events & (POLLHUP | POLLERR)) != 0 && !serial->lost()) serial->note_quiet_hang_up();
    }
  }
  if (hung_port) pump_ports();
  last_look_ = clock_.real_nanoseconds();
  screen_.at(ScreenMoment::woken);
}

// Most steps find nothing: two flags and a clock read from memory, and
// no call beyond the clock's.
void PosixPlatform::take_key_presses(std::vector<KeyPress>& presses) {
  if (interrupt_news()) take_in_interrupts();
  // One read of the coarse clock serves the look and the screen. It lags
  // the clock the look and the picture were timed by, so neither comes
  // sooner than its interval; at most a tick of the kernel later. The
  // screen is looked at with the input: a picture due comes at most one
  // look_interval late.
  const std::int64_t real_now = clock_.coarse_real_nanoseconds();
  if (real_now - last_look_ >= look_interval) {
    look_for_input();
    screen_.at(ScreenMoment::step, real_now);
  }
  if (keys_.empty()) return;
  presses.insert(presses.end(), keys_.begin(), keys_.end());
  keys_.clear();
}

void PosixPlatform::take_in_interrupts() {
  if (const int interrupt = take_interrupt_signal(); interrupt != 0)
    keys_.push_back({Key::f1, interrupt_name(interrupt)});
  if (terminal_hung_up()) input_->stop_reading();
}

void PosixPlatform::look_for_input() {
  last_look_ = clock_.real_nanoseconds();
  std::array<pollfd, 2> watched{
      {{signals_ ? signals_->fd() : -1, POLLIN, 0}, {input_->reading() ? input_->fd() : -1, POLLIN, 0}}};
  timespec at_once{};
  if (ppoll(watched.data(), watched.size(), &at_once, nullptr) <= 0) return;
  if (watched[0].revents != 0) take_in_signals();
  const short terminal_events = watched[1].revents;
  if ((terminal_events & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
    input_->stop_reading();  // the terminal has gone
  } else if (terminal_events != 0) {
    take_in_terminal_input();
  }
}

void PosixPlatform::take_in_signals() {
  take_in_interrupts();
  if (!signals_) return;
  bool resized = false;
  std::vector<Key> switches;
  signals_->take_in(switches, resized);
  // SIGUSR1 is the only signal taken as a key there.
  add_keys(keys_, switches, "SIGUSR1");
  if (resized) output_.note_resized();
}

void PosixPlatform::take_in_terminal_input() {
  std::vector<Key> pressed;
  input_->take_in(pressed);
  add_keys(keys_, pressed, "");
}

void PosixPlatform::pump_ports() {
  for (PosixSerialPort* serial : ports_) serial->pump();
}

}  // namespace skyrelay
