#pragma once

// The raw capture files are named from the area and state codes
// (capture_name, model/report.h) and belong in the current directory.

#include <string>
#include <string_view>


namespace skyrelay {

// Whether the name is a file of the current directory: not empty, no "/",
// and not "." or "..".
bool names_a_file_here(std::string_view name);

}  // namespace skyrelay
