#pragma once

#include <string>
#include <string_view>

#include "model/config_lines.h"
#include "model/run_context.h"
#include "model/stage_outcome.h"

namespace skyrelay {

enum class ConfigFailure { file_not_found, too_few_lines, area_leaves_directory, state_leaves_directory, other };

// The longest line of SR.CFG that is read whole: a path as long as Linux
// takes one. The rest of a longer line is skipped unread into memory, so
// that no SR.CFG, however large, costs more than a few kilobytes.
inline constexpr std::size_t config_line_limit = 4096;

// Reads SR.CFG into the settings: upper-cased lines, defaults, the cuts and
// the file-name tags. Ends the program through config_abort on failure.
// Writes the settings and the setup's cuts and tags.
void read_configuration(RunContext& run);
// Notes the start time and opens the log, once the files the run writes
// have been checked against each other; the spine has armed the error trap
// before. Writes the setup's start time.
// Ends the program with exit status 5 when a report file is one of the
// program's own files or the other report.
StageOutcome interpret_configuration(RunContext& run);
// The screen message of a configuration failure.
std::string config_failure_message(ConfigFailure failure);
// The configuration failure exit: message on the screen, TEMP.DAT
// deleted, exit status 5.
[[noreturn]] void config_abort(RunContext& run, ConfigFailure failure);
// The same exit with the message given; it is logged too once the log is open.
[[noreturn]] void refuse_configuration(RunContext& run, std::string_view message);
// The same with a second line that says what was found.
[[noreturn]] void refuse_configuration(RunContext& run, std::string_view message, std::string_view detail);

}  // namespace skyrelay
