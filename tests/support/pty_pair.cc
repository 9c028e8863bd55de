/*
 * Opens a pseudo-terminal pair and applies the requested raw mode and window size before the test
 * uses it. The object owns both descriptors, and its destructor closes those still open.
 */
#include "tests/support/pty_pair.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace skyrelay::pty_testing {

namespace {

int open_flags(bool nonblocking) { return O_RDWR | O_NOCTTY | O_CLOEXEC | (nonblocking ? O_NONBLOCK : 0); }

}  // namespace

PtyPair::PtyPair(const Options& options) {
  master = posix_openpt(open_flags(options.master_nonblocking));
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
    close_master();
    throw std::runtime_error("no pseudo-terminal");
  }
  // ptsname returns a static buffer that a later call may overwrite, so the name is copied.
  slave_path = ptsname(master);
  if (options.open_slave) {
    slave = open(slave_path.c_str(), open_flags(options.slave_nonblocking));
    if (slave < 0) {
      // A constructor that throws gets no destructor call, so the master has to be closed here.
      close_master();
      throw std::runtime_error("cannot open the pseudo-terminal's slave side");
    }
  }
  // Both are settings of the one terminal, whichever side they are set on.
  const int either_side = slave >= 0 ? slave : master;
  if (options.raw) {
    termios raw{};
    tcgetattr(either_side, &raw);
    cfmakeraw(&raw);
    tcsetattr(either_side, TCSANOW, &raw);
  }
  if (options.rows > 0 && options.columns > 0) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    ioctl(either_side, TIOCSWINSZ, &size);
  }
}

PtyPair::~PtyPair() {
  close_slave();
  close_master();
}

void PtyPair::close_master() {
  if (master >= 0) close(master);
  // With -1 stored, a second call, such as the destructor's, closes nothing.
  master = -1;
}

void PtyPair::close_slave() {
  if (slave >= 0) close(slave);
  slave = -1;
}

}  // namespace skyrelay::pty_testing
