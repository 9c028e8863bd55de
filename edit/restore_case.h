#pragma once

#include "model/report.h"
#include "model/run_context.h"

namespace skyrelay {

// Edits TEMP.DAT into the report's output file (copy in JET mode, case
// restoration otherwise). Closes whatever the filter left open first; on
// return TEMP.DAT (channel 3) has been read to its end and both it and the
// output file (channel 2) are still open for finish_report.
void restore_case(RunContext& run, const Report& report);

}  // namespace skyrelay
