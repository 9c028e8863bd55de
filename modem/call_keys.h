#pragma once

#include "model/run_context.h"

namespace skyrelay {

// Arms F1 (abort) for the rest of the program start, and F4 (switch to the
// secondary number) while the primary number is selected and a call is to
// be placed. The handlers end the step they interrupt by a StageInterrupt:
// F1 with end_run, F4 with a restart on the secondary number after 2
// seconds (end_run when there is none). The handlers write the outcome
// (user abort, the ending cause); F4 reads the call.
void arm_call_keys(RunContext& run);

}  // namespace skyrelay
