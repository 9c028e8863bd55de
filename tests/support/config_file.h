#pragma once

// SR.CFG for tests: the configuration of the demo run, and the file's bytes.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "config/configuration.h"

namespace skyrelay::testing {

inline constexpr const char* demo_primary_number = "18005550123";
inline constexpr const char* demo_secondary_number = "18005550199";

// The 18 lines of a plain call as a sysop writes them: the demo's SR.CFG.
inline std::vector<std::string> demo_config_lines() {
  return {"COM1:", "2400", "CMH", "CMH2.DAT", demo_primary_number,   "ATDT", "ATZ",     "OH", "COLOR", "15",
          "1",     "3",    "LOG", "BEEP",     demo_secondary_number, "FULL", "OH2.DAT", "YES"};
}

// The lines with the given ones (numbered from 1) changed.
inline std::vector<std::string> with_lines(std::vector<std::string> lines, const std::map<int, std::string>& changes) {
  for (const auto& [number, text] : changes) lines[static_cast<std::size_t>(number - 1)] = text;
  return lines;
}

// An SR.CFG of empty lines except for the given ones (numbered from 1).
inline std::vector<std::string> config_lines_with(const std::map<int, std::string>& lines) {
  return with_lines(std::vector<std::string>(config_line_count), lines);
}

// The file's bytes: each line ended by CR LF, as the program reads them.
inline std::string config_file_bytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

}  // namespace skyrelay::testing
