#include "platform/posix/terminal_input.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "platform/posix/interrupt_signals.h"
#include "platform/posix/terminal_restore.h"

namespace skyrelay {
namespace {

// A terminal the program may read without being stopped.
bool is_readable_terminal(int fd) { return fd >= 0 && isatty(fd) && in_foreground(fd); }

// The modes for keys one by one without echo; ISIG stays so that Ctrl-C
// is SIGINT.
termios single_key_modes(termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  // A stray Ctrl-S would stop the terminal's output, and the program with
  // it the next time it draws, while it holds the line.
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON);
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  return settings;
}

}  // namespace

TerminalInput::TerminalInput(int fd) : fd_(fd) {
  if (!is_readable_terminal(fd_)) return;
  termios found{};
  if (tcgetattr(fd_, &found) != 0) return;
  reading_ = true;
  saved_ = found;
  const termios raw = single_key_modes(found);
  arm_input_restore(fd_, found, raw);
  tcsetattr(fd_, TCSANOW, &raw);
}

void TerminalInput::take_in(std::vector<Key>& keys) {
  std::array<char, 256> buffer;
  while (reading_ && !terminal_hung_up()) {
    ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    if (got > 0) {
      decoder_.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), keys);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) reading_ = false;
    return;
  }
}

void TerminalInput::restore_modes() {
  if (saved_) tcsetattr(fd_, TCSANOW, &*saved_);
}

}  // namespace skyrelay
