#pragma once

#include <string>
#include <vector>

namespace skyrelay {

// What a check (--check) found: written by the configuration and port steps
// of a check, read by the check ending.
struct CheckFindings {
  // The judgement of SR.CFG, in line order: what it says of each line, and
  // how many of those are values no run can get past.
  std::vector<std::string> config_findings;
  int config_failures = 0;
  // The port and the modem are ready: the modem answered OK, or the port
  // opened and no init string is configured.
  bool modem_ready = false;
};

}  // namespace skyrelay
