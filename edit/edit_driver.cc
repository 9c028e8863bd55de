#include "edit/edit_driver.h"

#include <cstring>
#include <limits>
#include <string>

#include "config/capture_names.h"
#include "console/status_output.h"
#include "edit/finish_report.h"
#include "edit/long_lines.h"
#include "edit/restore_case.h"
#include "model/file_names.h"
#include "model/sections.h"

namespace skyrelay {

namespace {

constexpr std::string_view unavailable_words = "is unavailable.";
// A capture with no more raw lines than this was cut short.
constexpr std::int16_t shortest_incomplete_capture = 8;
// "K" lines among the first raw lines are dropped, later ones become blank.
constexpr std::int16_t first_blanked_k_line = 5;
// Shorter lines are fragments unless a "." stands at either end.
constexpr std::size_t shortest_report_line = 13;

// Of a prefix written out, so that the comparison is of a known length.
template <std::size_t size>
bool starts_with(std::string_view line, const char (&prefix)[size]) {
  constexpr std::size_t length = size - 1;
  return line.size() >= length && std::memcmp(line.data(), prefix, length) == 0;
}

bool char_at_is(std::string_view line, std::size_t position, char c) {
  return line.size() >= position && line[position - 1] == c;
}

bool is_fragment(std::string_view line) {
  return line.size() < shortest_report_line && !starts_with(line, ".") && !line.ends_with('.');
}

bool is_dropped(std::string_view line) {
  return starts_with(line, "METRO") || starts_with(line, "FP ") || starts_with(line, "DCC");
}

bool is_dropped_after_k_and_paren(std::string_view line) {
  return char_at_is(line, 3, 'Z') || starts_with(line, "$") || starts_with(line, "Session") ||
         starts_with(line, "Weather") || is_fragment(line);
}

// The counter only has to tell "below 5" and "above 8" apart, so it stops
// at the top of its range rather than wrapping on an endless capture.
void count_raw_line(EditState& edit) {
  if (edit.edit_line_count < std::numeric_limits<std::int16_t>::max()) ++edit.edit_line_count;
}

void write_filtered(RunContext& run, const FilteredLine& filtered) {
  // A blank line is written as one blank, not empty: kept on purpose.
  if (filtered.blank_before) run.channels.write_line(write_channel, " ");
  if (filtered.keep) run.channels.write_line(write_channel, filtered.text);
}

// The detail says which capture and why: how it ended, or how short it is.
StageOutcome give_up_incomplete(RunContext& run, const std::string& detail) {
  run.outcome.call_failed = true;
  run.outcome.weather_obtained = false;
  status_line(run, "The weather forecast appears to be incomplete");
  status_line(run, detail);
  run.outcome.ending_cause.push_back(detail);
  run.channels.close(read_channel);
  run.channels.close(write_channel);
  return StageOutcome::switch_to_secondary;
}

std::string too_short_line(const RunContext& run) {
  const bool local = run.edit.report_kind == 0;
  const std::string capture = local ? local_capture_name(run.setup) : state_capture_name(run.setup);
  return std::string(local ? "The local capture " : "The state capture ") + capture + " has " +
         std::to_string(run.edit.edit_line_count) + " raw lines, a report more than " +
         std::to_string(shortest_incomplete_capture) + "; " +
         (local ? run.settings.local_file : run.settings.state_file) + " is left as it was";
}

void open_scratch_file(RunContext& run) {
  run.at(section::scratch_file_opening);
  run.channels.open(write_channel, scratch_file_name, FileMode::output);
}

}  // namespace

FilteredLine filter_raw_line(std::string_view line, std::int16_t raw_line_number, bool jet_edit) {
  const FilteredLine dropped{false, false, {}};
  if (is_dropped(line)) return dropped;
  if (starts_with(line, "K")) return raw_line_number >= first_blanked_k_line ? FilteredLine{true, false, {}} : dropped;
  if (starts_with(line, "(")) return {true, true, line};
  if (is_dropped_after_k_and_paren(line)) return dropped;
  if (jet_edit && starts_with(line, ".")) return {true, true, line.substr(1)};
  return {false, true, line};
}

std::string kept_report_line(bool local, const std::string& report_file) {
  return std::string(local ? "The local report " : "The state report ") + report_file + " is left as it was";
}

bool announces_unavailable(std::string_view line) { return line.find(unavailable_words) != std::string_view::npos; }

std::optional<StageOutcome> report_unavailable(RunContext& run) {
  run.at(section::unavailable_report);
  const bool local = run.edit.report_kind == 0;
  bool& spare = local ? run.edit.area_multi : run.edit.state_multi;
  status_line(run, local ? "Some or all of the local forecast is unavailable"
                         : "Some or all of the state forecast is unavailable");
  if (spare) {
    spare = false;
    return std::nullopt;
  }
  // A run that ends "obtained" may have kept an old local report; the log
  // says which.
  status_line(run, kept_report_line(local, local ? run.settings.local_file : run.settings.state_file));
  run.channels.close(write_channel);
  run.channels.close(read_channel);
  return local ? StageOutcome::proceed : StageOutcome::switch_to_secondary;
}

StageOutcome filter_report(RunContext& run) {
  const bool jet_edit = run.edit.jet_edit;
  bool inside_line = false;
  std::string line;
  while (true) {
    run.events.boundary();
    run.at(section::capture_line_read);
    if (run.channels.at_end(read_channel)) break;
    run.channels.read_line(read_channel, line, longest_edited_line);
    if (!inside_line) count_raw_line(run.edit);
    inside_line = run.channels.inside_line(read_channel);
    if (announces_unavailable(line)) {
      if (const auto given_up = report_unavailable(run)) return *given_up;
      continue;
    }
    const FilteredLine filtered = filter_raw_line(line, run.edit.edit_line_count, jet_edit);
    run.at(section::filtered_line_write);
    write_filtered(run, filtered);
  }
  run.at(section::capture_length_test);
  if (run.edit.edit_line_count <= shortest_incomplete_capture) return give_up_incomplete(run, too_short_line(run));
  restore_case(run);
  return finish_report(run);
}

StageOutcome edit_local_report(RunContext& run) {
  run.at(section::call_end);
  run.events.timeout_cancel();
  run.at(section::edit_announcement);
  status_line(run, "Editing the weather report(s)");
  status_line(run, run.edit.jet_edit ? "JET EDIT invoked" : "Full Edit invoked");
  run.at(section::local_capture_opening);
  // A state edit before an in-place switch leaves both set; the local
  // report must never be counted as the state summary.
  run.edit.report_kind = 0;
  run.edit.edit_line_count = 0;
  // A capture the call cut short is never edited: its report stays as it was.
  if (!run.captures.local_cut.empty()) return give_up_incomplete(run, run.captures.local_cut);
  run.channels.open(read_channel, local_capture_name(run.setup), FileMode::input);
  status_line(run, "Local Forecast edit in progress...");
  open_scratch_file(run);
  return filter_report(run);
}

StageOutcome edit_state_report(RunContext& run) {
  run.at(section::state_capture_opening);
  run.edit.report_kind = 1;
  run.edit.edit_line_count = 0;
  if (!run.captures.state_cut.empty()) return give_up_incomplete(run, run.captures.state_cut);
  run.channels.open(read_channel, state_capture_name(run.setup), FileMode::input);
  // Ends the row of progress marks the local report left open.
  if (!run.edit.jet_edit) screen_line(run, " ");
  status_line(run, "State Summary edit in progress...");
  open_scratch_file(run);
  return filter_report(run);
}

}  // namespace skyrelay
