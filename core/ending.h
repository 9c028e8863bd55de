#pragma once

#include "model/run_context.h"
#include "model/stage_outcome.h"

namespace skyrelay {

// The ending sequence; goes on to show_result and never returns. Reads the
// outcome, the call and the settings' sound and off-hook choices.
[[noreturn]] void end_run(RunContext& run);
// The result banner and the exit status.
[[noreturn]] void show_result(RunContext& run);
// Deletes TEMP.DAT, at the start and in the ending. One already gone is
// what the deletion wants: an F1 during the ending's pause runs the ending
// again after the first pass deleted it.
void remove_scratch_file(RunContext& run);

}  // namespace skyrelay
