#pragma once

#include "core/run_context.h"

namespace skyrelay {

// Edits TEMP.DAT into the report's output file (copy in JET mode, case
// restoration otherwise). Both files are still open on return.
void restore_case(RunContext& run);

}  // namespace skyrelay
