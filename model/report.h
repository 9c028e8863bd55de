#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "model/capture_endings.h"
#include "model/config_lines.h"
#include "model/edit_state.h"
#include "model/run_setup.h"
#include "model/settings.h"

namespace skyrelay {

// One of the reports a call brings, as data: how the service is asked for
// it, the capture it arrives in, the file it is edited into and how the
// messages name it. The dialogue requests them in the order of `reports`,
// the edit edits them in that order, and the last one ends the run.
struct Report {
  // "local" or "state": "The local capture ...", "the state report file".
  std::string_view label;
  // The request the code follows ("METRO " + area).
  std::string_view request;
  // How many of the request's characters begin the service's echo of it,
  // which the edit drops: the local echo is known without its blank.
  std::size_t echo_length;
  // The code the report is requested for (the area or the state), its
  // form in file names, and the SR.CFG line it comes from.
  std::string Settings::*code;
  std::string RunSetup::*code_tag;
  ConfigLine code_line;
  // The raw capture is named code_tag + capture_suffix.
  std::string_view capture_suffix;
  // The edited report: upper-cased, as written, and its SR.CFG line.
  std::string Settings::*output_file;
  std::string Settings::*output_file_as_written;
  ConfigLine output_line;
  // What the edit announces before it reads the capture.
  std::string_view edit_title;
  // Where the dialogue notes that the call cut this capture short.
  std::string CaptureEndings::*cut;
  // Whether the capture's one notice to pass over has been passed.
  bool EditState::*notice_passed;

  // The beginning by which the edit knows the service's echo of the request.
  constexpr std::string_view echo() const { return request.substr(0, echo_length); }
};

inline constexpr std::array<Report, 2> reports{{
    {"local", "METRO ", 5, &Settings::forecast_area, &RunSetup::area_tag, ConfigLine::forecast_area, "L.DAT",
     &Settings::local_file, &Settings::local_file_as_written, ConfigLine::local_file, "Local Forecast",
     &CaptureEndings::local_cut, &EditState::area_notice_passed},
    {"state", "FP ", 3, &Settings::state_code, &RunSetup::state_tag, ConfigLine::state_code, "S.DAT",
     &Settings::state_file, &Settings::state_file_as_written, ConfigLine::state_file, "State Summary",
     &CaptureEndings::state_cut, &EditState::state_notice_passed},
}};

inline constexpr const Report& local_report = reports.front();
inline constexpr const Report& state_report = reports.back();

// Whether the report is the last of the call, whose edit ends the run.
constexpr bool is_last_report(const Report& report) { return &report == &reports.back(); }

// The report requested after this one; null after the last.
constexpr const Report* report_after(const Report& report) { return is_last_report(report) ? nullptr : &report + 1; }

// The text the service is asked with: "METRO CMH", "FP OH".
inline std::string report_request(const Settings& settings, const Report& report) {
  return std::string(report.request) + settings.*report.code;
}

// The report's output file as SR.CFG names it, upper-cased.
inline const std::string& report_file(const Settings& settings, const Report& report) {
  return settings.*report.output_file;
}

// The code held a blank (after its cut): the capture's first "unavailable"
// notice is passed over, once a program start.
inline bool code_held_blank(const Settings& settings, const Report& report) {
  return (settings.*report.code).find(' ') != std::string::npos;
}

// The raw capture's name: the code's tag followed by the suffix ("CMHL.DAT").
inline std::string capture_name(const RunSetup& setup, const Report& report) {
  return setup.*report.code_tag + std::string(report.capture_suffix);
}

}  // namespace skyrelay
