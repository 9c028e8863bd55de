#pragma once

// Shared set-up of the edit stage tests: a program start on the simulated
// machine (tests/support's SimRun) with the file names and texts of a
// configured start, and helpers to
// write captures and read back files. The machine can press F1 at the step
// boundary where a condition first holds, since the edit itself never
// waits and so never moves the simulated clock.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/run_context.h"
#include "model/stage_outcome.h"
#include "platform/channels.h"
#include "platform/events.h"
#include "tests/support/expected_title.h"
#include "tests/support/sim_platform.h"
#include "tests/support/sim_run.h"

namespace skyrelay::edit_testing {

inline const std::string test_title = expected_title;
inline constexpr const char* test_credit = "credit";
// What finish_report appends to every output file.
inline const std::string trailer = std::string(" \r\n") + test_title + " - " + test_credit + "\r\n";

// The lines, each ended by CR LF (or the given line end).
inline std::string file_of(const std::vector<std::string>& lines, const std::string& line_end = "\r\n") {
  std::string bytes;
  for (const auto& line : lines) bytes += line + line_end;
  return bytes;
}

class EditTest : public ::testing::Test, protected testing::SimRun {
 protected:
  void SetUp() override {
    run.settings.local_file = "CMH2.DAT";
    run.settings.state_file = "OH2.DAT";
    setup().area_tag = "CMH";
    setup().state_tag = "OH";
    setup().title_text = test_title;
    setup().credit_line = test_credit;
    files().write("TEMP.DAT", "");
  }

  RunSetup& setup() { return run.setup; }
  CallState& call() { return run.call; }
  EditState& edit() { return run.edit; }
  RunOutcome& outcome() { return run.outcome; }
  CheckFindings& check() { return run.check; }
  testing::MemoryFileSystem& files() { return platform.memory_files(); }
  void use_jet_edit() { run.settings.edit_mode = "JET"; }
  void open_log() { channels.open(log_channel, "SR.LOG", FileMode::append); }
  // The file as the channels have written it so far.
  std::string file(const std::string& name) {
    channels.flush();
    return files().contents(name);
  }
  // The report as finish_report leaves it, once the write channel is
  // committed; until then it is the file as it was.
  std::string report(const std::string& name) {
    channels.commit(write_channel);
    return files().contents(name);
  }
  // What the report being written holds so far.
  std::string report_so_far(const std::string& name) {
    return files().contents(testing::MemoryFileSystem::replacement_name(name));
  }
  // The rows of the screen, the row under the cursor included.
  std::vector<std::string> screen() {
    platform.console().finish_rows(true);
    return platform.transcript();
  }
  // F1 abandons the step, as the abort key does.
  void arm_f1_when(std::function<bool()> condition) {
    platform.press_when(std::move(condition), Key::f1);
    events.key_arm(Key::f1, [] { throw StageInterrupt{StageOutcome::end_run}; });
    events.key_enable(Key::f1);
  }
};

}  // namespace skyrelay::edit_testing
