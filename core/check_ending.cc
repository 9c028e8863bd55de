#include "core/check_ending.h"

#include "console/status_output.h"
#include "model/sections.h"
#include "model/stage_outcome.h"
#include "modem/modem_port.h"

namespace skyrelay {

namespace {

constexpr int ready_status = 0;
constexpr int in_use_status = 3;
constexpr int not_ready_status = 5;

bool check_passed(const CheckFindings& check) { return check.modem_ready && check.config_failures == 0; }

// A later try cannot mend SR.CFG: a value a run fails on is 5 even while
// another program has the port.
int check_status(const CheckFindings& check, const RunOutcome& outcome) {
  if (check_passed(check)) return ready_status;
  if (check.config_failures > 0) return not_ready_status;
  return outcome.restart_possible ? in_use_status : not_ready_status;
}

// The modem, named by its device once the port has opened.
std::string the_modem(const RunContext& run) {
  return run.call.device.empty() ? "the port or the modem" : "the modem on " + run.call.device;
}

std::string reason(const RunContext& run) {
  if (run.check.config_stops_the_run) return "SR.CFG holds a value no run can get past";
  if (run.check.config_failures > 0) {
    if (!run.check.modem_ready) return "SR.CFG holds a value a run fails on, and " + the_modem(run) + " is not ready";
    return "SR.CFG holds a value a run fails on after the call (the port opened)";
  }
  if (!run.check.modem_ready && run.outcome.restart_possible) {
    return "another program has the port; try again once it is free";
  }
  if (!run.check.modem_ready) return the_modem(run) + " is not ready";
  if (run.settings.init_string == "NONE") return "the port opened (no init string is sent)";
  return "the port opened and the modem answered OK";
}

std::string verdict(const RunContext& run) {
  const auto findings = static_cast<int>(run.check.config_findings.size());
  const int warnings = findings - run.check.config_failures;
  std::string text = check_passed(run.check) ? "Check passed" : "Check failed";
  if (warnings > 0) text += " with " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
  return text + ": " + reason(run);
}

}  // namespace

void end_check(RunContext& run) {
  run.at(section::ending_start);
  // As at the end of a run: after F1 or a trapped error the modem is left alone.
  if (!run.outcome.error_trapped && !run.outcome.user_abort && run.channels.serial() != nullptr) {
    run.at(section::ending_clean_up);
    status_line(run, "Putting the phone on hook");
    put_on_hook(run);
  }
  run.channels.close(serial_channel);
  run.at(section::ending_message);
  status_line(run, verdict(run));
  status_line(run, "Program ending");
  run.at(section::ending_pause);
  run.events.pause(1);
  const int status = check_status(run.check, run.outcome);
  log_program_end(run, status);
  run.channels.close_all();
  throw ProgramExit{status};
}

}  // namespace skyrelay
