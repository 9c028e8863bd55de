#pragma once

#include "model/run_context.h"

namespace skyrelay {

// The end of a check (--check) in place of the ending of a run: the modem
// put on hook, the port and its lock released, the verdict, "Program
// ending", and exit status 0 when the port and the modem were found ready,
// 3 when another program holds the port, 5 otherwise. The working screen
// stays as it is; there is no result banner, for no weather was to be
// obtained.
[[noreturn]] void end_check(RunContext& run);

}  // namespace skyrelay
