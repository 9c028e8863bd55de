#pragma once

#include <string>

#include "model/run_context.h"
#include "model/stage_outcome.h"

namespace skyrelay {

// What the dial stage hands on: its outcome and, after CONNECT, what the
// read that brought it held after the line end that closes the CONNECT
// line (the service's first output when it came in the same read; empty
// when no line end followed).
struct DialOutcome {
  StageOutcome outcome;
  std::string service_text;
};

// Dials the service and waits for the result word. Writes the call (the
// reply, the dial and poll counts) and the outcome when the call fails;
// builds the dial line and takes its retry limit from the settings.
DialOutcome dial_service(RunContext& run);
// The in-place switch to the secondary number: proceed re-enters the run
// at the port stage, end_run when no switch is allowed. Resets the call and
// the outcome through their move_to_secondary; the edit and the dialogue
// start afresh by themselves.
StageOutcome switch_to_secondary(RunContext& run);

}  // namespace skyrelay
