#pragma once

// Every file the program writes (the scratch file, the two captures, the
// two reports, the run log) must be a file of its own, and none of them
// SR.CFG, under any spelling or link: writing one would destroy the other,
// or the edit would read the report it is writing.

#include <optional>
#include <string>

#include "model/run_setup.h"
#include "model/settings.h"
#include "platform/platform.h"

namespace skyrelay {

struct ReportCollision {
  // The SR.CFG line that names (or makes) the refused file, 0 for a file
  // of fixed name, and that file's name and role.
  int line = 0;
  std::string report;
  std::string report_role;
  // The file it would be, and what it is to the program.
  std::string file;
  std::string role;
  // The refused file is a report, which the message names by its line.
  bool names_a_report = false;
};

// The first collision among SR.CFG, SR.LOG and TEMP.DAT: what start-up
// checks before it empties the scratch file.
std::optional<ReportCollision> find_fixed_file_collision(FileSystem& files);
// The first collision among all the program's files, in the order SR.CFG,
// SR.LOG, TEMP.DAT, the local and state captures, the local report (line
// 4), the state report (line 17); each is checked against those before it.
// Judged by what the names resolve to: a name that cannot be looked up
// collides with nothing here, and writing it fails where it is written.
std::optional<ReportCollision> find_report_collision(FileSystem& files, const Settings& settings,
                                                     const RunSetup& setup);
// The line that refuses the configuration.
std::string report_collision_message(const ReportCollision& collision);
// Whether the refused file is the run log itself, which then must not be
// written either.
bool collision_is_the_log(const ReportCollision& collision);

}  // namespace skyrelay
