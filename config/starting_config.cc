/*
 * Joins the default values in the order of config_lines, ending the last line like the others.
 */
#include "config/starting_config.h"

#include "model/config_lines.h"

namespace skyrelay {

std::string starting_config() {
  std::string bytes;
  for (const ConfigLineSpec& line : config_lines) {
    bytes += line.default_value;
    bytes += "\r\n";
  }
  return bytes;
}

}  // namespace skyrelay
