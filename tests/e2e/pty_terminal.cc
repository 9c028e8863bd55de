#include "tests/e2e/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace skyrelay::e2e {

namespace {

// Polls the condition every few milliseconds until it holds or the time is up.
template <typename Condition>
bool within(int timeout_ms, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

PtyTerminal::PtyTerminal(int rows, int columns) : rows_(rows), columns_(columns) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
  device_ = ptsname(master_);
  slave_ = open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) throw std::runtime_error("cannot open the pty's slave side");
  termios raw{};
  tcgetattr(slave_, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave_, TCSANOW, &raw);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(slave_, TIOCSWINSZ, &size);
  reader_ = std::thread([this] { take_in(); });
}

PtyTerminal::~PtyTerminal() {
  stopping_ = true;
  reader_.join();
  close_program_side();
  close(master_);
}

void PtyTerminal::close_program_side() {
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
}

void PtyTerminal::take_in() {
  char buffer[4096];
  while (!stopping_) {
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, 20) <= 0) continue;
    const ssize_t got = read(master_, buffer, sizeof buffer);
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
  return within(timeout_ms, [this] { return ended_.load(); });
}

bool PtyTerminal::wait_for_row_text(const std::string& text, int timeout_ms) {
  return within(timeout_ms, [&] {
    const testing::TerminalModel shown = screen();
    for (int row = 1; row <= shown.rows(); ++row) {
      if (shown.row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
  });
}

std::string PtyTerminal::output() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_;
}

testing::TerminalModel PtyTerminal::screen() const {
  testing::TerminalModel model(rows_, columns_);
  model.feed(output());
  return model;
}

}  // namespace skyrelay::e2e
