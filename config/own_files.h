#pragma once

// The files the program reads and writes in its directory, each with its
// role: the fixed three, the two captures named after the codes and the
// two reports SR.CFG names. The collision check and the error trap both
// name a file by its role from here.

#include <string>
#include <string_view>
#include <vector>

#include "model/config_lines.h"
#include "model/run_setup.h"
#include "model/settings.h"

namespace skyrelay {

enum class OwnFileKind {
  // SR.CFG, SR.LOG, TEMP.DAT.
  fixed,
  // Named after a code of SR.CFG.
  capture,
  // Named by a line of SR.CFG.
  report,
};

struct OwnFile {
  std::string name;
  // "the run log", "the local capture", "the state report file".
  std::string_view role;
  OwnFileKind kind = OwnFileKind::fixed;
  // The line that names the file or its code; fixed files have none.
  ConfigLine line{};
};

// SR.CFG, SR.LOG and TEMP.DAT, in that order.
std::vector<OwnFile> fixed_own_files();
// The fixed files, then the local and state captures, then the local and
// state reports.
std::vector<OwnFile> own_files(const Settings& settings, const RunSetup& setup);

// The SR.CFG line of a file, 0 for a fixed one.
int own_file_line(const OwnFile& file);
// The file's role with its line, as a collision names it: "the local
// capture file", "the local report file of line 4", "the run log".
std::string own_file_role(const OwnFile& file);
// The setting that named the file, as a failure's detail gives it:
// "SR.CFG line 4", "the local capture, named after SR.CFG line 3", "the
// run log"; empty for a name that is none of the program's files. A report
// is looked for first, then a capture, then a fixed file.
std::string setting_of_file(const Settings& settings, const RunSetup& setup, const std::string& name);

}  // namespace skyrelay
