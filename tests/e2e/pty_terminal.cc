/*
 * Runs a reader thread that moves what the program writes from the pty master into output_, while
 * the test thread waits on that text or on the screen drawn from it. mutex_ guards output_, and
 * two atomic flags carry the end of the output and the request to stop. The reader must be joined
 * before the master is closed.
 */
#include "tests/e2e/pty_terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace skyrelay::e2e {

namespace {

// Polls the condition every few milliseconds until it holds or the time is up.
template <typename Condition>
bool within(int timeout_ms, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition is tried before the clock, so even a timeout of 0 gives it one try.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

PtyTerminal::PtyTerminal(int rows, int columns, Modes modes)
    : rows_(rows),
      columns_(columns),
      pty_({.open_slave = true, .raw = modes == Modes::raw, .rows = rows, .columns = columns}) {
  // Started in the body, when the members the thread uses are all initialized.
  reader_ = std::thread([this] { take_in(); });
}

PtyTerminal::~PtyTerminal() { stop_taking_in(); }

void PtyTerminal::stop_taking_in() {
  // Lets the destructor follow hang_up, which has already joined the thread.
  if (!reader_.joinable()) return;
  stopping_ = true;
  reader_.join();
}

void PtyTerminal::hang_up() {
  // Joining first keeps the reader from polling a descriptor that is closed or already reused.
  stop_taking_in();
  pty_.close_master();
}

void PtyTerminal::close_program_side() { pty_.close_slave(); }

void PtyTerminal::take_in() {
  char buffer[4096];
  while (!stopping_) {
    pollfd ready{pty_.master, POLLIN, 0};
    // The 20 ms limit lets the loop notice stopping_ while the program is silent.
    if (poll(&ready, 1, 20) <= 0) continue;
    const ssize_t got = read(pty_.master, buffer, sizeof buffer);
    if (got <= 0) {
      // EIO: every copy of the program's side is closed and all was read.
      ended_ = true;
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    output_.append(buffer, static_cast<std::size_t>(got));
  }
}

bool PtyTerminal::wait_for_end(int timeout_ms) {
  // ended_ is set after the last append, so once this is true output() is complete.
  return within(timeout_ms, [this] { return ended_.load(); });
}

bool PtyTerminal::wait_for_row_text(const std::string& text, int timeout_ms) {
  return within(timeout_ms, [&] {
    // Each try replays the whole output into a new model; text that wraps across two rows is not
    // found.
    const testing::TerminalModel shown = screen();
    for (int row = 1; row <= shown.rows(); ++row) {
      if (shown.row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
  });
}

bool PtyTerminal::wait_for_output(const std::string& text, int timeout_ms) {
  // Searches the raw bytes, escape sequences included, so text drawn in pieces may be missed here.
  return within(timeout_ms, [&] { return output().find(text) != std::string::npos; });
}

unsigned PtyTerminal::local_modes() const {
  termios settings{};
  tcgetattr(pty_.master, &settings);
  return settings.c_lflag;
}

std::string PtyTerminal::output() const {
  // Returns a copy made under the lock, as the reader may be appending.
  std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

testing::TerminalModel PtyTerminal::screen() const {
  testing::TerminalModel model(rows_, columns_);
  model.feed(output());
  return model;
}

}  // namespace skyrelay::e2e
