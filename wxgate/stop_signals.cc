/*
 * Turns the stop signals into a flag that is polled. The handlers must be installed before any
 * thread starts, since new threads inherit the blocked mask.
 */
#include "wxgate/stop_signals.h"

namespace wxgate {
namespace {

volatile sig_atomic_t stop_flag = 0;

void request_stop(int) { stop_flag = 1; }

}  // namespace

sigset_t install_stop_signals() {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  // Taken out in case the process was started with them blocked.
  sigdelset(&previous, SIGINT);
  sigdelset(&previous, SIGTERM);
  return previous;
}

bool stop_requested() { return stop_flag != 0; }

}  // namespace wxgate
