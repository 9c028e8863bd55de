// SIGINT and SIGTERM end the gateway. They stay blocked in every thread
// except inside the listener's ppoll, so a stop never slips in between the
// check of the flag and the wait. SIGPIPE is ignored: a caller that goes
// away is met as a failed write.
#pragma once

#include <signal.h>

namespace wxgate {

// Installs the handlers and blocks the two signals; returns the mask for ppoll.
sigset_t install_stop_signals();
bool stop_requested();

}  // namespace wxgate
