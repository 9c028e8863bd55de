/*
 * Opens a pseudo-terminal pair in the constructor and puts both ends in raw mode, so bytes pass
 * through unaltered. Only the master becomes non-blocking. Both descriptors stay open until the
 * destructor closes them.
 */
#include "tools/modem-sim/pty_line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace modem_sim {
namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void make_raw(int fd, const char* what) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) fail(what);
  cfmakeraw(&settings);
  if (tcsetattr(fd, TCSANOW, &settings) != 0) fail(what);
}

}  // namespace

PtyLine::PtyLine() {
  master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_fd_ < 0) fail("posix_openpt");
  // The destructor does not run for a constructor that throws, so the handler closes what was
  // opened; slave_fd_ is still -1 if the slave was never reached.
  try {
    if (grantpt(master_fd_) != 0) fail("grantpt");
    if (unlockpt(master_fd_) != 0) fail("unlockpt");
    const char* name = ptsname(master_fd_);
    if (name == nullptr) fail("ptsname");
    // Copied at once, because ptsname may reuse its static buffer.
    slave_path_ = name;
    make_raw(master_fd_, "raw mode of the pty master");
    slave_fd_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_fd_ < 0) fail("open of the pty slave");
    make_raw(slave_fd_, "raw mode of the pty slave");
    int flags = fcntl(master_fd_, F_GETFL);
    if (flags < 0 || fcntl(master_fd_, F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl");
  } catch (...) {
    if (slave_fd_ >= 0) close(slave_fd_);
    close(master_fd_);
    throw;
  }
}

PtyLine::~PtyLine() {
  close(slave_fd_);
  close(master_fd_);
}

}  // namespace modem_sim
