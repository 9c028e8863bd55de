#pragma once

#include "core/run_context.h"
#include "core/stage_outcome.h"

namespace skyrelay {

// The start-up screen, ending with "Checking files and initializing - please wait".
void show_startup_screen(RunContext& run);
// Sets fg_value, bg_value, retry_limit and colors_modified.
void validate_colors(RunContext& run);
// Draws the working screen, copies the panel into the log and opens the
// status window.
StageOutcome set_up_screen(RunContext& run);

}  // namespace skyrelay
