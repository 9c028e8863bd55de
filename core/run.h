#pragma once

#include "model/run_context.h"
#include "platform/platform.h"

namespace skyrelay {

// The program: one start, and a second one after a restart, through the
// fixed stage order to the result banner. Returns the exit status.
int run(Platform& platform, const RunOptions& options);

}  // namespace skyrelay
