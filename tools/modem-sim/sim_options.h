// Command-line and scenario-file options of modem-sim.
#pragma once

#include <string>
#include <vector>

#include "tools/modem-sim/modem_sim.h"

namespace modem_sim {

struct ProgramOptions {
  SimConfig sim;
  std::string reports_dir;
  std::string link_path;
  std::string record_path;
  bool show_help = false;
  bool show_version = false;
};

// Takes the time scale from the text of SKYRELAY_TIME_SCALE by skyrelay's
// rule: unset or empty leaves it alone, anything but a positive number is
// refused. Returns an error message, or an empty text.
std::string apply_time_scale_environment(const char* text, ProgramOptions& options);

// Applies the arguments (without the program name) on top of `options`.
// Returns an error message, or an empty text when all were understood.
std::string parse_arguments(const std::vector<std::string>& arguments, ProgramOptions& options);

// A scenario holds one option a line, written without the leading "--"
// ("number 5551234=busy:2"); blank lines and lines starting with '#' are skipped.
std::string parse_scenario_text(const std::string& text, ProgramOptions& options);

std::string usage_text();

}  // namespace modem_sim
