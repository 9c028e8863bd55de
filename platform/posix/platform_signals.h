#pragma once

// The signals a PosixPlatform takes while it exists. SIGUSR1 (F4),
// SIGWINCH and, when drawing, SIGCONT are blocked and read from a signal
// descriptor between the program's steps. The interrupts (SIGINT, SIGTERM,
// SIGHUP) are caught as platform/posix/interrupt_signals.h says, a further one
// giving the terminal back before the program ends. Every other signal
// that would end the process gives the terminal back first, and removes
// the UUCP locks and unfinished file replacements; SIGPIPE is ignored.
// When drawing, a job-control stop gives the terminal back before the
// process stops and takes it again once continued in the foreground.

#include <csignal>
#include <vector>

#include "platform/platform.h"

namespace skyrelay {

class PlatformSignals {
 public:
  // Installs the handlers; raises std::system_error, having put everything
  // back, when the signal descriptor cannot be made.
  explicit PlatformSignals(bool drawing);
  // Puts back the handlers and the signal mask found; signals that came in
  // since the last look are dropped.
  ~PlatformSignals();
  PlatformSignals(const PlatformSignals&) = delete;
  PlatformSignals& operator=(const PlatformSignals&) = delete;

  // Readable when a taken signal is waiting.
  int fd() const { return fd_; }

  // Reads the signals that came: F4 for SIGUSR1, a resize for SIGWINCH; on
  // SIGCONT the terminal is taken again and repainted.
  void take_in(std::vector<Key>& keys, bool& resized);

 private:
  int fd_ = -1;
  sigset_t saved_mask_{};
};

}  // namespace skyrelay
