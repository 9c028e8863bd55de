#pragma once

#include <span>
#include <string_view>

#include "model/run_context.h"
#include "model/stage_outcome.h"
#include "platform/runtime_error.h"

namespace skyrelay {

struct ErrorEntry {
  int number;
  std::string_view message;
};

// The messages of the run-time errors, in table order.
std::span<const ErrorEntry> error_table();
// The message for an error number, or empty when it has none.
std::string_view error_message(int number);
// Reports the error with the section of the failing step on the screen
// and in the log, followed by the error's notice when it has one, marks
// the run and hands end_run. Both lines stay under the result banner.
// Writes the outcome (the ending cause, error trapped); reads the trap's
// section, the setup and the settings.
StageOutcome error_trap(RunContext& run, int number, std::string_view notice = {});
// The line that follows the report: what was being done, on what, the
// setting that named it, the system's reason and what to do; empty when
// nothing is known beyond the message.
std::string failure_detail_line(const RunContext& run, const RuntimeError& error);

}  // namespace skyrelay
