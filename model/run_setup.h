#pragma once

#include <string>
#include <vector>

namespace skyrelay {

// What the start-up and the configuration stage derive for the whole
// program start beyond the settings: the texts of the title, the start
// time, the log and sound choices, the capture file tags and what had to
// be cut. Written by those two stages (and the start time by the status
// output); every later stage only reads it.
struct RunSetup {
  std::string title_text;
  std::string credit_line;
  std::string start_time_text;
  bool logging_on = true;
  bool sound_on = false;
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
