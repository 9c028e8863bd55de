#pragma once

#include <array>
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
  // The screen is in black and white: asked for, or forced by equal colours.
  bool mono = false;
};

// Returns the valid colours of the settings. A colour or call-retry number
// outside 16 bits raises the overflow error.
ScreenColors validate_colors(const Settings& settings);
// The screen type the panel shows: "MONO" when the colours made it so.
std::string shown_screen_type(const Settings& settings, const ScreenColors& colors);
// One label and the value shown after it.
struct PanelPair {
  std::string label;
  std::string value;
};
using PanelRow = std::array<PanelPair, 3>;
// Ends a value cut on the screen: code page 437's "»".
inline constexpr unsigned char panel_cut_mark = 0xAF;

// The six rows of the settings panel, three pairs each, values whole.
std::vector<PanelRow> settings_panel_pairs(const Settings& settings, const ScreenColors& colors);
// A row as the screen shows it: as in the log when it fits on its row;
// otherwise every value too long for its place (the labels at columns 1,
// 29 and 57) is cut and ends in the cut mark, so that the panel never
// reaches into the rows below it.
PrintList screen_panel_row(PanelRow row);
// Draws the working screen, copies the panel into the log and opens the
// status window. Reads the settings and the setup.
StageOutcome set_up_screen(RunContext& run);

}  // namespace skyrelay
