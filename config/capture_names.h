#pragma once

// The raw capture files are named from the area and state codes and belong
// in the current directory.

#include <string>
#include <string_view>

#include "model/run_setup.h"

namespace skyrelay {

// area_tag followed by "L.DAT".
std::string local_capture_name(const RunSetup& setup);
// state_tag followed by "S.DAT".
std::string state_capture_name(const RunSetup& setup);
// Whether the name is a file of the current directory: not empty, no "/",
// and not "." or "..".
bool names_a_file_here(std::string_view name);

}  // namespace skyrelay
