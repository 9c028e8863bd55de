#include "edit/finish_report.h"

#include "console/status_output.h"
#include "model/sections.h"

namespace skyrelay {

StageOutcome finish_report(RunContext& run) {
  run.at(section::report_trailer);
  // A blank line is written as one blank, not empty: kept on purpose.
  run.channels.write_line(write_channel, " ");
  run.channels.write_line(write_channel, run.state.title_text + " - " + run.state.credit_line);
  run.channels.close(read_channel);
  run.channels.commit(write_channel);
  if (run.state.report_kind == 0) return StageOutcome::proceed;
  if (run.state.jet_edit == 0) screen_line(run, " ");
  status_line(run, "Finished!");
  run.state.weather_obtained = 1;
  return StageOutcome::end_run;
}

}  // namespace skyrelay
