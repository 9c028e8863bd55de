#pragma once

// A program start on the simulated machine, for tests that call single
// stages, and a helper to run the whole program there.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "core/run.h"
#include "model/run_context.h"
#include "platform/channels.h"
#include "platform/events.h"
#include "tests/support/sim_platform.h"

namespace skyrelay::testing {

// The lines of an SR.CFG of empty lines except for the given ones
// (numbered from 1).
inline std::vector<std::string> config_lines_with(const std::map<int, std::string>& lines) {
  std::vector<std::string> result(config_line_count);
  for (const auto& [number, text] : lines) result[static_cast<std::size_t>(number - 1)] = text;
  return result;
}

struct SimRun {
  SimRun() { events.set_before_wait([this] { channels.flush(); }); }

  // Writes SR.CFG from the lines, each ended by CR LF.
  void write_config(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    platform.memory_files().write("SR.CFG", bytes);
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
