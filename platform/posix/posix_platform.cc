#include "platform/posix/posix_platform.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/posix/cp437.h"
#include "platform/posix/interrupt_signals.h"
#include "platform/posix/link_rule.h"
#include "platform/runtime_error.h"
#include "platform/posix/terminal_restore.h"
#include "platform/posix/uucp_lock.h"

namespace skyrelay {
namespace {

PosixPlatform* active_platform = nullptr;

void shut_down_at_exit() {
  if (active_platform != nullptr) active_platform->shut_down();
}

// The options, once it is sure that a platform can be made with them.
PosixPlatformOptions checked(PosixPlatformOptions options) {
  if (active_platform != nullptr) throw std::logic_error("a PosixPlatform exists already");
  if (!is_valid_time_scale(options.time_scale)) {
    throw std::invalid_argument("the time scale must be a positive number");
  }
  return options;
}

}  // namespace

std::string default_serial_device(int port) { return port == 2 ? "/dev/ttyS1" : "/dev/ttyS0"; }

std::string serial_device_setting(int port, const char* value) {
  if (value != nullptr && *value != '\0') return value;
  return default_serial_device(port);
}

bool full_screen_setting(const char* term) {
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

bool color_setting(const char* no_color) { return no_color == nullptr || *no_color == '\0'; }

PosixPlatform::PosixPlatform() : PosixPlatform(PosixPlatformOptions{}) {}

PosixPlatform::PosixPlatform(PosixPlatformOptions options)
    : options_(checked(std::move(options))),
      clock_(options_.time_scale),
      files_(options_.root, screen_before_blocking()),
      output_(console_, options_.output_fd, clock_, {options_.full_screen, options_.color}),
      screen_(output_, clock_) {
  // Built now, the glyph table outlives the exit handler registered below.
  cp437_utf8(0);
  clear_terminal_release();
  signals_.emplace(output_.drawing());
  // Keys come with the full screen; a plain transcript is read by no one.
  input_.emplace(options_.full_screen ? options_.input_fd : -1);
  output_.arm_restore();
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

void PosixPlatform::shut_down() {
  if (shut_down_) return;
  shut_down_ = true;
  // Given back already while the program is stopped or in the background.
  const bool released = terminal_released();
  screen_.at(ScreenMoment::ending);
  output_.finish(released);
  disarm_terminal_restore();
  if (!released) input_->restore_modes();
  for (PosixSerialPort* port : ports_) {
    port->set_on_close(nullptr);
    port->set_about_to_block({});
  }
  ports_.clear();
  signals_.reset();
  clear_terminal_release();
  active_platform = nullptr;
}

Millis PosixPlatform::now() { return clock_.now(); }

Millis PosixPlatform::real_now() { return clock_.real_nanoseconds() / 1'000'000; }

WallTime PosixPlatform::wall_time() { return local_wall_time(); }

namespace {

// Where the links of the device lead, as a path without links or steps
// back ("../../ttyUSB0" of /dev/serial/by-id read as /dev/ttyUSB0); the
// device itself when it is no link.
std::string device_reached(const std::string& device, const std::string& end_of_links) {
  if (end_of_links == device) return device;
  char resolved[PATH_MAX];
  return ::realpath(device.c_str(), resolved) != nullptr ? std::string(resolved) : end_of_links;
}

// "COM1: is /dev/ttyS0; SKYRELAY_COM1 is not set", or "COM1: is /tmp/modem
// (/dev/pts/3), from SKYRELAY_COM1": the device, where its links lead,
// and what chose it.
std::string device_line(int port, const std::string& device, const std::string& reached, const std::string& variable,
                        bool chosen) {
  std::string line = "COM" + std::to_string(port) + ": is " + device;
  if (reached != device) line += " (" + reached + ")";
  return line + (chosen ? ", from " + variable : "; " + variable + " is not set");
}

}  // namespace

std::unique_ptr<SerialPort> PosixPlatform::open_serial(const SerialSettings& settings) {
  if (settings.port != 1 && settings.port != 2) {
    throw RuntimeError(error_number::device_unavailable, "COM" + std::to_string(settings.port) + ": no such port");
  }
  // A device may be slow to answer its open.
  screen_.at(ScreenMoment::blocking);
  const auto index = static_cast<std::size_t>(settings.port - 1);
  const std::string& device = options_.serial_devices[index];
  std::unique_ptr<PosixSerialPort> serial;
  std::string reached;
  try {
    // A device named through a link another user planted in /tmp could be
    // that user's program, which would be handed the access code.
    reached = follow_links_by_the_link_rule(device, device + " (" + options_.serial_device_origins[index] + ")");
    // Taken before the device is opened, and given up again should the open fail.
    UucpLockResult lock;
    if (options_.lock_directory) lock = take_uucp_lock(*options_.lock_directory, device);
    serial = open_serial_device(device, settings.baud);
    serial->hold_lock(std::move(lock));
  } catch (RuntimeError& refused) {
    name_the_device_setting(refused, index);
    throw;
  }
  serial->set_origin(options_.serial_device_origins[index]);
  serial->set_device_line(device_line(settings.port, device, device_reached(device, reached),
                                      options_.serial_device_variables[index], options_.serial_device_chosen[index]));
  PosixSerialPort* remembered = serial.get();
  ports_.push_back(remembered);
  remembered->set_on_close([this, remembered] { forget_port(remembered); });
  remembered->set_about_to_block(screen_before_blocking());
  return serial;
}

// A device that is missing or no serial device is the wrong one: the
// variable points the program at another.
void PosixPlatform::name_the_device_setting(RuntimeError& refused, std::size_t index) const {
  ErrorDetail& detail = refused.detail();
  if (detail.empty()) return;
  detail.origin = options_.serial_device_origins[index];
  if (refused.number() == error_number::device_unavailable && detail.advice.empty())
    detail.advice = "Set " + options_.serial_device_variables[index] + " to the modem's serial device.";
}

void PosixPlatform::forget_port(PosixSerialPort* port) {
  ports_.erase(std::remove(ports_.begin(), ports_.end(), port), ports_.end());
}

void PosixPlatform::beep() {
  screen_.at(ScreenMoment::bell);
  output_.beep();
}

void PosixPlatform::abort_taken() { set_abort_in_force(true); }

void PosixPlatform::abort_cleared() { set_abort_in_force(false); }

AboutToBlock PosixPlatform::screen_before_blocking() {
  return AboutToBlock([this](Blocking what) {
    screen_.at(what == Blocking::transfer ? ScreenMoment::transfer : ScreenMoment::blocking);
  });
}

}  // namespace skyrelay
