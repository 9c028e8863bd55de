#pragma once

// Everything the program needs from the machine, behind one interface so
// that every scenario can also run on a simulated machine with a virtual
// clock. The POSIX implementation serves the real binaries.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace skyrelay {

// Program time in milliseconds since the platform was created. On the real
// machine it may run faster than the wall clock (a time scale for demos
// and end-to-end tests); on the simulated one it is virtual.
using Millis = std::int64_t;

struct WallTime {
  int year = 1994;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

enum class Key { f1, f4 };

// A press of F1 or F4, or a signal taken as one.
struct KeyPress {
  Key key = Key::f1;
  // The signal's name ("SIGTERM"); empty for the key itself.
  std::string signal;
  bool operator==(const KeyPress&) const = default;
};

// What a port specification selects.
struct SerialSettings {
  int port = 1;  // 1 or 2
  long baud = 2400;
};

// An open serial port. Operations raise RuntimeError on failure.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Queues bytes for sending, in order.
  virtual void write(std::string_view bytes) = 0;
  // The number of received bytes in the queue, after taking in what has
  // arrived when the queue runs low. Raises error 69 when bytes were lost.
  virtual std::size_t waiting() = 0;
  // Removes and returns the next n queued bytes; n is at most waiting().
  virtual std::string read(std::size_t n) = 0;
  // The queued bytes in order, as waiting() counts them, without removing
  // any; valid until the next operation on the port.
  virtual std::string_view peek() = 0;
  // Waits until queued output has gone out, then drops DTR and RTS.
  virtual void close() = 0;
  // What the operator should be told about how the port was opened (no
  // lock file could be written for it), or nothing.
  virtual std::string open_warning() const { return {}; }
  // The device the port is, as it was named ("/dev/ttyS0"), or nothing
  // when the machine has no name for it.
  virtual std::string device() const { return {}; }
  // One line that tells the operator which device the port is and what
  // chose it ("COM1: is /dev/ttyS0; SKYRELAY_COM1 is not set"), or nothing.
  virtual std::string device_line() const { return {}; }
};

// A file opened for reading, read in blocks.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Fills up to size bytes; 0 at the end of the file.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

// A file opened for writing.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual void close() = 0;
  // How many bytes the file has taken since it was opened, those of a
  // write that failed part of the way through included: where a failed
  // write stopped.
  virtual std::uint64_t bytes_taken() const = 0;
};

// What a name leads to, so that two spellings of one file are seen as one:
// an existing file by its device and inode; a file still to be created by
// the device and inode of its directory and its name there.
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string name;

  bool operator==(const FileIdentity&) const = default;
};

// Files named as the program names them (upper case, usually without a
// directory). Failures raise RuntimeError with the matching number.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Raises error 53 when the file does not exist or is no regular file (a
  // device or a pipe would never end, or block the open); never blocks.
  virtual std::unique_ptr<InputFile> open_input(const std::string& name) = 0;
  // Creates the file, or empties it.
  virtual std::unique_ptr<OutputFile> open_output(const std::string& name) = 0;
  // As open_output, for a file nobody reads while it is written (the
  // program's scratch file): its old bytes may be written over in place,
  // which spares the file system freeing them and taking new ones, and
  // what is left of them past the new end is cut off when it is closed.
  virtual std::unique_ptr<OutputFile> open_scratch(const std::string& name) { return open_output(name); }
  // Creates the file when missing; writing continues at its end.
  virtual std::unique_ptr<OutputFile> open_append(const std::string& name) = 0;
  // A new file beside the named one (beside the file it points to, for a
  // symbolic link) that takes the old file's place, with its permission
  // bits, when it is closed: only then is the old file gone, so readers
  // never see a half-written file. Destroyed without being closed, or
  // failing to close, it is removed and the old file stays as it was.
  // A file that does not exist yet is made under the last part of
  // new_file_name, the same name but for its letters' case.
  virtual std::unique_ptr<OutputFile> open_replacement(const std::string& name, const std::string& new_file_name) = 0;
  std::unique_ptr<OutputFile> open_replacement(const std::string& name) { return open_replacement(name, name); }
  // Raises the errors of looking the name up (a missing directory, an
  // ambiguous case-blind match).
  virtual FileIdentity identify(const std::string& name) = 0;
  // Raises error 53 when the file does not exist.
  virtual void remove(const std::string& name) = 0;
  // The name as a full path, for telling the operator which file failed.
  virtual std::string full_path(const std::string& name) { return name; }
  // Why a file of the name could not be created or replaced (a directory
  // of its path is missing, or its directory may not be written), or an
  // empty text when nothing stands in the way that can be told beforehand.
  virtual std::string cannot_write(const std::string& name) = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  virtual Console& console() = 0;
  virtual FileSystem& files() = 0;
  virtual Millis now() = 0;
  // Milliseconds of the real clock since the platform was made, which no
  // time scale changes: how long written bytes have been held. The
  // program's clock where the two are one.
  virtual Millis real_now() { return now(); }
  virtual WallTime wall_time() = 0;
  // Shows the console as it stands and blocks until the deadline, or until
  // a key, a signal or a serial byte may have arrived. Never spins.
  virtual void wait_until(Millis deadline) = 0;
  // Adds to `presses` the F1 and F4 presses (and signals taken as them)
  // since the last call, each with the signal it came from, if any. Called
  // at every step: the caller's list keeps its room.
  virtual void take_key_presses(std::vector<KeyPress>& presses) = 0;
  // The same, as a list of their own.
  std::vector<KeyPress> take_key_presses() {
    std::vector<KeyPress> presses;
    take_key_presses(presses);
    return presses;
  }
  // Opens the port for exclusive use; raises RuntimeError on failure.
  virtual std::unique_ptr<SerialPort> open_serial(const SerialSettings& settings) = 0;
  // Sounds the console bell once.
  virtual void beep() = 0;
  // F1 has been taken: from now on a further interrupt ends the program at
  // once, with exit status 5.
  virtual void abort_taken() = 0;
  // F1 is armed afresh: a further interrupt is latched as F1 again.
  virtual void abort_cleared() = 0;
};

}  // namespace skyrelay
