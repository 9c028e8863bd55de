#pragma once

// A pseudo-terminal of a chosen size for a program under test. A thread
// takes in everything the program writes; the screen it draws is read off
// a terminal model.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/pty_pair.h"
#include "tests/support/terminal_model.h"

namespace skyrelay::e2e {

class PtyTerminal {
 public:
  enum class Modes {
    // Raw from the start, so that the bytes the program writes arrive as
    // written.
    raw,
    // As the kernel sets them, for the program to change and give back.
    the_kernels,
  };

  PtyTerminal(int rows, int columns, Modes modes = Modes::raw);
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // The program's side, to hand to the program as its terminal.
  const std::string& device() const { return pty_.slave_path; }
  // Once the program has its own copy: from now on the output ends when
  // the program has closed the terminal.
  void close_program_side();
  // Waits until the program has closed its side and everything it wrote
  // was taken in; false when that did not happen within the time.
  bool wait_for_end(int timeout_ms);
  // Waits until some row of the screen shows the text.
  bool wait_for_row_text(const std::string& text, int timeout_ms);
  // Waits until the output holds the text.
  bool wait_for_output(const std::string& text, int timeout_ms);
  // The local modes (ICANON, ECHO...) in force on the terminal.
  unsigned local_modes() const;
  // Closes the far side, as a dropped line or SSH session does: the
  // terminal hangs up. The output taken in so far stays.
  void hang_up();

  std::string output() const;
  // The screen as the output so far draws it on a terminal of this size.
  testing::TerminalModel screen() const;

 private:
  void take_in();
  void stop_taking_in();

  int rows_;
  int columns_;
  pty_testing::PtyPair pty_;
  mutable std::mutex mutex_;
  std::string output_;
  std::atomic<bool> ended_{false};
  std::atomic<bool> stopping_{false};
  std::thread reader_;
};

}  // namespace skyrelay::e2e
