#pragma once

#include "model/report.h"
#include "model/run_context.h"
#include "model/stage_outcome.h"

namespace skyrelay {

// Appends the trailer to the output file and closes the report's files:
// proceed after a report, end_run after the last.
StageOutcome finish_report(RunContext& run, const Report& report);

}  // namespace skyrelay
