/*
 * Sends the program's messages to the status window and, when it is open, to the run log, and
 * writes the lines that begin and end a start's block in that log. The log must be opened before
 * log lines can reach it; until then, and after it is closed, they are dropped without an error
 * while screen output goes on. The clock functions turn the platform's wall time into the date and
 * time texts of those lines.
 */
#include "console/status_output.h"

#include <cstdio>

#include "model/file_names.h"
#include "platform/text.h"

namespace skyrelay {

namespace {

// Both conditions count: the setting can be on before the log is opened, and a channel can be open
// while logging is off. Writers ask here, so callers need no test of their own.
bool log_open(RunContext& run) { return logging_on(run.settings) && run.channels.is_open(log_channel); }

std::string two_digits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

}  // namespace

void status_line(RunContext& run, const PrintList& items) {
  run.console.print(items, Ending::line_end);
  if (log_open(run)) run.channels.print(log_channel, items, Ending::line_end);
}

void screen_line(RunContext& run, const PrintList& items) { run.console.print(items, Ending::line_end); }

void screen_text(RunContext& run, const PrintList& items) { run.console.print(items, Ending::stay); }

void log_line(RunContext& run, const PrintList& items) {
  if (log_open(run)) run.channels.print(log_channel, items, Ending::line_end);
}

void write_blank_line(RunContext& run, int channel) { run.channels.write_line(channel, " "); }

// The setup's title and start time must be filled in before this call. The start time is the one
// kept there, not the clock's present time, and brings its own blank, so "at" has none after it.
void open_log(RunContext& run) {
  if (!logging_on(run.settings)) return;
  run.channels.open(log_channel, log_file_name, FileMode::append);
  write_blank_line(run, log_channel);
  run.channels.write_line(log_channel, "=== " + run.setup.title_text + " ran on " + clock_date(run) + " at" +
                                           run.setup.start_time_text + " ===");
  if (run.options.check_only) run.channels.write_line(log_channel, check_log_line);
  write_blank_line(run, log_channel);
}

namespace {

// The time of day as the header gives it, with the seconds.
std::string end_time_text(RunContext& run) {
  // The clock is read once, so the seconds belong to the same moment as the hour. For "21:05:59"
  // the short form is " 9:05 PM"; the last three characters are the suffix, and ":59" goes in
  // before them to give " 9:05:59 PM".
  const std::string clock = clock_time(run);
  const std::string hours_and_minutes = start_time_from_clock(clock);
  const auto suffix_at = hours_and_minutes.size() - 3;
  return hours_and_minutes.substr(0, suffix_at) + clock.substr(5, 3) + hours_and_minutes.substr(suffix_at);
}

std::string_view exit_meaning(const RunOptions& options, int exit_status) {
  // A check has its own wording, so this must come before the switch, where 0 would claim that a
  // report was obtained.
  if (options.check_only) return exit_status == 0 ? "the check passed" : "the check failed";
  switch (exit_status) {
    case 0:
      return "weather information obtained";
    case 3:
      return "not obtained, a later run may succeed";
    default:
      return "not obtained";
  }
}

}  // namespace

void log_program_end(RunContext& run, int exit_status) {
  if (!log_open(run)) return;
  run.channels.write_line(log_channel, "=== Ended on " + clock_date(run) + " at" + end_time_text(run) +
                                           " with exit status " + std::to_string(exit_status) + " (" +
                                           std::string(exit_meaning(run.options, exit_status)) + ") ===");
}

void log_restart(RunContext& run) {
  if (!log_open(run)) return;
  run.channels.write_line(log_channel, "=== Restarted on " + clock_date(run) + " at" + end_time_text(run) +
                                           " to call the secondary number ===");
}

std::string start_time_from_clock(std::string_view clock) {
  // The number stops at the colon: "21:05:59" gives 21. The suffix is chosen before the hour is
  // reduced to 9, since afterwards morning and evening look alike. Hour 0 becomes 12 AM, and 12
  // stays 12 PM.
  long hour = text_number(clock);
  const char* suffix = hour >= 12 ? " PM" : " AM";
  if (hour > 12) hour -= 12;
  if (hour == 0) hour = 12;
  return number_text(hour) + mid_text(clock, 3, 3) + suffix;
}

std::string start_time_text(RunContext& run) { return start_time_from_clock(clock_time(run)); }

std::string clock_date(RunContext& run) {
  const WallTime time = run.platform.wall_time();
  char year[8];
  std::snprintf(year, sizeof year, "%04d", time.year % 10000);
  return two_digits(time.month) + "-" + two_digits(time.day) + "-" + year;
}

std::string clock_time(RunContext& run) {
  const WallTime time = run.platform.wall_time();
  return two_digits(time.hour) + ":" + two_digits(time.minute) + ":" + two_digits(time.second);
}

}  // namespace skyrelay
