#pragma once

// A report file named in SR.CFG must not be one of the files the program
// itself reads or writes, nor the other report, under any spelling: the
// edit would destroy that file, or read the report it is writing.

#include <optional>
#include <string>

#include "model/run_state.h"
#include "model/settings.h"
#include "platform/platform.h"

namespace skyrelay {

struct ReportCollision {
  int line = 0;
  std::string report;
  // The file the report would be, and what it is to the program.
  std::string file;
  std::string role;
};

// The first collision of the local report (line 4), then of the state
// report (line 17), judged by what the names resolve to. A name that cannot
// be looked up collides with nothing here; writing it fails in the edit.
std::optional<ReportCollision> find_report_collision(FileSystem& files, const Settings& settings,
                                                     const RunState& state);
// The line that refuses the configuration.
std::string report_collision_message(const ReportCollision& collision);

}  // namespace skyrelay
