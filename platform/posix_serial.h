#pragma once

// A serial port on a Linux tty device: raw 8N1, no flow control, modem
// status lines ignored, DTR and RTS raised while open, the device locked
// against other programs with flock and, where the device accepts it, for
// exclusive use (TIOCEXCL), so that even a program that honours no lock
// cannot open it meanwhile. Received bytes are taken from the
// device into an in-memory queue whenever the port is used or pumped, so
// the kernel's small buffer never overflows while the program is busy.

#include <termios.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/runtime_error.h"
#include "platform/uucp_lock.h"

namespace skyrelay {

// The termios speed for a baud rate, or nothing for a rate the port does
// not offer.
std::optional<speed_t> termios_speed(long baud);

class PosixSerialPort : public SerialPort {
 public:
  // Far more than a capture ever holds unread; reaching it means the
  // program stopped reading, which is reported as error 69.
  static constexpr std::size_t default_queue_capacity = std::size_t{1} << 20;

  // Takes over an open, configured and locked descriptor.
  PosixSerialPort(int fd, const termios& saved, std::string path,
                  std::size_t queue_capacity = default_queue_capacity);
  ~PosixSerialPort() override;
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  void write(std::string_view bytes) override;
  std::size_t waiting() override;
  std::string read(std::size_t n) override;
  void close() override;

  // Takes in whatever the device has received. Never raises: an overflow
  // or a failure of the device is reported by the next waiting() or read().
  void pump();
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
  // Called once when the port closes, by close() or destruction.
  void set_on_close(std::function<void()> on_close) { on_close_ = std::move(on_close); }

 private:
  void ensure_open() const;
  void take_in(const char* bytes, std::size_t size);
  void note_failure(int error);
  void raise_pending_overflow();
  void write_some(std::string_view& bytes);
  void wait_writable(std::string_view bytes_left);
  void drain_output();
  void release();

  int fd_;
  termios saved_;
  std::string path_;
  std::size_t capacity_;
  std::deque<char> queue_;
  bool overflowed_ = false;
  bool quiet_hang_up_ = false;
  std::optional<RuntimeError> failure_;
  std::function<void()> on_close_;
  UucpLock lock_;
  std::string open_warning_;
};

// Opens the tty device at path for exclusive use at the baud rate. Raises
// 68 for a missing device, one that is not a tty or one in use by another
// program, 70 when access is denied, 5 for a rate the port does not offer.
std::unique_ptr<PosixSerialPort> open_serial_device(
    const std::string& path, long baud,
    std::size_t queue_capacity = PosixSerialPort::default_queue_capacity);

}  // namespace skyrelay
