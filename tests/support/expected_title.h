#pragma once

#include <string>

#include "core/version.h"

// The title the program shows, at this build's version.
inline const std::string expected_title{skyrelay::program_title};
