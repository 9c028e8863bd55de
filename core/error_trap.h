#pragma once

#include <span>
#include <string_view>

#include "model/run_context.h"
#include "model/stage_outcome.h"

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
// the run and hands end_run.
StageOutcome error_trap(RunContext& run, int number, std::string_view notice = {});

}  // namespace skyrelay
