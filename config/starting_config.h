#pragma once

#include <string>

namespace skyrelay {

// The bytes of an SR.CFG that holds every default, one a line, each line
// ended by CR LF: the file a new setup starts from.
std::string starting_config();

}  // namespace skyrelay
