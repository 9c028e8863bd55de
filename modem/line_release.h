#pragma once

#include "model/run_context.h"
#include "model/stage_outcome.h"

namespace skyrelay {

// Waits for the service to end the call, then takes the phone off hook
// when the settings ask for it. Reads the call's off-hook choice and
// writes its reply.
StageOutcome release_line(RunContext& run);

}  // namespace skyrelay
