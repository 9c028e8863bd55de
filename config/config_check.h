#pragma once

// How a check judges SR.CFG line by line: a value its line does not know
// is a warning that names the line, the value and what a run makes of it;
// a value no run can get past (a port or a rate the port cannot be opened
// with) fails the check before the port is tried, and one a run would fail
// on later (a report whose directory is missing or may not be written)
// fails it after.

#include <string>
#include <vector>

#include "model/run_setup.h"
#include "model/settings.h"
#include "platform/platform.h"

namespace skyrelay {

enum class FindingWeight {
  // A run goes on with the value as the text says.
  warning,
  // A run makes the call and then fails on the value.
  run_fails_later,
  // No run gets past the value: the port is not tried.
  no_run_gets_past,
};

struct ConfigFinding {
  std::string text;
  FindingWeight weight = FindingWeight::warning;
};

// The findings in line order, for the settings as read (before the screen
// set-up validates the colours); the report files' directories are looked
// up in the file system.
std::vector<ConfigFinding> judge_configuration(const Settings& settings, const RunSetup& setup, FileSystem& files);

}  // namespace skyrelay
