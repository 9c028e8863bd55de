#include "core/run_sequence.h"

#include <new>
#include <string>
#include <utility>

#include "config/config_check.h"
#include "config/configuration.h"
#include "config/report_collisions.h"
#include "console/status_output.h"
#include "console/screen_layout.h"
#include "core/check_ending.h"
#include "core/ending.h"
#include "core/error_trap.h"
#include "edit/edit_driver.h"
#include "model/file_names.h"
#include "modem/call_keys.h"
#include "modem/dialling.h"
#include "modem/line_release.h"
#include "modem/modem_port.h"
#include "platform/runtime_error.h"
#include "service/service_dialogue.h"

namespace skyrelay {

namespace {

// The records are fresh: the context of each start makes them.
StageOutcome start_up(RunContext& run) {
  run.console.text_mode();
  run.console.clear();
  show_startup_screen(run);
  // A check leaves the scratch file as the last run left it.
  if (run.options.check_only) return StageOutcome::proceed;
  // Emptying a scratch file that is SR.CFG or SR.LOG under another name
  // would destroy it before it is read.
  if (const auto collision = find_fixed_file_collision(run.platform.files()))
    refuse_configuration(run, report_collision_message(*collision));
  // The captures and reports are known only once SR.CFG is read: a scratch
  // file that is one of them under a second name loses only that name, and
  // the new one is a file of its own.
  remove_scratch_file(run);
  run.channels.open(write_channel, scratch_file_name, FileMode::output);
  run.channels.close(write_channel);
  return StageOutcome::proceed;
}

// A check judges every line of SR.CFG, as read, before the screen set-up
// makes the colours valid.
void judge_lines_for_check(RunContext& run) {
  for (ConfigFinding& finding : judge_configuration(run.settings, run.setup, run.platform.files())) {
    run.check.config_findings.push_back(std::move(finding.text));
    if (finding.weight != FindingWeight::warning) ++run.check.config_failures;
    if (finding.weight == FindingWeight::no_run_gets_past) run.check.config_stops_the_run = true;
  }
}

StageOutcome configure(RunContext& run) {
  read_configuration(run);
  // From here on a run-time error is reported by the trap and the run goes
  // through its ending; before, SR.CFG's own messages end the program.
  run.trap.armed = true;
  const StageOutcome outcome = interpret_configuration(run);
  if (run.options.check_only) judge_lines_for_check(run);
  arm_call_keys(run);
  return outcome;
}

StageOutcome check_port(RunContext& run) {
  for (const std::string& finding : run.check.config_findings) status_line(run, finding);
  if (run.check.config_stops_the_run) {
    status_line(run, "The port is not tried: no run gets past SR.CFG as it is");
    run.check.modem_ready = false;
    return StageOutcome::end_run;
  }
  const StageOutcome outcome = initialise_modem(run);
  run.check.modem_ready = outcome == StageOutcome::proceed;
  return StageOutcome::end_run;
}

DialOutcome dial(RunContext& run, StepHandover& handover) {
  handover.service_text.clear();
  DialOutcome dialled = dial_service(run);
  handover.service_text = std::move(dialled.service_text);
  return dialled;
}

StageOutcome perform(Step step, RunContext& run, StepHandover& handover) {
  switch (step) {
    case Step::start_up:
      return start_up(run);
    case Step::configuration:
      return configure(run);
    case Step::screen:
      return set_up_screen(run);
    case Step::port:
      return run.options.check_only ? check_port(run) : initialise_modem(run);
    case Step::dialling:
      return dial(run, handover).outcome;
    case Step::dialogue:
      return service_dialogue(run, std::exchange(handover.service_text, {}));
    case Step::release:
      return release_line(run);
    case Step::local_edit:
      return edit_local_report(run);
    case Step::state_edit:
      return edit_state_report(run);
    case Step::in_place_switch:
      return switch_to_secondary(run);
    case Step::ending:
      if (run.options.check_only) end_check(run);
      end_run(run);
  }
  return StageOutcome::end_run;
}

Step step_after(Step step, const RunOptions& options) {
  switch (step) {
    case Step::start_up:
      return Step::configuration;
    case Step::configuration:
      return Step::screen;
    case Step::screen:
      return options.edit_only ? Step::local_edit : Step::port;
    case Step::port:
      return Step::dialling;
    case Step::dialling:
      return Step::dialogue;
    case Step::dialogue:
      return Step::release;
    case Step::release:
      return Step::local_edit;
    case Step::local_edit:
      return Step::state_edit;
    case Step::state_edit:
    case Step::ending:
      return Step::ending;
    case Step::in_place_switch:
      return Step::port;
  }
  return Step::ending;
}

Step next_step(Step step, StageOutcome outcome, const RunOptions& options) {
  switch (outcome) {
    case StageOutcome::proceed:
      return step_after(step, options);
    case StageOutcome::end_run:
      return Step::ending;
    case StageOutcome::switch_to_secondary:
      // Without a call there is no secondary number to move to.
      return options.edit_only || options.check_only ? Step::ending : Step::in_place_switch;
    case StageOutcome::restart_program:
      // A restart leaves the sequence before the next step is asked for.
      break;
  }
  return Step::ending;
}

// An error that no trap takes: during start-up, or while the error trap
// itself reports. The program stops at once.
[[noreturn]] void stop_on_untrapped_error(RunContext& run, const RuntimeError& error) {
  std::string message(error_message(error.number()));
  if (message.empty()) message = "UNKNOWN ERROR";
  const std::string generic = "run-time error " + std::to_string(error.number());
  try {
    run.console.print(PrintList(""), Ending::line_end);
    run.console.print(PrintList("Run-time error").number(error.number()).text("(" + message + ") - program stopped."),
                      Ending::line_end);
    // The platform's detail names the file or device that failed.
    const std::string detail = failure_detail_line(run, error);
    if (!detail.empty()) {
      run.console.print(PrintList(detail), Ending::line_end);
    } else if (error.what() != generic) {
      run.console.print(PrintList(error.what()), Ending::line_end);
    }
  } catch (const RuntimeError&) {
    // The console itself failed; the exit status still tells the caller.
  }
  try {
    log_program_end(run, 5);
  } catch (const RuntimeError&) {
    // The log may be what failed.
  }
  throw ProgramExit{5};
}

// Memory running out is the run-time error the error table calls OUT OF
// MEMORY, wherever the allocation failed.
RuntimeError out_of_memory_error() { return RuntimeError(error_number::out_of_memory); }

StageOutcome trap_first_error(RunContext& run, const RuntimeError& error) {
  if (!run.trap.armed) stop_on_untrapped_error(run, error);
  // A port that a living process holds may well be free for a later run.
  if (error.port_in_use()) run.outcome.restart_possible = true;
  try {
    return error_trap(run, error.number(), failure_detail_line(run, error));
  } catch (const RuntimeError& second) {
    stop_on_untrapped_error(run, second);
  } catch (const std::bad_alloc&) {
    stop_on_untrapped_error(run, out_of_memory_error());
  }
}

// The bytes the files still hold in their buffers were written by steps
// before the error came: should they not fit either, that failure came
// first, and it is the one reported, in the section that wrote them.
StageOutcome trap_error(RunContext& run, const RuntimeError& error) {
  try {
    run.channels.flush();
  } catch (const RuntimeError& earlier) {
    return trap_first_error(run, earlier);
  }
  return trap_first_error(run, error);
}

}  // namespace

StageOutcome run_step(RunContext& run, Step step, StepHandover& handover) {
  try {
    return perform(step, run, handover);
  } catch (const StageInterrupt& interrupt) {
    return interrupt.outcome;
  } catch (const RuntimeError& error) {
    return trap_error(run, error);
  } catch (const std::bad_alloc&) {
    return trap_error(run, out_of_memory_error());
  }
}

StageOutcome run_steps(RunContext& run, Step first, std::optional<Step> stop) {
  Step step = first;
  StepHandover handover;
  while (step != stop) {
    const StageOutcome outcome = run_step(run, step, handover);
    if (outcome == StageOutcome::restart_program) return outcome;
    step = next_step(step, outcome, run.options);
  }
  return StageOutcome::proceed;
}

}  // namespace skyrelay
