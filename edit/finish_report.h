#pragma once

#include "model/run_context.h"
#include "model/stage_outcome.h"

namespace skyrelay {

// Appends the trailer to the output file and closes the report's files:
// proceed after the local report, end_run after the state summary.
StageOutcome finish_report(RunContext& run);

}  // namespace skyrelay
