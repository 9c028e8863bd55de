#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/run_context.h"
#include "model/stage_outcome.h"
#include "platform/print.h"

namespace skyrelay {

// The start-up screen, ending with "Checking files and initializing - please wait".
void show_startup_screen(RunContext& run);
// The colours of the working screen, as the screen set-up made them valid.
struct ScreenColors {
  std::int16_t foreground = 0;
  std::int16_t background = 0;
  // An invalid or unreadable pair was replaced.
  bool modified = false;
};

// Returns the valid colours of the settings; sets retry_limit, and may make
// screen_type "MONO". A number outside 16 bits raises the overflow error.
ScreenColors validate_colors(Settings& settings, RunState& state);
// The six rows of the settings panel as print lists, for the screen and
// the log alike.
std::vector<PrintList> settings_panel(const Settings& settings, const RunState& state, const ScreenColors& colors);
// Draws the working screen, copies the panel into the log and opens the
// status window.
StageOutcome set_up_screen(RunContext& run);

}  // namespace skyrelay
