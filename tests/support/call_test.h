#pragma once

// A fixture for the tests of the call: the modem port, the dialling, the
// service dialogue and the line release on the simulated machine, with a
// scripted modem on the line. The settings, the run state and the armed
// keys are those the real start-up, configuration and screen stages leave
// for the SR.CFG of a call; tests change its lines, or single settings,
// before they run a stage.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/run_sequence.h"
#include "core/version.h"
#include "model/stage_outcome.h"
#include "tests/support/scripted_modem.h"
#include "tests/support/sim_run.h"

namespace skyrelay::testing {

inline constexpr const char* primary_number = "18005550100";
inline constexpr const char* secondary_number = "18005550199";

// Names the instances of a table of cases that have a name field.
inline constexpr auto case_name = [](const auto& case_info) { return std::string(case_info.param.name); };

// How a call driven like the run sequence ended.
struct CallEnd {
  // proceed: the line was released and the edit would follow.
  StageOutcome outcome = StageOutcome::proceed;
  // The exit status when the ending sequence ran.
  std::optional<int> exit_status;
};

class CallTest : public ::testing::Test {
 protected:
  CallTest() {
    sim.platform.set_peer(&modem);
    start();
  }

  RunSetup& setup() { return sim.run.setup; }
  CallState& call() { return sim.run.call; }
  EditState& edit() { return sim.run.edit; }
  RunOutcome& outcome() { return sim.run.outcome; }
  CheckFindings& check() { return sim.run.check; }
  Settings& settings() { return sim.run.settings; }

  // Starts the program again, as far as the call, with these SR.CFG lines
  // (numbered from 1) changed.
  void configure(const std::map<int, std::string>& changed_lines) {
    for (const auto& [number, text] : changed_lines) config_lines[number] = text;
    start();
  }
  void set_call_retries(const std::string& text) { configure({{12, text}}); }
  void without_secondary() { configure({{15, "NONE"}}); }
  // The access code of the skyrelay build.
  void with_access_code(const AccessCode& code) {
    sim.options.access_code = &code;
    start();
  }
  // The start that follows a restart, on the secondary number.
  void start_restarted() {
    restarted = true;
    start();
  }

  // Runs one step as the run sequence does.
  StageOutcome run_stage(Step step) { return run_step(sim.run, step, handover); }

  // The port, the dialling, the dialogue and the line release, with the
  // in-place switch and the ending sequence, run by the run sequence until
  // the edit would begin.
  CallEnd run_call() { return run_from(Step::port); }

  // The ending sequence and the banner; the exit status.
  int ending_status() { return run_from(Step::ending).exit_status.value_or(-1); }

  // What the status window showed, one line per row.
  std::vector<std::string> screen() {
    sim.platform.console().finish_rows(false);
    const auto& rows = sim.platform.transcript();
    return {rows.begin() + static_cast<std::ptrdiff_t>(rows_before_call), rows.end()};
  }
  bool screen_shows(const std::string& line) {
    const auto lines = screen();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  int screen_count(const std::string& line) {
    const auto lines = screen();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  // What the call wrote to the log.
  std::string log() { return file("SR.LOG").substr(log_before_call); }
  const std::string& modem_received() { return sim.platform.line().received(); }
  // The whole file as it stands on disk after the buffers were written.
  std::string file(const std::string& name) {
    sim.channels.flush();
    return sim.file(name);
  }

  SimRun sim;
  ScriptedModem modem;
  // What the steps run by run_stage hand on, as the run sequence carries it.
  StepHandover handover;

 private:
  CallEnd run_from(Step first) {
    try {
      return CallEnd{run_steps(sim.run, first, Step::local_edit), std::nullopt};
    } catch (const ProgramExit& exit) {
      return CallEnd{StageOutcome::end_run, exit.status};
    }
  }
  // The program start up to the port. A second start begins with every
  // file closed, as a new start of the run does.
  void start() {
    sim.channels.close_all();
    sim.run.begin(RunStart{std::string(program_title), std::string(program_credit), restarted});
    sim.write_config(config_lines_with(config_lines));
    if (run_steps(sim.run, Step::start_up, Step::port) != StageOutcome::proceed)
      ADD_FAILURE() << "the start before the call did not reach the port";
    rows_before_call = sim.platform.transcript().size();
    log_before_call = file("SR.LOG").size();
  }

  // The SR.CFG lines of the call: a sound-free start on two numbers.
  std::map<int, std::string> config_lines{{5, primary_number}, {14, "QUIET"}, {15, secondary_number}};
  bool restarted = false;
  std::size_t rows_before_call = 0;
  std::size_t log_before_call = 0;
};

}  // namespace skyrelay::testing
