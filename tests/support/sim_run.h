#pragma once

// A program start on the simulated machine, for tests that call single
// stages, and a helper to run the whole program there.

#include <string>
#include <vector>

#include "core/run.h"
#include "model/run_context.h"
#include "platform/channels.h"
#include "platform/events.h"
#include "tests/support/config_file.h"
#include "tests/support/sim_platform.h"

namespace skyrelay::testing {

struct SimRun {
  SimRun() {
    events.set_before_wait([this] { channels.flush_at_wait(platform.real_now()); });
  }

  // Writes SR.CFG from the lines, each ended by CR LF.
  void write_config(const std::vector<std::string>& lines) {
    platform.memory_files().write("SR.CFG", config_file_bytes(lines));
  }
  // Runs the whole program (both starts after a restart); the exit status.
  int run_program() { return skyrelay::run(platform, options); }
  std::string file(const std::string& name) { return platform.memory_files().contents(name); }

  SimPlatform platform;
  RunOptions options;
  Channels channels{platform.files()};
  Events events{platform};
  RunContext run{platform, channels, events, options};
};

}  // namespace skyrelay::testing
