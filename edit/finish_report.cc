#include "edit/finish_report.h"

#include "console/status_output.h"
#include "model/sections.h"

namespace skyrelay {

StageOutcome finish_report(RunContext& run, const Report& report) {
  run.at(section::report_trailer);
  write_blank_line(run, write_channel);
  run.channels.write_line(write_channel, run.setup.title_text + " - " + run.setup.credit_line);
  run.channels.close(read_channel);
  run.channels.commit(write_channel);
  if (!is_last_report(report)) return StageOutcome::proceed;
  if (!jet_edit_mode(run.settings)) screen_line(run, " ");
  status_line(run, "Finished!");
  run.outcome.weather_obtained = true;
  return StageOutcome::end_run;
}

}  // namespace skyrelay
