#pragma once

// Where the console is shown: drawn on the terminal when the output is one,
// or written line by line as plain text (UTF-8) when it is not (cron, a
// pipe). A terminal that hung up, or an output nobody reads any more, gets
// nothing more; a terminal given back (platform/posix/terminal_restore.h) is
// left alone until the program has it again. When the terminal is brought
// up to date is decided by platform/posix/screen_schedule.h.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/posix/scaled_clock.h"
#include "platform/posix/terminal_renderer.h"

namespace skyrelay {

// How a terminal may be used.
struct TerminalUse {
  // Drawn as a screen; otherwise it gets the transcript as a file would.
  bool full_screen = true;
  // With colours; otherwise no colour code is sent.
  bool color = true;
};

class ConsoleOutput : private RowListener {
 public:
  ConsoleOutput(Console& console, int output_fd, const ScaledClock& clock, TerminalUse use = {});
  ~ConsoleOutput() override;
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

  bool drawing() const { return drawing_; }
  // When drawing: the text that leaves the terminal as found goes to the
  // signal-safe restore.
  void arm_restore();

  // Brings the terminal up to date with the console, if it changed;
  // nothing once finished. A transcript gets the rows that wait.
  void present();
  // Whether rows of the transcript wait to be written, or when drawing,
  // whether the console changed since the last picture or the terminal
  // wants one whole.
  bool behind_console() const;
  // When the last picture was drawn, on the clock's real nanoseconds.
  std::int64_t last_picture_time() const { return last_present_; }
  // The terminal changed its size: the next picture is drawn whole.
  void note_resized() { resized_ = true; }
  // Whether the terminal wants a picture now, resized or given back.
  bool repaint_wanted() const;
  // Sounds the terminal's bell; a transcript has none.
  void beep();
  // The text that leaves the terminal as found, or the rows not yet
  // written out; released: the terminal is given back and gets nothing.
  void finish(bool released);

 private:
  void row_finished(std::string_view text) override;
  TerminalSize terminal_size() const;
  void write_out(const std::string& text);
  void write_transcript();

  Console& console_;
  int output_fd_;
  const ScaledClock& clock_;
  bool drawing_;
  bool output_broken_ = false;
  TerminalRenderer renderer_;
  std::optional<std::uint64_t> presented_generation_;
  TerminalSize presented_size_;
  bool resized_ = false;
  bool finished_ = false;
  std::int64_t last_present_ = 0;
  // Rows finished and not yet written, when not drawing.
  std::string transcript_;
};

}  // namespace skyrelay
