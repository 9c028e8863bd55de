#include "platform/channels.h"

#include "platform/runtime_error.h"

namespace skyrelay {

namespace {

// How much of a file being read is taken in at once.
constexpr std::size_t block_size = 64 * 1024;
constexpr char ctrl_z = 0x1A;

}  // namespace

// One per character, back to 1 after a carriage return. The line feed of a
// CR LF line end starts the new line at column 1 too, also when the pair is
// split over two writes.
void Channels::ColumnTracker::advance(std::string_view bytes) {
  for (char byte : bytes) {
    if (byte == '\r') {
      column = 1;
    } else if (byte != '\n' || !after_carriage_return) {
      ++column;
    }
    after_carriage_return = byte == '\r';
  }
}

struct Channels::Channel : PrintTarget {
  std::unique_ptr<InputFile> input;
  std::unique_ptr<OutputFile> output;
  FileIdentity identity;
  bool replacement = false;
  std::string buffer;
  std::size_t position = 0;
  bool physical_end = false;
  bool stopped_at_ctrl_z = false;
  ColumnTracker columns;

  int column() const override { return columns.column; }
  void put(std::string_view text) override { write(text); }
  void line_end() override { write("\r\n"); }
  bool has_margin() const override { return false; }

  // Collected until the writing operation ends, which flushes.
  void write(std::string_view bytes) {
    buffer.append(bytes);
    columns.advance(bytes);
  }

  // The buffer is handed over before the write, so that bytes a failed
  // write could not take are not offered again by a later flush (the
  // ending sequence flushes before its pause).
  void flush() {
    if (output == nullptr || buffer.empty()) return;
    std::string pending;
    pending.swap(buffer);
    output->write(pending);
  }

  // The next readable byte, or -1 at the end of the file or a Ctrl-Z.
  int peek() {
    if (stopped_at_ctrl_z) return -1;
    while (position == buffer.size()) {
      if (physical_end) return -1;
      buffer.resize(block_size);
      const std::size_t got = input->read(buffer.data(), buffer.size());
      buffer.resize(got);
      position = 0;
      if (got == 0) physical_end = true;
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

  std::string read_line(LineEnds ends) {
    if (peek_skipping_nuls() < 0) throw RuntimeError(error_number::input_past_end);
    std::string line;
    int previous = -1;
    while (true) {
      const int c = next();
      if (c < 0) return line;
      // The line feed of a CR LF pair is taken with its carriage return.
      if (c == '\n' && ends == LineEnds::carriage_return_or_line_feed) return line;
      if (c == '\r' && previous != '\n') {
        if (peek_skipping_nuls() == '\n') ++position;
        return line;
      }
      line += static_cast<char>(c);
      previous = c;
    }
  }
};

Channels::Channels(FileSystem& files) : files_(files) {}

Channels::~Channels() {
  try {
    close_all();
  } catch (const RuntimeError&) {
    // Nothing can be reported any more when the program is ending.
  }
}

Channels::Channel& Channels::output_channel(int channel) {
  Channel& file = file_channel(channel);
  if (file.output == nullptr) throw RuntimeError(error_number::bad_file_number);
  return file;
}

Channels::Channel& Channels::file_channel(int channel) {
  if (channel < write_channel || channel > log_channel || channels_[channel] == nullptr)
    throw RuntimeError(error_number::bad_file_number);
  return *channels_[channel];
}

void Channels::open(int channel, const std::string& name, FileMode mode) {
  if (channel < write_channel || channel > log_channel) throw RuntimeError(error_number::bad_file_number);
  if (channels_[channel] != nullptr) throw RuntimeError(error_number::file_already_open);
  // A file open on another channel cannot be opened again, by any name:
  // writing it while it is read (an output file named like the scratch
  // file) would destroy it.
  auto opened = std::make_unique<Channel>();
  opened->identity = files_.identify(name);
  for (const auto& other : channels_) {
    if (other != nullptr && other->identity == opened->identity)
      throw RuntimeError(error_number::file_already_open, name + ": already open");
  }
  switch (mode) {
    case FileMode::input:
      opened->input = files_.open_input(name);
      break;
    case FileMode::output:
      opened->output = files_.open_output(name);
      break;
    case FileMode::append:
      opened->output = files_.open_append(name);
      break;
    case FileMode::replace:
      opened->output = files_.open_replacement(name);
      opened->replacement = true;
      break;
  }
  // What was created exists now; a replacement stands for the file it replaces.
  if (!opened->identity.exists && !opened->replacement) opened->identity = files_.identify(name);
  channels_[channel] = std::move(opened);
}

bool Channels::is_open(int channel) const {
  if (channel == serial_channel) return serial_ != nullptr;
  return channel >= write_channel && channel <= log_channel && channels_[channel] != nullptr;
}

std::string Channels::read_line(int channel, LineEnds ends) {
  Channel& file = file_channel(channel);
  if (file.input == nullptr) throw RuntimeError(error_number::bad_file_number);
  return file.read_line(ends);
}

bool Channels::at_end(int channel) {
  Channel& file = file_channel(channel);
  if (file.input == nullptr) return true;
  return file.peek_skipping_nuls() < 0;
}

void Channels::print(int channel, const PrintList& list, Ending ending) {
  Channel& file = output_channel(channel);
  print_to(file, list, ending);
  file.flush();
}

void Channels::write_line(int channel, std::string_view text) {
  Channel& file = output_channel(channel);
  file.write(text);
  file.write("\r\n");
  file.flush();
}

void Channels::write_bytes(int channel, std::string_view bytes) {
  Channel& file = output_channel(channel);
  file.write(bytes);
  file.flush();
}

void Channels::flush() {
  for (auto& channel : channels_) {
    if (channel != nullptr) channel->flush();
  }
}

void Channels::close(int channel) {
  if (channel == serial_channel) {
    if (serial_ != nullptr) {
      auto port = std::move(serial_);
      serial_columns_ = {};
      port->close();
    }
    return;
  }
  if (!is_open(channel)) return;
  Channel& file = *channels_[channel];
  if (!file.replacement) {
    file.flush();
    if (file.output != nullptr) file.output->close();
  }
  channels_[channel].reset();
}

void Channels::commit(int channel) {
  if (channel >= write_channel && channel <= log_channel && channels_[channel] != nullptr)
    channels_[channel]->replacement = false;
  close(channel);
}

void Channels::close_all() {
  for (int channel = write_channel; channel <= log_channel; ++channel) close(channel);
  close(serial_channel);
}

void Channels::remove(const std::string& name) { files_.remove(name); }

void Channels::attach_serial(std::unique_ptr<SerialPort> port) {
  if (serial_ != nullptr) throw RuntimeError(error_number::file_already_open);
  serial_ = std::move(port);
  serial_columns_ = {};
}

struct Channels::SerialTarget : PrintTarget {
  SerialTarget(SerialPort& port_in, ColumnTracker& columns_in) : port(port_in), columns(columns_in) {}
  int column() const override { return columns.column; }
  void put(std::string_view text) override {
    port.write(text);
    columns.advance(text);
  }
  void line_end() override { put("\r"); }
  bool has_margin() const override { return false; }
  SerialPort& port;
  ColumnTracker& columns;
};

void Channels::print_serial(const PrintList& list, Ending ending) {
  if (serial_ == nullptr) throw RuntimeError(error_number::bad_file_number);
  SerialTarget target(*serial_, serial_columns_);
  print_to(target, list, ending);
}

}  // namespace skyrelay
