#pragma once

#include "model/run_context.h"

namespace skyrelay {

// Arms F1 (abort) for the rest of the program start, and F4 (switch to the
// secondary number) while the primary number is selected and a call is to
// be placed.
void arm_call_keys(RunContext& run);

}  // namespace skyrelay
