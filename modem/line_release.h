#pragma once

#include "core/run_context.h"
#include "core/stage_outcome.h"

namespace skyrelay {

// Waits for the service to end the call, then takes the phone off hook
// when the settings ask for it.
StageOutcome release_line(RunContext& run);

}  // namespace skyrelay
