#pragma once

#include <string_view>

namespace skyrelay {

// The release of the program, as --version prints it.
inline constexpr std::string_view program_version = SKYRELAY_VERSION;

}  // namespace skyrelay
