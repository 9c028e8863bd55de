// Placeholder until the line release lands.
#include "modem/line_release.h"

namespace skyrelay {

StageOutcome release_line(RunContext&) { return StageOutcome::proceed; }

}  // namespace skyrelay
