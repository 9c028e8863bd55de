#include "platform/channels.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "platform/runtime_error.h"

namespace skyrelay {

namespace {

// How much of a file being read is taken in at once, and how much of a
// file being written (the scratch file, a capture, a report's new copy) is
// collected before it is handed to the file system.
constexpr std::size_t block_size = 64 * 1024;
constexpr char ctrl_z = 0x1A;

// What the operator can do about the commonest failures of a file.
std::string file_advice(int number) {
  switch (number) {
    case error_number::permission_denied:
      return "Give the user running the program the right to use it and to write in its directory.";
    case error_number::disk_full:
      return "Free space on that file system.";
    default:
      return {};
  }
}

std::string_view doing_for(FileMode mode) {
  switch (mode) {
    case FileMode::input:
      return "Opening for reading";
    case FileMode::output:
    case FileMode::scratch:
      return "Creating";
    case FileMode::append:
      return "Opening to append to";
    case FileMode::replace:
      return "Creating the new copy of";
  }
  return "Opening";
}

// Runs a file operation; a failure is told with what was being done and
// the file's full path, unless it says so already.
template <typename Operation>
decltype(auto) about_file(FileSystem& files, std::string_view doing, const std::string& name, Operation&& operation) {
  try {
    return operation();
  } catch (RuntimeError& failure) {
    ErrorDetail& detail = failure.detail();
    if (failure.notice().empty() && detail.object.empty()) {
      detail.doing = doing;
      detail.name = name;
      detail.object = files.full_path(name);
      if (detail.advice.empty()) detail.advice = file_advice(failure.number());
    }
    throw;
  }
}

}  // namespace

// One per character, back to 1 after a carriage return. The line feed of a
// CR LF line end starts the new line at column 1 too, also when the pair is
// split over two writes.
void Channels::ColumnTracker::advance(std::string_view bytes) {
  if (bytes.empty()) return;
  // Only what follows the last carriage return counts.
  const std::size_t last_return = bytes.rfind('\r');
  if (last_return != std::string_view::npos) {
    column = 1;
    after_carriage_return = true;
    bytes.remove_prefix(last_return + 1);
    if (bytes.empty()) return;
  }
  const bool line_feed_of_pair = after_carriage_return && bytes.front() == '\n';
  column += static_cast<int>(bytes.size() - (line_feed_of_pair ? 1 : 0));
  after_carriage_return = false;
}

struct Channels::Channel : PrintTarget {
  std::string name;
  std::unique_ptr<InputFile> input;
  std::unique_ptr<OutputFile> output;
  FileIdentity identity;
  bool replacement = false;
  // Written by the block rather than at the end of every operation.
  bool by_the_block = false;
  std::string buffer;
  // Where the program's section is kept, or null. The buffer's bytes come
  // in runs, each written in one section: those before the last, as their
  // end in the buffer and their section, and the last one's section; its
  // bytes are those from the end of the one before.
  int* section = nullptr;
  struct Run {
    std::size_t end;
    int section;
  };
  std::vector<Run> runs;
  int last_run_section = 0;
  // When a wait first found bytes held in the buffer, on the real clock.
  std::optional<Millis> held_since;
  // Of a file being read: the next byte of the buffer, and how many of its
  // bytes the last read filled.
  std::size_t position = 0;
  std::size_t filled = 0;
  bool physical_end = false;
  bool stopped_at_ctrl_z = false;
  ColumnTracker columns;

  int column() const override { return columns.column; }
  void put(std::string_view text) override { write(text); }
  void line_end() override { write("\r\n"); }
  bool has_margin() const override { return false; }

  // Collected until the writing operation ends, or for a file written by
  // the block until the block is full.
  void write(std::string_view bytes) {
    note_section();
    buffer.append(bytes);
    columns.advance(bytes);
  }

  // A text and its line end: the column is 1 after it, whatever the text.
  void write_line(std::string_view text) {
    note_section();
    buffer.append(text);
    buffer.push_back('\r');
    buffer.push_back('\n');
    columns = ColumnTracker{};
  }

  // Bytes about to be written belong to the section now running: a new
  // run begins when it is not the last run's.
  void note_section() {
    if (section != nullptr && *section != last_run_section) begin_run();
  }

  void begin_run() {
    if (buffer.size() > (runs.empty() ? 0 : runs.back().end)) runs.push_back({buffer.size(), last_run_section});
    last_run_section = *section;
  }

  bool due() const { return !by_the_block || buffer.size() >= block_size; }

  // The buffer is emptied also when a write fails, so that bytes a failed
  // write could not take are not offered again by a later flush (the
  // ending sequence flushes before its pause); it keeps its room from
  // block to block. It goes out in one write; should that fail, the
  // failure is reported in the section of the step whose bytes the file
  // did not take, as though each step had written its own.
  void flush() {
    if (output == nullptr || buffer.empty()) return;
    const std::uint64_t taken_before = output->bytes_taken();
    try {
      output->write(buffer);
    } catch (const RuntimeError&) {
      if (section != nullptr) *section = section_of_byte(output->bytes_taken() - taken_before);
      empty_buffer();
      throw;
    }
    empty_buffer();
  }

  // The section in which the byte at this place of the buffer was written.
  int section_of_byte(std::uint64_t place) const {
    for (const Run& run : runs) {
      if (place < run.end) return run.section;
    }
    return last_run_section;
  }

  void empty_buffer() {
    buffer.clear();
    runs.clear();
    held_since.reset();
  }

  // The next readable byte, or -1 at the end of the file or a Ctrl-Z.
  int peek() {
    if (stopped_at_ctrl_z) return -1;
    while (position == filled) {
      if (physical_end) return -1;
      fill();
    }
    const char c = buffer[position];
    if (c == ctrl_z) {
      stopped_at_ctrl_z = true;
      return -1;
    }
    return static_cast<unsigned char>(c);
  }

  // The next byte with NULs dropped, or -1.
  int next() {
    while (true) {
      const int c = peek();
      if (c < 0) return c;
      ++position;
      if (c != 0) return c;
    }
  }

  // Skips NULs so that the end test sees the next real byte.
  int peek_skipping_nuls() {
    while (true) {
      const int c = peek();
      if (c != 0) return c;
      ++position;
    }
  }

  // Sized once; only the bytes up to `filled` are the file's. A NUL stands
  // after them, where the search for a rule byte ends, and the word that
  // search reads there lies within the buffer.
  void fill() {
    if (buffer.size() < block_size + sizeof(std::uint64_t)) buffer.resize(block_size + sizeof(std::uint64_t));
    filled = input->read(buffer.data(), block_size);
    buffer[filled] = '\0';
    position = 0;
    if (filled == 0) physical_end = true;
  }

  // Set when a read stopped inside a line, with the line's last byte so far.
  bool inside_line = false;
  int previous_in_line = -1;

  // Into `line`, which keeps its room from line to line.
  void read_line(std::string& line, std::size_t longest, LineEnds ends) {
    if (read_whole_line(line, longest)) return;
    read_line_by_the_rules(line, longest, ends);
  }

  // Most lines stand whole in the buffer: bytes no rule looks at, then CR
  // LF. Such a line is taken in one piece, as the rules would take it: the
  // carriage return follows no line feed, so it ends the line, and the
  // line feed after it goes with it. Anything else is left to the rules.
  bool read_whole_line(std::string& line, std::size_t longest) {
    if (inside_line || stopped_at_ctrl_z || position >= filled) return false;
    const std::size_t end = next_rule_byte(position);
    const std::size_t plain = end - position;
    if (plain > longest || end + 1 >= filled || buffer[end] != '\r' || buffer[end + 1] != '\n') return false;
    const char* start = buffer.data() + position;
    // Cheaper than assign(), which must allow for a source inside the line.
    line.clear();
    line.append(start, plain);
    position += plain + 2;
    return true;
  }

  void read_line_by_the_rules(std::string& line, std::size_t longest, LineEnds ends) {
    if (peek_skipping_nuls() < 0) throw RuntimeError(error_number::input_past_end);
    line.clear();
    int previous = inside_line ? previous_in_line : -1;
    inside_line = false;
    while (true) {
      // The bytes that need no rule are taken in one piece.
      if (const std::size_t plain = plain_bytes_ahead(longest - std::min(longest, line.size())); plain > 0) {
        line.append(buffer, position, plain);
        position += plain;
        previous = static_cast<unsigned char>(line.back());
        if (breaks_off(line, longest, previous)) return;
        continue;
      }
      const int c = next();
      if (c < 0) return;
      // The line feed of a CR LF pair is taken with its carriage return.
      if (c == '\n' && ends == LineEnds::carriage_return_or_line_feed) return;
      if (ends_line(c, previous)) {
        if (peek_skipping_nuls() == '\n') ++position;
        return;
      }
      line += static_cast<char>(c);
      previous = c;
      if (breaks_off(line, longest, previous)) return;
    }
  }

  // A line that has reached its longest with more of it to come is handed
  // out as it stands; the next read goes on with the rest.
  bool breaks_off(const std::string& line, std::size_t longest, int previous) {
    if (line.size() < longest || !goes_on(previous)) return false;
    inside_line = true;
    previous_in_line = previous;
    return true;
  }

  static bool ends_line(int c, int previous) { return c == '\r' && previous != '\n'; }

  // How many of the buffered bytes from the position on, at most `most`,
  // are none that a rule of line reading looks at: no line end, NUL or
  // Ctrl-Z.
  std::size_t plain_bytes_ahead(std::size_t most) const {
    if (stopped_at_ctrl_z) return 0;
    return std::min(next_rule_byte(position), position + std::min(most, filled - position)) - position;
  }

  // Where the first byte that a rule looks at stands from `at` on: a line
  // end, a NUL, a Ctrl-Z, or the NUL after the buffered bytes. All four
  // are below ESC (0x1B), which most text holds none of: eight bytes are
  // passed over at a time while none is, and a control byte that no rule
  // looks at (a tab) is stepped over.
  std::size_t next_rule_byte(std::size_t at) const {
    while (true) {
      at = next_control_byte(at);
      const char c = buffer[at];
      if (c == '\r' || c == '\n' || c == '\0' || c == ctrl_z) return at;
      ++at;
    }
  }

  // The first byte below ESC from `at` on (`at` at most `filled`). In a
  // word taken with its first byte lowest, (w - 0x1B1B...) & ~w & 0x8080...
  // marks each byte below 0x1B; a byte above a marked one may be marked by
  // the borrow, but the lowest mark is always a true one.
  std::size_t next_control_byte(std::size_t at) const {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    while (true) {
      std::uint64_t word = 0;
      std::memcpy(&word, buffer.data() + at, sizeof word);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      const std::uint64_t below_escape = (word - ones * 0x1B) & ~word & highs;
      if (below_escape != 0) return at + static_cast<std::size_t>(std::countr_zero(below_escape)) / 8;
      at += sizeof word;
    }
  }

  // True when a byte follows that belongs to the line.
  bool goes_on(int previous) {
    const int c = peek_skipping_nuls();
    return c >= 0 && !ends_line(c, previous);
  }
};

// Every line written looks its channel up and may flush it: inline.
inline Channels::Channel& Channels::output_channel(int channel) {
  Channel& file = file_channel(channel);
  if (file.output == nullptr) raise_bad_file_number();
  return file;
}

inline void Channels::flush_when_due(Channel& file) {
  if (file.due()) flush_file(file);
}

Channels::Channels(FileSystem& files) : files_(files) {}

Channels::~Channels() {
  try {
    close_all();
  } catch (const RuntimeError&) {
    // Nothing can be reported any more when the program is ending.
  }
}

// Out of the way of the channel look-up, which every line read or written
// makes.
void Channels::raise_bad_file_number() { throw RuntimeError(error_number::bad_file_number); }

void Channels::open(int channel, const std::string& name, FileMode mode, const std::string& new_file_name) {
  if (channel < write_channel || channel > log_channel) throw RuntimeError(error_number::bad_file_number);
  if (channels_[channel] != nullptr) throw RuntimeError(error_number::file_already_open);
  about_file(files_, doing_for(mode), name, [&] { open_checked(channel, name, mode, new_file_name); });
}

void Channels::open_checked(int channel, const std::string& name, FileMode mode, const std::string& new_file_name) {
  // A file open on another channel cannot be opened again, by any name:
  // writing it while it is read (an output file named like the scratch
  // file) would destroy it.
  auto opened = std::make_unique<Channel>();
  opened->name = name;
  opened->identity = files_.identify(name);
  for (const auto& other : channels_) {
    if (other != nullptr && other->identity == opened->identity) {
      RuntimeError already_open(error_number::file_already_open, name + ": already open");
      already_open.detail().reason = "it is open already, under the name " + other->name;
      throw already_open;
    }
  }
  switch (mode) {
    case FileMode::input:
      opened->input = files_.open_input(name);
      break;
    case FileMode::output:
      opened->output = files_.open_output(name);
      opened->by_the_block = true;
      break;
    case FileMode::scratch:
      opened->output = files_.open_scratch(name);
      opened->by_the_block = true;
      break;
    case FileMode::append:
      opened->output = files_.open_append(name);
      break;
    case FileMode::replace:
      opened->output = files_.open_replacement(name, new_file_name.empty() ? name : new_file_name);
      opened->replacement = true;
      opened->by_the_block = true;
      break;
  }
  opened->section = section_;
  // What was created exists now; a replacement stands for the file it replaces.
  if (!opened->identity.exists && !opened->replacement) opened->identity = files_.identify(name);
  channels_[channel] = std::move(opened);
}

std::string Channels::read_line(int channel, LineEnds ends) { return read_line(channel, std::string::npos, ends); }

std::string Channels::read_line(int channel, std::size_t longest, LineEnds ends) {
  std::string line;
  read_line(channel, line, longest, ends);
  return line;
}

void Channels::read_line(int channel, std::string& line, std::size_t longest, LineEnds ends) {
  Channel& file = file_channel(channel);
  if (file.input == nullptr) throw RuntimeError(error_number::bad_file_number);
  about_file(files_, "Reading", file.name, [&] { file.read_line(line, longest, ends); });
}

bool Channels::read_next_line(int channel, std::string& line, std::size_t longest, LineEnds ends) {
  Channel& file = file_channel(channel);
  if (file.input == nullptr) throw RuntimeError(error_number::bad_file_number);
  return about_file(files_, "Reading", file.name, [&] {
    if (file.read_whole_line(line, longest)) return true;
    if (file.peek_skipping_nuls() < 0) {
      line.clear();
      return false;
    }
    file.read_line_by_the_rules(line, longest, ends);
    return true;
  });
}

bool Channels::inside_line(int channel) { return file_channel(channel).inside_line; }

bool Channels::at_end(int channel) {
  Channel& file = file_channel(channel);
  if (file.input == nullptr) return true;
  return about_file(files_, "Reading", file.name, [&] { return file.peek_skipping_nuls() < 0; });
}

void Channels::print(int channel, const PrintList& list, Ending ending) {
  Channel& file = output_channel(channel);
  print_to(file, list, ending);
  flush_when_due(file);
}

void Channels::write_line(int channel, std::string_view text) {
  Channel& file = output_channel(channel);
  file.write_line(text);
  flush_when_due(file);
}

void Channels::write_bytes(int channel, std::string_view bytes) {
  Channel& file = output_channel(channel);
  file.write(bytes);
  flush_when_due(file);
}

void Channels::flush_file(Channel& file) {
  about_file(files_, "Writing", file.name, [&] { file.flush(); });
}


// Every file is offered what it holds, also after one has failed; the
// first failure is raised.
void Channels::flush() {
  flush_where([](Channel&) { return true; });
}

void Channels::flush_at_wait(Millis real_now) {
  flush_where([real_now](Channel& file) {
    if (file.buffer.empty() || file.output == nullptr) return false;
    if (!file.held_since) file.held_since = real_now;
    return real_now - *file.held_since >= longest_held_at_waits;
  });
}

template <typename Due>
void Channels::flush_where(Due&& due) {
  std::exception_ptr first_failure;
  for (auto& channel : channels_) {
    if (channel == nullptr || !due(*channel)) continue;
    try {
      flush_file(*channel);
    } catch (const RuntimeError&) {
      if (!first_failure) first_failure = std::current_exception();
    }
  }
  if (first_failure) std::rethrow_exception(first_failure);
}

void Channels::keep_sections_from(int* section) {
  section_ = section;
  for (auto& channel : channels_) {
    if (channel != nullptr) channel->section = section;
  }
}

void Channels::close(int channel) {
  if (channel == serial_channel) {
    if (serial_ != nullptr) {
      auto port = std::move(serial_);
      port->close();
    }
    return;
  }
  if (!is_open(channel)) return;
  Channel& file = *channels_[channel];
  if (!file.replacement) {
    flush_file(file);
    if (file.output != nullptr) about_file(files_, "Closing", file.name, [&] { file.output->close(); });
  }
  channels_[channel].reset();
}

void Channels::commit(int channel) {
  if (is_open(channel)) {
    // Still a replacement while its last bytes go out: should they fail,
    // it is dropped and the old file stays.
    flush_file(*channels_[channel]);
    channels_[channel]->replacement = false;
  }
  close(channel);
}

void Channels::close_all() {
  for (int channel = write_channel; channel <= log_channel; ++channel) close(channel);
  close(serial_channel);
}

void Channels::remove(const std::string& name) {
  about_file(files_, "Deleting", name, [&] { files_.remove(name); });
}

void Channels::attach_serial(std::unique_ptr<SerialPort> port) {
  if (serial_ != nullptr) throw RuntimeError(error_number::file_already_open);
  serial_ = std::move(port);
}

}  // namespace skyrelay
