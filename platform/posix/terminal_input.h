#pragma once

// Keys from the terminal: read one by one without echo, decoded into the
// program's keys. Only a terminal the process may read without being
// stopped (not the one of a background job) is read.

#include <termios.h>

#include <optional>
#include <vector>

#include "platform/posix/key_decoder.h"
#include "platform/platform.h"

namespace skyrelay {

class TerminalInput {
 public:
  // Sets the terminal's modes for single keys, when fd (-1 for none) is a
  // terminal that can be read; the modes found are kept for the
  // signal-safe restore.
  explicit TerminalInput(int fd);
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // Whether keys are read from the terminal.
  bool reading() const { return reading_; }
  int fd() const { return fd_; }
  // The terminal has gone: nothing more is read from it.
  void stop_reading() { reading_ = false; }
  // Reads and decodes whatever the terminal holds, without blocking.
  void take_in(std::vector<Key>& keys);
  // Puts back the modes the terminal had, if they were changed.
  void restore_modes();

 private:
  int fd_;
  bool reading_ = false;
  std::optional<termios> saved_;
  KeyDecoder decoder_;
};

}  // namespace skyrelay
