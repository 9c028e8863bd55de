#pragma once

#include "model/run_context.h"
#include "model/stage_outcome.h"

namespace skyrelay {

// The ending sequence; goes on to show_result and never returns. Reads the
// outcome, the setup's sound flag and the call's off-hook choice.
[[noreturn]] void end_run(RunContext& run);
// The result banner and the exit status.
[[noreturn]] void show_result(RunContext& run);

}  // namespace skyrelay
