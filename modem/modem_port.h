#pragma once

#include "model/run_context.h"
#include "model/stage_outcome.h"

namespace skyrelay {

// Opens the port and initialises the modem. Writes the call (the port
// specification, the reply, the init count) and the outcome when the modem
// fails.
StageOutcome initialise_modem(RunContext& run);
// Sends "ATH0" and its carriage returns.
void put_on_hook(RunContext& run);

}  // namespace skyrelay
