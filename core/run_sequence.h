#pragma once

#include <optional>
#include <string>

#include "model/run_context.h"
#include "model/stage_outcome.h"

namespace skyrelay {

// The steps of one program start, in their fixed order; the in-place
// switch to the secondary number leads back to the port.
enum class Step {
  start_up,
  configuration,
  screen,
  port,
  dialling,
  dialogue,
  release,
  local_edit,
  state_edit,
  in_place_switch,
  ending,
};

// What one step hands to a later one, carried by the sequence.
struct StepHandover {
  // What the dial stage read after CONNECT, for the dialogue.
  std::string service_text;
};

// Runs one step. The outcome an event handler hands counts as the step's;
// a run-time error goes to the error trap, whose outcome counts instead.
StageOutcome run_step(RunContext& run, Step step, StepHandover& handover);

// Runs the steps from `first` on, each followed by the one its outcome
// leads to, until the sequence reaches `stop` (not run). Returns proceed
// when `stop` was reached and restart_program when a stage asked for a
// restart; the ending leaves by ProgramExit.
StageOutcome run_steps(RunContext& run, Step first, std::optional<Step> stop);

}  // namespace skyrelay
