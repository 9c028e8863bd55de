#include "core/error_trap.h"

#include <array>

#include "config/own_files.h"
#include "console/status_output.h"
#include "model/file_names.h"
#include "model/sections.h"

namespace skyrelay {

namespace {

constexpr std::array<ErrorEntry, 28> entries{{
    {2, "SYNTAX ERROR"},
    {5, "ILLEGAL FUNCTION CALL"},
    {6, "OVERFLOW"},
    {7, "OUT OF MEMORY"},
    {11, "DIVISION BY ZERO"},
    {13, "TYPE MISMATCH"},
    {24, "DEVICE TIMEOUT"},
    {25, "DEVICE FAULT"},
    {51, "INTERNAL ERROR"},
    {52, "BAD FILENAME OR NUMBER"},
    {53, "FILE NOT FOUND"},
    {55, "FILE ALREADY OPEN"},
    {57, "DEVICE I/O ERROR"},
    {58, "FILE ALREADY EXISTS"},
    {59, "BAD RECORD LENGTH"},
    {61, "DISK FULL"},
    {62, "INPUT PAST END OF FILE"},
    {63, "BAD RECORD NUMBER"},
    {64, "BAD FILENAME"},
    {67, "TOO MANY FILES"},
    {68, "DEVICE UNAVAILABLE"},
    {69, "COMM-BUFFER OVERFLOW"},
    {70, "PERMISSION DENIED"},
    {71, "DISK NOT READY"},
    {72, "DISK MEDIA ERROR"},
    {74, "RENAME ACROSS DISK"},
    {75, "PATH/NAME ACCESS ERROR"},
    {76, "PATH NOT FOUND"},
}};

}  // namespace

std::string failure_detail_line(const RunContext& run, const RuntimeError& error) {
  if (!error.notice().empty() || error.detail().empty() || !error.detail().origin.empty()) return error.detail_line();
  ErrorDetail detail = error.detail();
  detail.origin = setting_of_file(run.settings, run.setup, detail.name);
  return detail.line();
}

std::span<const ErrorEntry> error_table() { return entries; }

std::string_view error_message(int number) {
  for (const ErrorEntry& entry : entries) {
    if (entry.number == number) return entry.message;
  }
  return {};
}

StageOutcome error_trap(RunContext& run, int number, std::string_view notice) {
  const int location = run.trap.section;
  run.at(section::error_trap);
  PrintList report;
  const std::string_view message = error_message(number);
  // The spacing (two blanks before the section, none before "has") is kept on purpose.
  if (!message.empty()) {
    report.text(message).text(" has been detected near program line : ").number(location);
  } else {
    report.text("Unknown Error #").number(number).text("has been detected near program line : ").number(location);
  }
  status_line(run, report);
  if (!notice.empty()) status_line(run, notice);
  std::string report_text;
  for (const PrintItem& item : report.items()) report_text += item.text;
  run.outcome.ending_cause = {report_text};
  if (!notice.empty()) run.outcome.ending_cause.emplace_back(notice);
  // The log is buffered: its copy goes out now, so that a log that cannot
  // be written fails here, untrapped, instead of at every later wait of the
  // ending, which would trap it again and again without end.
  if (logging_on(run.settings)) run.channels.flush();
  run.outcome.error_trapped = true;
  return StageOutcome::end_run;
}

}  // namespace skyrelay
