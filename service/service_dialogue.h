#pragma once

#include "core/run_context.h"
#include "core/stage_outcome.h"

namespace skyrelay {

// Recognises the service by its prompt, requests both reports, captures
// them into the raw capture files and signs off.
StageOutcome service_dialogue(RunContext& run);

}  // namespace skyrelay
