#include "edit/finish_report.h"

#include "console/status_output.h"

namespace skyrelay {

StageOutcome finish_report(RunContext& run) {
  run.at(2670);
  run.channels.write_line(write_channel, " ");
  run.channels.write_line(write_channel, run.setup.title_text + " - " + run.setup.credit_line);
  run.channels.close(read_channel);
  run.channels.commit(write_channel);
  if (run.edit.report_kind == 0) return StageOutcome::proceed;
  if (!run.edit.jet_edit) screen_line(run, " ");
  status_line(run, "Finished!");
  run.outcome.weather_obtained = true;
  return StageOutcome::end_run;
}

}  // namespace skyrelay
