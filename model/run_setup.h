#pragma once

#include <string>
#include <vector>

namespace skyrelay {

// What the configuration stage derives for the whole program start beyond
// the settings: the start time, the capture file tags and what had to be
// cut; the title and credit come with the start (RunStart). Written by the
// configuration (config/); every later stage only reads it.
struct RunSetup {
  std::string title_text;
  std::string credit_line;
  std::string start_time_text;
  // The area and state codes with every blank made "_", for the capture
  // names.
  std::string area_tag;
  std::string state_tag;
  bool area_too_long = false;
  bool state_too_long = false;
  // SR.CFG holds more than its 18 lines; the rest is never read.
  bool config_has_more_lines = false;
  // The lines of SR.CFG longer than config_line_limit, which were cut to it.
  std::vector<int> config_long_lines;
};

}  // namespace skyrelay
