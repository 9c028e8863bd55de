#pragma once

#include <string_view>

namespace skyrelay {

// The release of the program, as --version prints it.
inline constexpr std::string_view program_version = SKYRELAY_VERSION;

// The program's name and release, at the head of the screens, of each run's
// block in SR.LOG and of each report's trailer.
inline constexpr std::string_view program_title = "Skyrelay [Dos] (R) " SKYRELAY_TITLE_VERSION;
// The line under the title on the screens, after it in each trailer.
inline constexpr std::string_view program_credit = "Unattended weather reports for bulletin boards";

}  // namespace skyrelay
