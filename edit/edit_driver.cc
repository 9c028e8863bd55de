#include "edit/edit_driver.h"

#include <cstring>
#include <limits>
#include <string>

#include "console/status_output.h"
#include "edit/finish_report.h"
#include "edit/long_lines.h"
#include "edit/restore_case.h"
#include "model/file_names.h"
#include "model/report.h"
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

// The service echoes each request before its report, and "DCC" stands
// before its own lines.
bool is_dropped(std::string_view line) {
  for (const Report& report : reports) {
    if (line.starts_with(report.echo())) return true;
  }
  return starts_with(line, "DCC");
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
  if (filtered.blank_before) write_blank_line(run, write_channel);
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

std::string too_short_line(const RunContext& run, const Report& report) {
  return "The " + std::string(report.label) + " capture " + capture_name(run.setup, report) + " has " +
         std::to_string(run.edit.edit_line_count) + " raw lines, a report more than " +
         std::to_string(shortest_incomplete_capture) + "; " + report_file(run.settings, report) + " is left as it was";
}

void open_scratch_file(RunContext& run) {
  run.at(section::scratch_file_opening);
  // The scratch file of the report before is written over, not freed first.
  run.channels.open(write_channel, scratch_file_name, FileMode::scratch);
}

StageOutcome edit_report(RunContext& run, const Report& report) {
  run.edit.edit_line_count = 0;
  // A capture the call cut short is never edited: its report stays as it was.
  const std::string& cut = run.captures.*report.cut;
  if (!cut.empty()) return give_up_incomplete(run, cut);
  run.channels.open(read_channel, capture_name(run.setup, report), FileMode::input);
  // Ends the row of progress marks the report before left open.
  if (&report != &reports.front() && !jet_edit_mode(run.settings)) screen_line(run, " ");
  status_line(run, std::string(report.edit_title) + " edit in progress...");
  open_scratch_file(run);
  return filter_report(run, report);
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

std::string kept_report_line(const Report& report, const std::string& file) {
  return "The " + std::string(report.label) + " report " + file + " is left as it was";
}

bool announces_unavailable(std::string_view line) { return line.find(unavailable_words) != std::string_view::npos; }

std::optional<StageOutcome> report_unavailable(RunContext& run, const Report& report) {
  run.at(section::unavailable_report);
  bool& passed = run.edit.*report.notice_passed;
  status_line(run, "Some or all of the " + std::string(report.label) + " forecast is unavailable");
  if (code_held_blank(run.settings, report) && !passed) {
    passed = true;
    return std::nullopt;
  }
  // A run that ends "obtained" may have kept an old local report; the log
  // says which.
  status_line(run, kept_report_line(report, report_file(run.settings, report)));
  run.channels.close(write_channel);
  run.channels.close(read_channel);
  // Without the last report the call has not brought the weather.
  return is_last_report(report) ? StageOutcome::switch_to_secondary : StageOutcome::proceed;
}

StageOutcome filter_report(RunContext& run, const Report& report) {
  const bool jet_edit = jet_edit_mode(run.settings);
  bool inside_line = false;
  std::string line;
  while (true) {
    run.events.boundary();
    run.at(section::capture_line_read);
    if (!run.channels.read_next_line(read_channel, line, longest_edited_line)) break;
    if (!inside_line) count_raw_line(run.edit);
    inside_line = run.channels.inside_line(read_channel);
    if (announces_unavailable(line)) {
      if (const auto given_up = report_unavailable(run, report)) return *given_up;
      continue;
    }
    const FilteredLine filtered = filter_raw_line(line, run.edit.edit_line_count, jet_edit);
    run.at(section::filtered_line_write);
    write_filtered(run, filtered);
  }
  run.at(section::capture_length_test);
  if (run.edit.edit_line_count <= shortest_incomplete_capture)
    return give_up_incomplete(run, too_short_line(run, report));
  restore_case(run, report);
  return finish_report(run, report);
}

StageOutcome edit_local_report(RunContext& run) {
  run.at(section::call_end);
  run.at(section::edit_announcement);
  status_line(run, "Editing the weather report(s)");
  status_line(run, jet_edit_mode(run.settings) ? "JET EDIT invoked" : "Full Edit invoked");
  run.at(section::local_capture_opening);
  return edit_report(run, local_report);
}

StageOutcome edit_state_report(RunContext& run) {
  run.at(section::state_capture_opening);
  return edit_report(run, state_report);
}

}  // namespace skyrelay
