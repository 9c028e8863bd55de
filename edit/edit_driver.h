#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/report.h"
#include "model/run_context.h"
#include "model/stage_outcome.h"

namespace skyrelay {

// Filters the local capture into TEMP.DAT and has it edited into the local
// output file: proceed when it was written or given up as unavailable,
// switch_to_secondary when the capture is incomplete. The edit stages own
// the edit record and start their count themselves; they write the outcome (weather obtained, call failed) and
// read the setup.
StageOutcome edit_local_report(RunContext& run);
// The same for the state summary: end_run once it is written,
// switch_to_secondary when it is unavailable or incomplete.
StageOutcome edit_state_report(RunContext& run);

// Reads the open capture on channel 3 to its end into TEMP.DAT on channel 2
// and ends the report: edited and finished, given up, or incomplete.
StageOutcome filter_report(RunContext& run, const Report& report);
// A raw line announced the report as unavailable. Empty when the one-time
// spare of a multi-word area or state code lets the filter go on.
std::optional<StageOutcome> report_unavailable(RunContext& run, const Report& report);

// What the filter writes to TEMP.DAT for one raw line: nothing, a blank
// line, the line, or a blank line and then the line.
struct FilteredLine {
  bool blank_before = false;
  bool keep = false;
  // The stored form when kept (in JET mode without a leading ".").
  std::string_view text;
};

// The line tests of the filter, first match deciding. `raw_line_number`
// counts the capture's raw lines up to and including this one.
FilteredLine filter_raw_line(std::string_view line, std::int16_t raw_line_number, bool jet_edit);
// The service's words for a report it cannot give.
bool announces_unavailable(std::string_view line);
// The status line naming the report file that a report given up as
// unavailable leaves as it was.
std::string kept_report_line(const Report& report, const std::string& file);

}  // namespace skyrelay
