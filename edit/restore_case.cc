#include "edit/restore_case.h"

#include <string>

#include "console/status_output.h"
#include "edit/case_engine.h"
#include "edit/long_lines.h"
#include "model/file_names.h"
#include "model/sections.h"

namespace skyrelay {

namespace {

constexpr int heading_line_count = 3;
// "Working..." is shown once the count of body lines exceeds this.
constexpr std::int16_t body_lines_per_progress_mark = 10;

void open_report_files(RunContext& run, const Report& report) {
  run.channels.close(read_channel);
  run.channels.close(write_channel);
  run.channels.open(read_channel, scratch_file_name, FileMode::input);
  // The report callers read is replaced only once the new one is complete.
  run.channels.open(write_channel, report_file(run.settings, report), FileMode::replace,
                    run.settings.*report.output_file_as_written);
}

// A step boundary, then the next line into `line`, or false at the end.
// The filter writes no longer lines to TEMP.DAT; the bound holds all the
// same.
bool next_line(RunContext& run, int section, std::string& line) {
  run.events.boundary();
  run.at(section);
  return run.channels.read_next_line(read_channel, line, longest_edited_line);
}

void copy_lines(RunContext& run) {
  std::string line;
  while (next_line(run, section::jet_copy, line)) run.channels.write_line(write_channel, line);
}

void edit_heading_lines(RunContext& run) {
  std::string read;
  for (int heading = 0; heading < heading_line_count && next_line(run, section::heading_line_read, read); ++heading) {
    const std::string line = edit::title_case_line(std::move(read));
    run.at(section::heading_line_write);
    run.channels.write_line(write_channel, line);
  }
}

// The blank line of a place name or "state" at the line start is written
// with the first steps of the line, the one of a leading "." with its last.
void write_body_line(RunContext& run, const edit::BodyLineResult& result, bool leading_period) {
  if (result.dropped) return;
  if (result.blank_before && !leading_period) write_blank_line(run, write_channel);
  run.at(section::body_line_write);
  if (result.blank_before && leading_period) write_blank_line(run, write_channel);
  run.channels.write_line(write_channel, result.line);
}

void count_body_line(RunContext& run) {
  run.at(section::body_line_count);
  ++run.edit.progress_count;
  if (run.edit.progress_count > body_lines_per_progress_mark) {
    static const PrintList progress_mark("Working...");
    screen_text(run, progress_mark);
    run.edit.progress_count = 0;
  }
}

void edit_body_lines(RunContext& run) {
  std::string line;
  while (next_line(run, section::body_line_read, line)) {
    const bool leading_period = line.starts_with('.');
    edit::BodyLineResult result = edit::restore_body_line(std::move(line), run.edit.sentence_carry);
    write_body_line(run, result, leading_period);
    // The engine edits the line in place: its room serves the next one.
    line = std::move(result.line);
    count_body_line(run);
  }
}

}  // namespace

void restore_case(RunContext& run, const Report& report) {
  run.at(section::case_edit_opening);
  open_report_files(run, report);
  if (jet_edit_mode(run.settings)) {
    copy_lines(run);
    return;
  }
  edit_heading_lines(run);
  edit_body_lines(run);
}

}  // namespace skyrelay
