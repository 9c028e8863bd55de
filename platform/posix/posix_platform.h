#pragma once

// The program's machine on Linux. The console is drawn on the terminal when
// standard output is one, or written line by line as plain text when it is
// not (cron, a pipe). F1 and F4 come from the terminal's keys and from
// signals: SIGINT, SIGTERM and SIGHUP count as F1, SIGUSR1 as F4. They are
// latched and taken between the program's steps like key presses. A
// second SIGINT, SIGTERM or SIGHUP ends the program at once with status 5,
// and so does any of them after abort_taken(), until abort_cleared()
// (platform/posix/interrupt_signals.h). After SIGHUP the terminal is given back
// and nothing more is drawn on it or read from it.
//
// The terminal is restored on every way out: destruction, std::exit, the
// immediate exit on a second interrupt, and fatal signals (after which the
// signal is raised again). When drawing on a terminal, a job-control stop
// (Ctrl-Z, or using the terminal from the background) restores it the same
// way before the process stops; once continued in the foreground the
// program sets its modes again and repaints the next time it draws. Only
// one PosixPlatform may exist at a time.
// Construction fails with std::invalid_argument when the time scale is
// not a positive number. The platform reads no environment variable: the
// program's main reads them and passes them in through the options.
//
// Its parts: the signals (platform/posix/platform_signals.h) and the signal-safe
// restore of the terminal (platform/posix/terminal_restore.h), the keys
// (platform/posix/terminal_input.h), the drawing and the transcript
// (platform/posix/console_output.h), when the screen is brought up to date
// (platform/posix/screen_schedule.h), the clock (platform/posix/scaled_clock.h) and the
// wait loop (platform/posix/posix_platform_wait.cc).

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/posix/about_to_block.h"
#include "platform/console.h"
#include "platform/posix/console_output.h"
#include "platform/posix/disk_file_system.h"
#include "platform/platform.h"
#include "platform/posix/platform_signals.h"
#include "platform/posix/posix_serial.h"
#include "platform/runtime_error.h"
#include "platform/posix/scaled_clock.h"
#include "platform/posix/screen_schedule.h"
#include "platform/posix/terminal_input.h"

namespace skyrelay {

// The device of a serial port number (1 or 2) when nothing else is asked
// for: /dev/ttyS0 and /dev/ttyS1.
std::string default_serial_device(int port);
// The device a SKYRELAY_COM1 or SKYRELAY_COM2 value asks for: the default
// of the port when it is absent or empty.
std::string serial_device_setting(int port, const char* value);
// Whether a TERM value names a terminal that can show the screen: set and
// not "dumb".
bool full_screen_setting(const char* term);
// Whether the screen may be in colour: NO_COLOR is absent or empty.
bool color_setting(const char* no_color);

struct PosixPlatformOptions {
  // The terminal keys come from, or -1 for none; keys are read only when
  // it is a terminal.
  int input_fd = STDIN_FILENO;
  // Where the console is shown: drawn when a terminal, a transcript else.
  int output_fd = STDOUT_FILENO;
  // The directory relative file names are taken from.
  std::string root = ".";
  // Where the UUCP lock file of the port is taken, or nothing for none.
  std::optional<std::string> lock_directory;
  // The devices of COM1 and COM2.
  std::array<std::string, 2> serial_devices = {default_serial_device(1), default_serial_device(2)};
  // What named each device, as a failure to open it reports it, and the
  // variable that would name another.
  std::array<std::string, 2> serial_device_origins = {"COM1:", "COM2:"};
  std::array<std::string, 2> serial_device_variables = {"SKYRELAY_COM1", "SKYRELAY_COM2"};
  // The variable was set and chose the device; otherwise it is the default.
  std::array<bool, 2> serial_device_chosen = {false, false};
  // The console may be drawn on the terminal (TERM is set and not dumb);
  // otherwise a terminal gets the transcript too, and no key is read.
  bool full_screen = true;
  // The screen is drawn in colour; without, no colour code is sent at all
  // (NO_COLOR).
  bool color = true;
  // Program time runs 1 / time_scale times as fast as real time: every
  // pause lasts time_scale times its length. A positive number.
  double time_scale = 1;
};

class PosixPlatform : public Platform {
 public:
  PosixPlatform();
  explicit PosixPlatform(PosixPlatformOptions options);
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  Console& console() override { return console_; }
  FileSystem& files() override { return files_; }
  Millis now() override;
  Millis real_now() override;
  WallTime wall_time() override;
  void wait_until(Millis deadline) override;
  using Platform::take_key_presses;
  void take_key_presses(std::vector<KeyPress>& presses) override;
  std::unique_ptr<SerialPort> open_serial(const SerialSettings& settings) override;
  void beep() override;
  void abort_taken() override;
  void abort_cleared() override;

  // Restores everything the constructor changed; the destructor and exit
  // paths call it, and it does nothing the second time.
  void shut_down();

  bool drawing_on_terminal() const { return output_.drawing(); }
  double time_scale() const { return clock_.time_scale(); }

 private:
  // The wait loop (posix_platform_wait.cc).
  // The interrupts and the hang-up, from the flags the handler sets.
  void take_in_interrupts();
  // One poll that does not wait, of the signal descriptor and the
  // terminal, and whatever it finds taken in.
  void look_for_input();
  void take_in_signals();
  void take_in_terminal_input();
  void pump_ports();

  void forget_port(PosixSerialPort* port);
  void name_the_device_setting(RuntimeError& refused, std::size_t index) const;
  // What the files and the ports are given to call before they may block.
  AboutToBlock screen_before_blocking();

  PosixPlatformOptions options_;
  ScaledClock clock_;
  Console console_;
  DiskFileSystem files_;
  ConsoleOutput output_;
  ScreenSchedule screen_;
  // Both present from construction until shut_down().
  std::optional<PlatformSignals> signals_;
  std::optional<TerminalInput> input_;
  std::vector<KeyPress> keys_;
  std::vector<PosixSerialPort*> ports_;
  // When the terminal and the signal descriptor were last looked at, on
  // the real clock.
  std::int64_t last_look_ = std::numeric_limits<std::int64_t>::min() / 2;
  bool shut_down_ = false;
};

}  // namespace skyrelay
