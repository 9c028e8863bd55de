#pragma once

// The output operations every stage uses: the status window first, then,
// when logging is on, the run log SR.LOG.

#include <string_view>

#include "model/run_context.h"
#include "platform/print.h"

namespace skyrelay {

// The items and a line end to the status window, then the same line to the log.
void status_line(RunContext& run, const PrintList& items);
// The status window only, with a line end.
void screen_line(RunContext& run, const PrintList& items);
// The status window only, the cursor staying after the text.
void screen_text(RunContext& run, const PrintList& items);
// SR.LOG only, when logging is on.
void log_line(RunContext& run, const PrintList& items);
// The line after the run header that marks a start as a check.
inline constexpr std::string_view check_log_line = "*** Check of SR.CFG and the modem: no call is placed ***";
// The last line of a program start's block in SR.LOG, when it is open: the
// time the program ended and its exit status.
void log_program_end(RunContext& run, int exit_status);
// The last line of the block of a start that restarts the program.
void log_restart(RunContext& run);
// When logging is on, opens SR.LOG for appending and writes the run header.
void open_log(RunContext& run);
// Writes a blank line to the file on the channel as the program's files
// have them: one blank, not an empty line (the log, TEMP.DAT, the reports).
void write_blank_line(RunContext& run, int channel);
// The start time text from the clock: a blank, the 12-hour hour without a
// leading zero, the minutes and " AM" or " PM".
std::string start_time_text(RunContext& run);
// The start time text for a clock time of the form hh:mm:ss.
std::string start_time_from_clock(std::string_view clock_time);
// The clock texts of the platform's wall time.
std::string clock_date(RunContext& run);
std::string clock_time(RunContext& run);

}  // namespace skyrelay
