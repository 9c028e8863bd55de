#pragma once

// A fixture for the tests of the call: the modem port, the dialling, the
// service dialogue and the line release on the simulated machine, with a
// scripted modem on the line. The settings and the run state are those
// that the configuration and screen stages leave for an SR.CFG of empty
// lines; tests change them before they run a stage.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/ending.h"
#include "core/error_trap.h"
#include "model/stage_outcome.h"
#include "modem/dialling.h"
#include "modem/line_release.h"
#include "modem/modem_port.h"
#include "platform/runtime_error.h"
#include "platform/text.h"
#include "service/service_dialogue.h"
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
    Settings& settings = sim.run.settings;
    settings.comm_port = "COM1:";
    settings.baud_rate = "2400";
    settings.forecast_area = "CMH";
    settings.local_file = "CMH2.DAT";
    settings.primary_phone = primary_number;
    settings.dial_command = "ATDT";
    settings.init_string = "AT&M0";
    settings.state_code = "OH";
    settings.call_retries = "3";
    settings.secondary_phone = secondary_number;
    settings.offhook_mode = "YES";
    RunState& run_state = sim.run.state;
    run_state.has_secondary = 1;
    run_state.offhook_after_call = 1;
    run_state.area_tag = "CMH";
    run_state.state_tag = "OH";
    run_state.primary_display = "1-800-555-0100";
    run_state.secondary_display = "1-800-555-0199";
    run_state.retry_limit = 3;
    run_state.next_request = "METRO CMH";
    run_state.error_trap_armed = true;
    sim.channels.open(log_channel, "SR.LOG", FileMode::append);
    // start_up leaves an empty TEMP.DAT, which the ending deletes.
    sim.platform.memory_files().write("TEMP.DAT", "");
  }

  RunState& state() { return sim.run.state; }
  Settings& settings() { return sim.run.settings; }

  // F1 for the rest of the run, F4 while the primary number is selected, as
  // the configuration stage arms them.
  void arm_keys() {
    RunContext& run = sim.run;
    sim.events.key_arm(Key::f1, [&run] { abort_key_handler(run); });
    sim.events.key_enable(Key::f1);
    if (run.state.use_secondary == 0) {
      sim.events.key_arm(Key::f4, [&run] { switch_key_handler(run); });
      sim.events.key_enable(Key::f4);
    }
  }

  void set_call_retries(const std::string& text) {
    settings().call_retries = text;
    state().retry_limit = text_number16(text);
  }
  void without_secondary() {
    settings().secondary_phone = "NONE";
    state().has_secondary = 0;
    state().secondary_display = "NONE";
  }
  // The access code of the skyrelay build.
  void with_access_code(const AccessCodeReply& reply) {
    sim.options.access_code_reply = &reply;
    state().access_code = reply.access_code();
  }

  // Runs one stage; the outcome an event handler hands counts as the
  // stage's. A run-time error goes to the error trap.
  template <typename Stage>
  StageOutcome run_stage(Stage stage) {
    try {
      return stage(sim.run);
    } catch (const StageInterrupt& interrupt) {
      return interrupt.outcome;
    } catch (const RuntimeError& error) {
      trapped_errors.push_back(error.number());
      return error_trap(sim.run, error.number());
    }
  }

  // The port, the dialling, the dialogue and the line release, with the
  // in-place switch and the ending sequence as the run sequence takes them.
  CallEnd run_call() {
    arm_keys();
    enum class Step { port, dialling, dialogue, release, in_place_switch };
    Step step = Step::port;
    while (true) {
      StageOutcome outcome = StageOutcome::end_run;
      switch (step) {
        case Step::port:
          outcome = run_stage(initialise_modem);
          break;
        case Step::dialling:
          outcome = run_stage(dial_service);
          break;
        case Step::dialogue:
          outcome = run_stage(service_dialogue);
          break;
        case Step::release:
          outcome = run_stage(release_line);
          break;
        case Step::in_place_switch:
          outcome = run_stage(switch_to_secondary);
          break;
      }
      if (outcome == StageOutcome::restart_program) return CallEnd{outcome, std::nullopt};
      if (outcome == StageOutcome::end_run) return CallEnd{outcome, ending_status()};
      if (outcome == StageOutcome::switch_to_secondary) {
        step = Step::in_place_switch;
        continue;
      }
      switch (step) {
        case Step::port:
          step = Step::dialling;
          break;
        case Step::dialling:
          step = Step::dialogue;
          break;
        case Step::dialogue:
          step = Step::release;
          break;
        case Step::release:
          return CallEnd{outcome, std::nullopt};
        case Step::in_place_switch:
          step = Step::port;
          break;
      }
    }
  }

  // The ending sequence and the banner; the exit status.
  int ending_status() {
    while (true) {
      try {
        end_run(sim.run);
      } catch (const ProgramExit& exit) {
        return exit.status;
      } catch (const StageInterrupt&) {
        // A key taken during the ending's pause starts the ending again.
      } catch (const RuntimeError& error) {
        trapped_errors.push_back(error.number());
        error_trap(sim.run, error.number());
      }
    }
  }

  // What the status window showed, one line per row.
  std::vector<std::string> screen() {
    sim.platform.console().finish_rows(false);
    return sim.platform.transcript();
  }
  bool screen_shows(const std::string& line) {
    const auto lines = screen();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  int screen_count(const std::string& line) {
    const auto lines = screen();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  std::string log() {
    sim.channels.flush();
    return sim.file("SR.LOG");
  }
  const std::string& modem_received() { return sim.platform.line().received(); }
  // The whole file as it stands on disk after the buffers were written.
  std::string file(const std::string& name) {
    sim.channels.flush();
    return sim.file(name);
  }

  SimRun sim;
  ScriptedModem modem;
  std::vector<int> trapped_errors;
};

}  // namespace skyrelay::testing
