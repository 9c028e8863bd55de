#pragma once

#include <string>
#include <vector>

#include "model/run_context.h"
#include "model/stage_outcome.h"
#include "platform/print.h"

namespace skyrelay {

// The start-up screen, ending with "Checking files and initializing - please wait".
void show_startup_screen(RunContext& run);
// Sets fg_value, bg_value, retry_limit and colors_modified, and may make
// screen_type "MONO". A number outside 16 bits raises the overflow error.
void validate_colors(RunContext& run);
// The six rows of the settings panel as print lists, for the screen and
// the log alike.
std::vector<PrintList> settings_panel(const Settings& settings, const RunState& state);
// Draws the working screen, copies the panel into the log and opens the
// status window.
StageOutcome set_up_screen(RunContext& run);

}  // namespace skyrelay
