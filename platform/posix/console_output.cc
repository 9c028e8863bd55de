#include "platform/posix/console_output.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix/cp437.h"
#include "platform/posix/interrupt_signals.h"
#include "platform/posix/terminal_restore.h"

namespace skyrelay {

ConsoleOutput::ConsoleOutput(Console& console, int output_fd, const ScaledClock& clock, TerminalUse use)
    : console_(console),
      output_fd_(output_fd),
      clock_(clock),
      drawing_(use.full_screen && output_fd >= 0 && isatty(output_fd)),
      renderer_(use.color) {
  if (!drawing_) console_.set_row_listener(this);
}

ConsoleOutput::~ConsoleOutput() {
  if (!drawing_) console_.set_row_listener(nullptr);
  write_transcript();
}

void ConsoleOutput::arm_restore() {
  if (!drawing_) return;
  arm_output_restore(output_fd_);
  set_output_restore_text(renderer_.finish_text());
}

// Held until the console is next shown: a long edit's progress marks
// fill thousands of rows, which then go out in a few writes, each of
// whole rows, rather than one each. Between waits that is at most every
// step interval, as for a picture.
void ConsoleOutput::row_finished(std::string_view text) {
  append_cp437_as_utf8(transcript_, text);
  transcript_ += '\n';
}

void ConsoleOutput::write_transcript() {
  if (transcript_.empty()) return;
  write_out(transcript_);
  transcript_.clear();
  last_present_ = clock_.real_nanoseconds();
}

void ConsoleOutput::present() {
  write_transcript();
  // A terminal given back is left alone until the program has it again.
  if (!drawing_ || finished_ || output_broken_ || terminal_released()) return;
  TerminalSize size = terminal_size();
  // Terminals reflow their contents when resized, and whatever ran while
  // the program was stopped drew on it; repaint all of it.
  bool repaint = std::exchange(resized_, false);
  if (take_repaint_due()) repaint = true;
  if (repaint) {
    renderer_.invalidate();
    presented_generation_.reset();
  }
  if (presented_generation_ == console_.generation() && size == presented_size_) return;
  std::string out;
  renderer_.draw(picture_of(console_), size, out);
  write_out(out);
  presented_generation_ = console_.generation();
  presented_size_ = size;
  last_present_ = clock_.real_nanoseconds();
  set_output_restore_text(renderer_.finish_text());
}

bool ConsoleOutput::behind_console() const {
  return !transcript_.empty() || (drawing_ && (presented_generation_ != console_.generation() || repaint_due()));
}

bool ConsoleOutput::repaint_wanted() const { return resized_ || repaint_due(); }

void ConsoleOutput::beep() {
  if (!drawing_) return;
  write_out("\a");
}

void ConsoleOutput::finish(bool released) {
  finished_ = true;
  if (drawing_) {
    std::string out;
    renderer_.finish(out);
    if (!released) write_out(out);
  } else {
    console_.finish_rows(true);
    console_.set_row_listener(nullptr);
    write_transcript();
  }
}

TerminalSize ConsoleOutput::terminal_size() const {
  winsize size{};
  if (ioctl(output_fd_, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_row, size.ws_col};
}

void ConsoleOutput::write_out(const std::string& text) {
  std::string_view left = text;
  // Nothing more goes to a terminal that hung up, not even the rest of a
  // picture under way; a transcript goes on.
  while (!left.empty() && !output_broken_ && !(drawing_ && terminal_hung_up())) {
    ssize_t written = ::write(output_fd_, left.data(), left.size());
    if (written > 0) {
      left.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{output_fd_, POLLOUT, 0};
      poll(&writable, 1, 1000);
    } else {
      output_broken_ = true;  // nobody is looking any more
    }
  }
}

}  // namespace skyrelay
