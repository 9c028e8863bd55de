#pragma once

#include "core/run_context.h"
#include "core/stage_outcome.h"

namespace skyrelay {

// Filters the local capture into TEMP.DAT and has it edited into the local
// output file.
StageOutcome edit_local_report(RunContext& run);
// The same for the state summary.
StageOutcome edit_state_report(RunContext& run);

}  // namespace skyrelay
