#pragma once

// The program's machine on Linux. The console is drawn on the terminal when
// standard output is one, or written row by row as plain text when it is
// not (cron, a pipe). F1 and F4 come from the terminal's keys and from
// signals: SIGINT, SIGTERM and SIGHUP count as F1, SIGUSR1 as F4. They are
// latched and taken between the program's steps like key presses. A
// second SIGINT, SIGTERM or SIGHUP ends the program at once with status 5,
// and so does any of them after abort_taken(), until abort_cleared()
// (platform/interrupt_signals.h). After SIGHUP the terminal is given back
// and nothing more is drawn on it or read from it.
//
// The terminal is restored on every way out: destruction, std::exit, the
// immediate exit on a second interrupt, and fatal signals (after which the
// signal is raised again). When drawing on a terminal, a job-control stop
// (Ctrl-Z, or using the terminal from the background) restores it the same
// way before the process stops; once continued in the foreground the
// program sets its modes again and repaints at the next present(). Only
// one PosixPlatform may exist at a time.
// Construction fails with std::invalid_argument when SKYRELAY_TIME_SCALE
// is set to anything but a positive number.
//
// Environment:
//   SKYRELAY_TIME_SCALE  program time runs this many times faster than real
//                        time (a positive number; default 1)
//   SKYRELAY_COM1/COM2   the devices of COM1 and COM2 (default /dev/ttyS0
//                        and /dev/ttyS1)

#include <csignal>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <termios.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/disk_file_system.h"
#include "platform/draw_first.h"
#include "platform/key_decoder.h"
#include "platform/platform.h"
#include "platform/posix_serial.h"
#include "platform/terminal_renderer.h"

namespace skyrelay {

// The time scale a SKYRELAY_TIME_SCALE value asks for, the factor applied
// to the length of every pause (0.01 makes a 30-second pause 0.3 s): 1 when it is absent
// or empty, nothing when it is not a positive finite number.
std::optional<double> parse_time_scale(const char* text);
// The scale SKYRELAY_TIME_SCALE asks for; raises std::invalid_argument,
// naming the setting, for a value that is not a positive number.
double time_scale_from_environment();
// How long, in real nanoseconds, a wait of left program milliseconds lasts.
std::int64_t real_wait_nanoseconds(Millis left, double time_scale);

// The device of a serial port number (1 or 2), from the environment.
std::string serial_device_path(int port);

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
};

class PosixPlatform : public Platform {
 public:
  PosixPlatform();
  explicit PosixPlatform(PosixPlatformOptions options);
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  Console& console() override { return console_; }
  // The files, with the screen drawn before each operation on them.
  FileSystem& files() override { return drawn_files_; }
  Millis now() override;
  WallTime wall_time() override;
  void wait_until(Millis deadline) override;
  std::vector<Key> take_keys() override;
  std::unique_ptr<SerialPort> open_serial(const SerialSettings& settings) override;
  void beep() override;
  void abort_taken() override;
  void abort_cleared() override;

  // Brings the terminal up to date with the console, if it changed.
  void present();
  // Restores everything the constructor changed; the destructor and exit
  // paths call it, and it does nothing the second time.
  void shut_down();

  bool drawing_on_terminal() const { return drawing_; }
  double time_scale() const { return time_scale_; }

 private:
  class Transcript;

  void set_up_terminal_input();
  void set_up_signals();
  void set_up_stop_signals();
  void restore_signals();
  void take_in_signals();
  void take_in_terminal_input();
  void pump_ports();
  void forget_port(PosixSerialPort* port);
  TerminalSize terminal_size() const;
  void write_out(const std::string& text);
  void present_if_due();
  // Before a file or port operation; the terminal, once restored, stays so.
  void present_before_blocking();
  std::int64_t real_nanoseconds() const;

  PosixPlatformOptions options_;
  Console console_;
  DiskFileSystem files_;
  DrawFirstFileSystem drawn_files_;
  double time_scale_ = 1;
  timespec started_{};

  bool drawing_ = false;
  bool output_broken_ = false;
  TerminalRenderer renderer_;
  std::optional<std::uint64_t> presented_generation_;
  TerminalSize presented_size_;
  bool resized_ = false;
  std::int64_t last_present_ = 0;
  std::unique_ptr<Transcript> transcript_;

  bool reading_keys_ = false;
  std::optional<termios> saved_input_;
  KeyDecoder decoder_;
  std::vector<Key> keys_;

  int signal_fd_ = -1;
  sigset_t saved_mask_{};
  std::vector<PosixSerialPort*> ports_;
  bool shut_down_ = false;
};

}  // namespace skyrelay
