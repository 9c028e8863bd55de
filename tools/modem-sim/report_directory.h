#pragma once

#include <string>

#include "tools/modem-sim/modem_sim.h"

namespace modem_sim {

// Serves report files from one directory; a missing or unreadable file is no report.
ReportLookup reports_from_directory(std::string directory);

}  // namespace modem_sim
