#include "modem/call_keys.h"

#include <string>
#include <string_view>

#include "console/status_output.h"
#include "model/sections.h"
#include "model/stage_outcome.h"
#include "modem/hang_up.h"

namespace skyrelay {

namespace {

constexpr long switch_pause_seconds = 2;

// A signal taken as a key says so before the key's own lines; the
// signal's line and the key's stay under the result banner.
bool note_signal_taken(RunContext& run, Key key, std::string_view key_name) {
  const std::string& signal = run.events.signal_behind(key);
  if (signal.empty()) return false;
  const std::string line = signal + " received: taken as " + std::string(key_name);
  status_line(run, line);
  run.outcome.ending_cause = {line};
  return true;
}

// A supervisor (systemd stopping, timeout, the terminal gone) ends the
// run, not a person at the keyboard: tomorrow's run may well succeed.
bool stopped_by_supervisor(RunContext& run) {
  const std::string& signal = run.events.signal_behind(Key::f1);
  if (signal != "SIGTERM" && signal != "SIGHUP") return false;
  const std::string line = signal + " received: the run is stopped; a later run may succeed";
  status_line(run, line);
  run.outcome.ending_cause = {line};
  run.outcome.restart_possible = true;
  return true;
}

// Never returns: abandons the step with end_run. A stop by a supervisor's
// signal ends the run the same way, under the error-3 banner.
[[noreturn]] void abort_key_handler(RunContext& run) {
  run.at(section::abort_key);
  run.platform.abort_taken();
  run.outcome.user_abort = true;
  if (stopped_by_supervisor(run)) throw StageInterrupt{StageOutcome::end_run};
  const bool by_signal = note_signal_taken(run, Key::f1, "F1");
  status_line(run, "F1 key pressed - User Abort!");
  if (by_signal) run.outcome.ending_cause.emplace_back("F1 key pressed - User Abort!");
  throw StageInterrupt{StageOutcome::end_run};
}

// Never returns: a restart after 2 seconds, or end_run without a
// secondary number.
[[noreturn]] void switch_key_handler(RunContext& run) {
  run.at(section::switch_key);
  run.events.key_disable(Key::f4);
  const bool by_signal = note_signal_taken(run, Key::f4, "F4");
  status_line(run, "F4 key pressed");
  if (by_signal) run.outcome.ending_cause.emplace_back("F4 key pressed");
  if (!has_secondary_number(run.settings)) {
    status_line(run, "* No Secondary phone number! Switch not allowed *");
    throw StageInterrupt{StageOutcome::end_run};
  }
  status_line(run, "*** Switching to Secondary phone number ***");
  // The restart opens the port again; the secondary number's init string
  // must not land in this call as data.
  hang_up_call(run);
  run.events.pause(switch_pause_seconds);
  throw StageInterrupt{StageOutcome::restart_program};
}

}  // namespace

void arm_call_keys(RunContext& run) {
  run.events.key_arm(Key::f1, [&run] { abort_key_handler(run); });
  run.events.key_enable(Key::f1);
  run.events.key_arm(Key::f4, [&run] { switch_key_handler(run); });
  // A restart runs on the secondary number already; F4 has nothing to switch
  // to. A check places no call to switch.
  if (!run.call.use_secondary && !run.options.check_only) {
    run.events.key_enable(Key::f4);
  } else {
    run.events.key_disable(Key::f4);
  }
}

}  // namespace skyrelay
