#pragma once

#include <string>

#include "model/run_context.h"
#include "model/stage_outcome.h"

namespace skyrelay {

// Dials the service and waits for the result word.
StageOutcome dial_service(RunContext& run);
// What the read that brought the CONNECT result held after the line end
// that closes the CONNECT line: the service's first output when it came
// in the same read. Empty when no line end followed, or when the last dial
// reply was no connection.
std::string service_text_after_connect(const RunState& state);
// The in-place switch to the secondary number: proceed re-enters the run
// at the port stage, end_run when no switch is allowed.
StageOutcome switch_to_secondary(RunContext& run);

}  // namespace skyrelay
