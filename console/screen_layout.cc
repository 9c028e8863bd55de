// Placeholder until the screen layout lands.
#include "console/screen_layout.h"

namespace skyrelay {

void show_startup_screen(RunContext&) {}
void validate_colors(RunContext&) {}
StageOutcome set_up_screen(RunContext&) { return StageOutcome::proceed; }

}  // namespace skyrelay
