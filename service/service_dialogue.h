#pragma once

#include <string>

#include "model/run_context.h"
#include "model/stage_outcome.h"

namespace skyrelay {

// Recognises the service by its prompt, requests both reports, captures
// them into the raw capture files and signs off. service_text is what the
// dial stage read after CONNECT: the service's first output. How far the
// dialogue has come is its own; it writes how each capture ended, the
// outcome's ending cause when the service stops, and reads the setup's
// capture tags.
StageOutcome service_dialogue(RunContext& run, std::string service_text);
// What follows when the signature has not come within 180 seconds: a
// restart on the secondary number after 2 seconds when one is configured
// and not yet in use, else end_run.
StageOutcome signature_timeout_handler(RunContext& run);

}  // namespace skyrelay
