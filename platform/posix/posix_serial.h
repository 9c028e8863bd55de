#pragma once

// A serial port on a Linux tty device: raw 8N1, no flow control, modem
// status lines ignored, DTR and RTS raised while open, the device locked
// against other programs with flock and, where the device accepts it, for
// exclusive use (TIOCEXCL), so that even a program that honours no lock
// cannot open it meanwhile. Received bytes are taken from the device into
// an in-memory queue in large reads: when the queue runs low and whenever
// the program waits. A full queue is not read into: the kernel holds what
// follows (a pty's writer blocks), so a fast peer never loses a byte to the
// queue. Closing tells the port's AboutToBlock first: it waits for the
// output to drain.

#include <termios.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/about_to_block.h"
#include "platform/platform.h"
#include "platform/posix/receive_queue.h"
#include "platform/runtime_error.h"
#include "platform/posix/uucp_lock.h"

namespace skyrelay {

// The termios speed for a baud rate, or nothing for a rate the port does
// not offer.
std::optional<speed_t> termios_speed(long baud);

class PosixSerialPort : public SerialPort {
 public:
  // Enough for the reads of a fast peer to come in large pieces; the
  // kernel holds whatever does not fit.
  static constexpr std::size_t default_queue_capacity = std::size_t{64} << 10;

  // Takes over an open, configured and locked descriptor.
  PosixSerialPort(int fd, const termios& saved, std::string path, std::size_t queue_capacity = default_queue_capacity);
  ~PosixSerialPort() override;
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  void write(std::string_view bytes) override;
  std::size_t waiting() override;
  std::string read(std::size_t n) override;
  std::string_view peek() override;
  void close() override;

  // Takes in what the device has received, as much as the queue has room
  // for: one read, and another only while a read fills the room it was
  // given. Never raises: a failure of the device is reported by the next
  // waiting() or peek(), once everything received before it was read, and
  // by the next write() at once.
  void pump();
  // Whether pump() would take anything in: the port is open, working and
  // its queue not full. A port that does not is not worth waiting on.
  bool takes_input() const { return fd_ >= 0 && !failure_ && !queue_.full(); }
  // The device is gone (hung up or failing); polling it would only spin.
  bool lost() const { return failure_.has_value(); }
  // The device reports a hang-up that its reads do not show (they find
  // nothing rather than an error): polling it for input would return at
  // once, so the platform polls it at intervals instead.
  bool hung_up_quietly() const { return quiet_hang_up_; }
  void note_quiet_hang_up() { quiet_hang_up_ = true; }
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // The UUCP lock taken for the device, released once the port has closed,
  // and the warning given when none could be taken.
  void hold_lock(UucpLockResult lock) {
    lock_ = std::move(lock.lock);
    open_warning_ = std::move(lock.warning);
  }
  std::string open_warning() const override { return open_warning_; }
  std::string device() const override { return path_; }
  std::string device_line() const override { return device_line_; }
  void set_device_line(std::string line) { device_line_ = std::move(line); }
  // The setting that named the device, for the detail of a later failure.
  void set_origin(std::string origin) { origin_ = std::move(origin); }
  // Called once when the port closes, by close() or destruction.
  void set_on_close(std::function<void()> on_close) { on_close_ = std::move(on_close); }
  void set_about_to_block(AboutToBlock about_to_block) { about_to_block_ = std::move(about_to_block); }

 private:
  void ensure_open() const;
  void pump_when_low();
  void raise_failure_once_empty() const;
  void note_failure(int error);
  void describe_failure(RuntimeError& failure, std::string reason) const;
  void write_some(std::string_view& bytes);
  void wait_writable(std::string_view bytes_left);
  void drain_output();
  void release();

  int fd_;
  termios saved_;
  std::string path_;
  ReceiveQueue queue_;
  bool quiet_hang_up_ = false;
  std::optional<RuntimeError> failure_;
  std::function<void()> on_close_;
  AboutToBlock about_to_block_;
  UucpLock lock_;
  std::string open_warning_;
  std::string origin_;
  std::string device_line_;
};

// Opens the tty device at path for exclusive use at the baud rate. Raises
// 68 for a missing device, one that is not a tty or one in use by another
// program, 70 when access is denied, 5 for a rate the port does not offer;
// each with its detail (the device, the reason, what to do where the cause
// is a common one), all but the setting that named the device.
std::unique_ptr<PosixSerialPort> open_serial_device(
    const std::string& path, long baud, std::size_t queue_capacity = PosixSerialPort::default_queue_capacity);

}  // namespace skyrelay
