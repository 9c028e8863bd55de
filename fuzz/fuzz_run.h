#pragma once

// What the fuzz targets share: a whole program run on the simulated
// machine, bounded in program time, and the checks every run must pass.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/run.h"
#include "edit/edit_driver.h"
#include "tests/support/config_file.h"
#include "tests/support/expected_title.h"
#include "tests/support/sim_platform.h"

namespace skyrelay::fuzzing {

// The configuration of a plain call, as a sysop writes it.
inline std::vector<std::string> default_config() { return testing::demo_config_lines(); }

inline std::string config_file(const std::vector<std::string>& lines) { return testing::config_file_bytes(lines); }

// Ends the fuzz run as a crash, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Runs the whole program. F1 is pressed now and then from far into the run
// on, so that a wait that nothing else ends (a service that went quiet) ends
// too; each start takes one. Returns the exit status, after checking it.
inline int run_bounded(testing::SimPlatform& platform, const RunOptions& options) {
  constexpr Millis abort_from = 30 * 60 * 1000;
  for (int press = 0; press < 4; ++press) platform.press_at(abort_from * (press + 1), Key::f1);
  const int status = run(platform, options);
  if (status != 0 && status != 3 && status != 5) fail("exit status other than 0, 3 or 5");
  return status;
}

// A report file of the configuration, with what it held before the run.
struct ReportFile {
  bool local;
  std::string name;
  std::string before;
};

// The report files of the default configuration, each given old text.
inline std::vector<ReportFile> write_old_reports(testing::SimPlatform& platform) {
  std::vector<ReportFile> old_reports{{true, "CMH2.DAT", "YESTERDAY'S LOCAL REPORT\r\n"},
                                      {false, "OH2.DAT", "YESTERDAY'S STATE REPORT\r\n"}};
  for (const auto& report : old_reports) platform.memory_files().write(report.name, report.before);
  return old_reports;
}

// In a run that says "obtained" every report is fresh and ends with the
// trailer line, or it was given up as unavailable: then it holds what it
// held before the run, and SR.LOG names it.
inline void check_reports_obtained(testing::SimPlatform& platform, int status,
                                   const std::vector<ReportFile>& old_reports) {
  if (status != 0) return;
  const std::string trailer = expected_title + " - Unattended weather reports for bulletin boards\r\n";
  const std::string log = platform.memory_files().contents("SR.LOG");
  for (const auto& report : old_reports) {
    const std::string text = platform.memory_files().contents(report.name);
    if (text.ends_with(trailer)) continue;
    if (text != report.before) fail("an obtained report that is neither complete nor as it was");
    if (log.find(kept_report_line(report.local ? local_report : state_report, report.name) + "\r\n") ==
        std::string::npos) {
      fail("an obtained run kept a report that SR.LOG does not name");
    }
  }
}

}  // namespace skyrelay::fuzzing
