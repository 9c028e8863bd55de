#pragma once

#include <string>

#include "model/access_code.h"
#include "model/call_state.h"
#include "model/capture_endings.h"
#include "model/check_findings.h"
#include "model/edit_state.h"
#include "model/run_outcome.h"
#include "model/run_setup.h"
#include "model/settings.h"
#include "model/error_trap_state.h"
#include "platform/channels.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/platform.h"

namespace skyrelay {

struct RunOptions {
  // Edit the capture files already on disk without calling.
  bool edit_only = false;
  // Try the configuration and the modem without calling: open the port,
  // initialise the modem, put it on hook and end.
  bool check_only = false;
  // The access code of the build; null in skyrelay-np.
  const AccessCode* access_code = nullptr;
  // The program's name, for what the operator is told to run.
  std::string program_name = "skyrelay";
  // The directory SR.CFG is read from, as the operator knows it; empty
  // when unknown.
  std::string working_directory;
};

// What a program start begins with beyond SR.CFG: the title and credit
// that its screens, log and report trailers carry, and whether it follows a
// restart, which calls the secondary number.
struct RunStart {
  std::string title_text;
  std::string credit_line;
  bool restarted = false;
};

// Everything a stage works with: the machine, the settings and the records
// of this program start, each written by the folder its comment names and
// read by anyone. A restart begins a new context; the in-place switch
// resets what each record's move_to_secondary says.
struct RunContext {
  RunContext(Platform& platform_in, Channels& channels_in, Events& events_in, const RunOptions& options_in,
             const RunStart& start = {})
      : platform(platform_in),
        console(platform_in.console()),
        channels(channels_in),
        events(events_in),
        options(options_in) {
    begin(start);
    channels.keep_sections_from(&trap.section);
  }
  ~RunContext() { channels.keep_sections_from(nullptr); }
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  // Marks the numbered section of the step that runs next.
  void at(int section) { trap.section = section; }

  // Makes every record of a program start fresh: the one place they are
  // made. The context calls it as it is built; the tests, which run several
  // starts on one context, call it for each.
  void begin(const RunStart& start) {
    settings = Settings{};
    setup = RunSetup{};
    setup.title_text = start.title_text;
    setup.credit_line = start.credit_line;
    call = CallState{};
    call.use_secondary = start.restarted;
    edit = EditState{};
    captures = CaptureEndings{};
    outcome = RunOutcome{};
    check = CheckFindings{};
    trap = ErrorTrapState{};
  }

  Platform& platform;
  Console& console;
  Channels& channels;
  Events& events;
  const RunOptions& options;
  Settings settings;
  RunSetup setup;
  CallState call;
  EditState edit;
  CaptureEndings captures;
  RunOutcome outcome;
  CheckFindings check;
  ErrorTrapState trap;
};

}  // namespace skyrelay
