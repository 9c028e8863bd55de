#pragma once

#include "model/run_context.h"
#include "model/stage_outcome.h"

namespace skyrelay {

// Appends the trailer to the output file and closes the report's files:
// proceed after the local report, end_run after the state summary.
StageOutcome finish_report(RunContext& run);
// The ending sequence; goes on to show_result and never returns.
[[noreturn]] void end_run(RunContext& run);
// The result banner and the exit status.
[[noreturn]] void show_result(RunContext& run);

}  // namespace skyrelay
