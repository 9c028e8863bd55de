#include "platform/posix/terminal_restore.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include "platform/posix/interrupt_signals.h"

namespace skyrelay {
namespace {

struct EmergencyRestore {
  int output_fd = -1;
  char text[128] = {};
  volatile sig_atomic_t length = 0;
  int input_fd = -1;
  termios input{};
  volatile sig_atomic_t has_input = 0;
  // The program's own input modes, put back when it takes the terminal
  // again after a stop.
  termios raw_input{};
  // Set while the terminal is given back, as at exit: the program has been
  // stopped, or continued in the background.
  volatile sig_atomic_t released = 0;
  // The terminal was given back in between: the next present() repaints.
  volatile sig_atomic_t repaint_due = 0;
};

EmergencyRestore emergency;

}  // namespace

bool in_foreground(int fd) {
  pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

void arm_output_restore(int output_fd) { emergency.output_fd = output_fd; }

void set_output_restore_text(const std::string& text) {
  emergency.length = 0;
  std::size_t length = std::min(text.size(), sizeof emergency.text);
  std::memcpy(emergency.text, text.data(), length);
  emergency.length = static_cast<sig_atomic_t>(length);
}

void arm_input_restore(int input_fd, const termios& found, const termios& raw) {
  emergency.input_fd = input_fd;
  emergency.input = found;
  emergency.raw_input = raw;
  emergency.has_input = 1;
}

void disarm_terminal_restore() {
  emergency.length = 0;
  emergency.output_fd = -1;
  emergency.has_input = 0;
}

void restore_terminal_from_signal() {
  if (emergency.released) return;
  emergency.released = 1;
  if (emergency.has_input) tcsetattr(emergency.input_fd, TCSANOW, &emergency.input);
  if (emergency.output_fd >= 0 && emergency.length > 0) {
    ssize_t ignored = ::write(emergency.output_fd, emergency.text, static_cast<std::size_t>(emergency.length));
    (void)ignored;
  }
}

void retake_terminal() {
  // A terminal that hung up is not taken again.
  if (terminal_hung_up()) return;
  if (!emergency.released || emergency.output_fd < 0 || !in_foreground(emergency.output_fd)) return;
  if (emergency.has_input) tcsetattr(emergency.input_fd, TCSANOW, &emergency.raw_input);
  emergency.released = 0;
  emergency.repaint_due = 1;
}

bool terminal_released() { return emergency.released != 0; }

void note_repaint_due() { emergency.repaint_due = 1; }

bool repaint_due() { return emergency.repaint_due != 0; }

bool take_repaint_due() {
  if (!emergency.repaint_due) return false;
  emergency.repaint_due = 0;
  return true;
}

void clear_terminal_release() {
  emergency.released = 0;
  emergency.repaint_due = 0;
}

}  // namespace skyrelay
