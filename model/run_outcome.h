#pragma once

#include <string>
#include <vector>

namespace skyrelay {

// How the run is going to end: every stage, key handler and the error trap
// reports into it; the ending reads it for the banner and the exit status.
struct RunOutcome {
  bool weather_obtained = false;
  // A later run may well succeed (no dial tone, an incoming ring, a port in
  // use, a silent modem): the banner says a restart may be attempted.
  bool restart_possible = false;
  bool user_abort = false;
  bool error_trapped = false;
  // The call on the number now selected failed.
  bool call_failed = false;
  // The one or two lines that say why the run is ending without the
  // weather (a trapped error, a bounded wait that ran out, a signal),
  // shown again under the result banner.
  std::vector<std::string> ending_cause;

  // The in-place switch: what ended the call on the first number no longer
  // ends the run.
  void move_to_secondary() {
    ending_cause.clear();
    call_failed = false;
  }
};

}  // namespace skyrelay
