#pragma once

// The program's numbered channels: 1 the serial port, 2 the file being
// written, 3 the file being read, 4 the run log. File channels follow the
// sequential-file rules: lines end in CR LF when written and are read by
// the line-reading rules, a Ctrl-Z ends a file for reading, NULs are
// dropped, and each channel keeps the column that print formatting needs.
// The run log is written one complete line per write, before the writing
// operation returns, so a killed program leaves every line it finished.
// The other files written (the scratch file, the captures, the reports'
// new copies) are collected in blocks of 64 KiB and handed to the file
// system when a block is full, when the channel is closed or committed
// (before the sync and rename of a report), at flush() (the error trap),
// and at the waits once their bytes have been held a second
// (flush_at_wait). A write that fails is still reported in the section of
// the step that wrote the bytes it could not take (keep_sections_from).

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/print.h"

namespace skyrelay {

// replace: written as a new file that takes the old one's place only when
// the channel is committed; closed otherwise, the old file stays as it was.
// scratch: as output, for the program's own scratch file, whose old bytes
// are written over rather than freed first; what is left of them past the
// new end is cut off when the channel is closed, before anything reads it.
enum class FileMode { input, output, append, replace, scratch };

// What ends a line being read: a carriage return (and the line feed after
// it), or also a line feed on its own, as a Linux editor writes lines.
enum class LineEnds { carriage_return, carriage_return_or_line_feed };

inline constexpr int serial_channel = 1;
inline constexpr int write_channel = 2;
inline constexpr int read_channel = 3;
inline constexpr int log_channel = 4;

// How long, in real milliseconds, the waits of a run hold a block that is
// not full before it is written.
inline constexpr Millis longest_held_at_waits = 1000;

class Channels {
 public:
  explicit Channels(FileSystem& files);
  ~Channels();
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;

  // Raises 55 when the channel is already open or the name is a file open
  // on another channel (under whatever spelling), 52 for a channel that is
  // not a file channel, and the file system's errors. A failure of a file
  // names, in its detail, what was being done and the file's full path. A
  // replaced file that does not exist yet is made under new_file_name when
  // one is given (the name in the letters' case it was written with).
  void open(int channel, const std::string& name, FileMode mode, const std::string& new_file_name = {});
  bool is_open(int channel) const {
    if (channel == serial_channel) return serial_ != nullptr;
    return channel >= write_channel && channel <= log_channel && channels_[channel] != nullptr;
  }
  // The next line by the line-reading rules; raises 62 at the end.
  std::string read_line(int channel, LineEnds ends = LineEnds::carriage_return);
  // The same, but a line longer than `longest` bytes comes in pieces: each
  // read gives its next `longest` bytes, the last piece the rest up to the
  // line end, so that no more than `longest` bytes of it are ever held.
  std::string read_line(int channel, std::size_t longest, LineEnds ends = LineEnds::carriage_return);
  // The same into `line`, whose room serves line after line of a long file.
  void read_line(int channel, std::string& line, std::size_t longest, LineEnds ends = LineEnds::carriage_return);
  // The next line into `line` as that read_line() gives it, or false,
  // with `line` empty, when no character is left (at_end()): the end test
  // and the read of a loop over the lines in one.
  bool read_next_line(int channel, std::string& line, std::size_t longest, LineEnds ends = LineEnds::carriage_return);
  // True when the last read ended inside a line that its next read goes on.
  bool inside_line(int channel);
  // True when no further character can be read (physical end or Ctrl-Z).
  bool at_end(int channel);
  void print(int channel, const PrintList& list, Ending ending);
  // Writes the text and a line end.
  void write_line(int channel, std::string_view text);
  // Writes bytes exactly as given.
  void write_bytes(int channel, std::string_view bytes);
  // Sends everything buffered for written channels to the file system;
  // every channel is offered its bytes, and the first failure is raised.
  void flush();
  // What the run calls before every wait, with the real clock's
  // milliseconds: a file whose bytes the first wait after them found held
  // is sent them once longest_held_at_waits has passed since, at a later
  // wait; the same rules of failure as flush(). A capture from a fast
  // peer waits many times for each block; it is written by the block all
  // the same, and what a slow one sends reaches the file within a second
  // or so of waiting.
  void flush_at_wait(Millis real_now);
  // Where the program keeps the number of the section that runs (null for
  // nowhere): a buffered write that fails sets it back to the section in
  // which the bytes it could not take were written, before it raises.
  void keep_sections_from(int* section);
  // Closing a channel that is not open does nothing; channel 1 closes the port.
  // A replacement file is dropped: the file it was to replace stays as it was.
  void close(int channel);
  // Closes the channel; a replacement file now takes the old file's place.
  void commit(int channel);
  // Closes every channel, the port included.
  void close_all();
  void remove(const std::string& name);

  void attach_serial(std::unique_ptr<SerialPort> port);
  // The open port, or nullptr.
  SerialPort* serial() { return serial_.get(); }

 private:
  // The print column of a byte stream.
  struct ColumnTracker {
    int column = 1;
    bool after_carriage_return = false;
    void advance(std::string_view bytes);
  };
  struct Channel;
  // Inline: every line read or written looks its channel up.
  Channel& file_channel(int channel) {
    if (!is_open(channel)) raise_bad_file_number();
    return *channels_[channel];
  }
  [[noreturn, gnu::cold, gnu::noinline]] static void raise_bad_file_number();
  Channel& output_channel(int channel);
  void open_checked(int channel, const std::string& name, FileMode mode, const std::string& new_file_name);
  void flush_file(Channel& file);
  void flush_when_due(Channel& file);
  // Flushes each file for which due(file) holds, as flush() does.
  template <typename Due>
  void flush_where(Due&& due);
  FileSystem& files_;
  int* section_ = nullptr;
  std::array<std::unique_ptr<Channel>, 5> channels_;
  std::unique_ptr<SerialPort> serial_;
};

}  // namespace skyrelay
