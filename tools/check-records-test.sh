#!/bin/sh
# Runs the record check ($1) on a small tree whose folders write only their
# own records, then on copies of it with one write planted where it does not
# belong; each must be caught and named.
set -eu
check=$1
. "$(dirname "$0")/planted-cases.sh"

# file: lines...
put() {
  file=$1
  shift
  mkdir -p "$tree/base/$(dirname "$file")"
  for line in "$@"; do printf '%s\n' "$line"; done >>"$tree/base/$file"
}
put config/configuration.cc "  run.settings.*line.field = upper_text(text);" "  Settings& settings = run.settings;" \
  "  run.setup.config_long_lines.push_back(line_number);" "  if (run.settings.log_mode == \"NOLOG\") return;"
put modem/dialling.cc "  run.call.move_to_secondary();" "  ++run.call.call_attempts;" "  run.outcome.call_failed = true;" \
  "  if (run.call.use_secondary == run.settings.secondary_phone.empty()) return;"
put service/service_dialogue.cc "  run_.captures.*cut.cut = line;" "  run.outcome.ending_cause = {stopped};"
put edit/edit_driver.cc "  bool& passed = run.edit.*report.notice_passed;" "  const std::string& cut = run.captures.*report.cut;" \
  "  run.edit.edit_line_count = 0;" "  if (run.setup.area_tag != run.settings.forecast_area) return;"
put core/run_sequence.cc "  run.trap.armed = true;" "  run.check.config_findings.push_back(text);" \
  "StageOutcome check_port(const Settings& settings, RunContext& run);"
put console/status_output.cc "bool log_open(RunContext& run) { return logging_on(run.settings); }"
put model/run_context.h "  void at(int section) { trap.section = section; }" "    settings = Settings{};"
put edit/edit_driver_test.cc "  run.settings.edit_mode = \"JET\";" "  run.call.online = true;"
put tests/support/call_test.h "    sim.run.setup.title_text = title;"
mkdir -p "$tree/base/build/core"
echo >"$tree/base/build/CMakeCache.txt"
printf '  run.settings.comm_port = "";\n' >"$tree/base/build/core/generated.cc"

check_base "whose folders write their own records"

# Each case: the file, then the line planted in it.
check_planted <<'CASES'
console/screen_layout.cc|  run.settings.screen_type = "MONO";
console/screen_layout.cc|ScreenColors validate_colors(Settings& settings);
console/phone_display.cc|  run.call.primary_display = phone_display_form(run.settings.primary_phone);
config/configuration.cc|  run.call.has_secondary = settings.secondary_phone != "NONE";
config/configuration.cc|  run.edit.area_multi = true;
config/configuration.cc|void apply_limits(RunSetup& setup, EditState &edit);
core/run_sequence.cc|  run.setup = RunSetup{};
core/run_sequence.cc|  run.call.use_secondary = restarted;
service/service_dialogue.cc|  run_.call.online = false;
service/service_dialogue.cc|  run.edit.edit_line_count++;
edit/edit_driver.cc|  run.captures.local_cut.clear();
edit/edit_driver.cc|  --run.call.call_attempts;
edit/edit_driver.cc|  run.trap.section += 1;
modem/dialling.cc|  std::string& reply = run.setup.area_tag;
modem/dialling.cc|  run.check.modem_ready = true;
console/status_output.cc|  run.outcome.ending_cause.emplace_back(line);
platform/channels.cc|  run.settings.comm_port = "";
CASES

exit $failed
