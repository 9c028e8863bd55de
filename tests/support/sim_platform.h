#pragma once

// The simulated machine: a virtual clock that jumps to the next thing that
// can happen, keys pressed at chosen times, files in memory and a serial
// line to a scripted peer. A 180-second wait costs no real time.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/runtime_error.h"
#include "tests/support/memory_file_system.h"

namespace skyrelay::testing {

class SimPlatform;

// The far end of the serial line as a peer sees it.
class SimLine {
 public:
  explicit SimLine(SimPlatform& platform) : platform_(platform) {}
  // Delivers bytes to the program's receive queue after a delay.
  void send(std::string_view bytes, Millis delay = 0);
  Millis now() const;
  // Every byte the program has written to the port, in order.
  const std::string& received() const { return received_; }
  bool port_open() const { return port_open_; }

 private:
  friend class SimPlatform;
  friend class SimSerialPort;
  SimPlatform& platform_;
  std::string received_;
  bool port_open_ = false;
};

// Whatever answers on the serial line: a scripted modem, a service.
class SimPeer {
 public:
  // A peer that goes away first detaches itself, so a port closed later
  // (when the test's run is torn down) has nobody left to tell.
  virtual ~SimPeer();
  virtual void on_open(SimLine&) {}
  // Called with each write of the program as it happens.
  virtual void on_bytes(SimLine& line, std::string_view bytes) = 0;
  virtual void on_close(SimLine&) {}

 private:
  friend class SimPlatform;
  SimPlatform* attached_to_ = nullptr;
};

class SimPlatform : public Platform {
 public:
  SimPlatform();
  ~SimPlatform() override;
  SimPlatform(const SimPlatform&) = delete;
  SimPlatform& operator=(const SimPlatform&) = delete;

  Console& console() override { return console_; }
  FileSystem& files() override { return files_; }
  Millis now() override { return now_; }
  WallTime wall_time() override { return wall_time_; }
  void wait_until(Millis deadline) override;
  using Platform::take_key_presses;
  void take_key_presses(std::vector<KeyPress>& presses) override;
  std::unique_ptr<SerialPort> open_serial(const SerialSettings& settings) override;
  void beep() override { ++beeps_; }
  void abort_taken() override { abort_taken_ = true; }
  void abort_cleared() override { abort_taken_ = false; }

  MemoryFileSystem& memory_files() { return files_; }
  SimLine& line() { return line_; }
  void set_peer(SimPeer* peer);
  void set_wall_time(const WallTime& time) { wall_time_ = time; }
  // The key is pressed at the given program time.
  void press_at(Millis at, Key key) { keys_.emplace(at, KeyPress{key, {}}); }
  // The named signal, taken as the key, comes at the given program time.
  void signal_at(Millis at, Key key, std::string signal) { keys_.emplace(at, KeyPress{key, std::move(signal)}); }
  // The key is pressed once, at the first look for keys at which the
  // condition holds: for steps that never wait and so never move the clock.
  void press_when(std::function<bool()> condition, Key key) {
    press_condition_ = std::move(condition);
    conditional_key_ = key;
  }
  // Runs the action at the first wait at or after the given program time.
  void at_time(Millis at, std::function<void()> action) { actions_.emplace(at, std::move(action)); }
  // Opening the port raises this error, with the notice for the error trap.
  void fail_serial_open(int error, std::string notice = {}) {
    serial_open_error_ = error;
    serial_open_notice_ = std::move(notice);
  }
  // Opening the port fails as when a living process holds it.
  void refuse_serial_open_in_use(std::string notice) {
    fail_serial_open(error_number::device_unavailable, std::move(notice));
    serial_open_in_use_ = true;
  }
  // The port opens, with this warning (as when no lock file can be written).
  void warn_on_serial_open(std::string warning) { serial_open_warning_ = std::move(warning); }
  // The device the port is and the line that tells it, as the real
  // machine gives them; by default the port has no device name.
  void name_serial_device(std::string device, std::string line) {
    serial_device_ = std::move(device);
    serial_device_line_ = std::move(line);
  }
  // From the given time on, every port operation raises this error (a
  // device pulled out).
  void fail_serial_from(Millis at, int error) { serial_fault_ = {at, error}; }
  void set_receive_capacity(std::size_t bytes) { receive_capacity_ = bytes; }

  int beeps() const { return beeps_; }
  bool abort_was_taken() const { return abort_taken_; }
  int waits() const { return waits_; }
  // What the screen showed, one line per finished row.
  const std::vector<std::string>& transcript() const { return transcript_; }
  std::string transcript_text() const;
  const std::optional<SerialSettings>& last_serial_settings() const { return last_serial_settings_; }
  int serial_opens() const { return serial_opens_; }

 private:
  friend class SimLine;
  friend class SimSerialPort;
  struct Delivery {
    Millis at;
    std::string bytes;
  };
  class TranscriptListener;
  void deliver_due();
  void run_due_actions();
  void check_serial_fault();
  std::optional<Millis> next_happening() const;

  Console console_;
  MemoryFileSystem files_;
  SimLine line_{*this};
  SimPeer* peer_ = nullptr;
  Millis now_ = 0;
  WallTime wall_time_{1994, 12, 23, 21, 5, 0};
  std::multimap<Millis, KeyPress> keys_;
  std::function<bool()> press_condition_;
  Key conditional_key_ = Key::f1;
  std::multimap<Millis, std::function<void()>> actions_;
  std::deque<Delivery> deliveries_;
  std::string receive_queue_;
  std::size_t receive_capacity_ = 64 * 1024;
  bool overflowed_ = false;
  std::optional<int> serial_open_error_;
  std::string serial_open_notice_;
  bool serial_open_in_use_ = false;
  std::string serial_open_warning_;
  std::string serial_device_;
  std::string serial_device_line_;
  std::optional<std::pair<Millis, int>> serial_fault_;
  std::optional<SerialSettings> last_serial_settings_;
  int serial_opens_ = 0;
  int beeps_ = 0;
  int waits_ = 0;
  bool abort_taken_ = false;
  std::vector<std::string> transcript_;
  std::unique_ptr<TranscriptListener> listener_;
};

}  // namespace skyrelay::testing
