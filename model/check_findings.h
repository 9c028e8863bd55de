#pragma once

#include <string>
#include <vector>

namespace skyrelay {

// What a check (--check) found: written by the configuration and port steps
// of a check, read by the check ending.
struct CheckFindings {
  // The judgement of SR.CFG, in line order: what it says of each line, how
  // many of those are values a run fails on, and whether one of them is a
  // value no run gets past (the port is then not tried).
  std::vector<std::string> config_findings;
  int config_failures = 0;
  bool config_stops_the_run = false;
  // The port and the modem are ready: the modem answered OK, or the port
  // opened and no init string is configured.
  bool modem_ready = false;
};

}  // namespace skyrelay
