#pragma once

// How a check judges SR.CFG line by line: a value its line does not know
// is a warning that names the line, the value and what a run makes of it;
// a value no run can get past (a port or a rate the port cannot be opened
// with) fails the check.

#include <string>
#include <vector>

#include "model/run_setup.h"
#include "model/settings.h"
#include "platform/platform.h"

namespace skyrelay {

struct ConfigFinding {
  std::string text;
  // A run is sure to fail on the value.
  bool fails = false;
};

// The findings in line order, for the settings as read (before the screen
// set-up validates the colours); the report files' directories are looked
// up in the file system.
std::vector<ConfigFinding> judge_configuration(const Settings& settings, const RunSetup& setup, FileSystem& files);

}  // namespace skyrelay
