#include "config/starting_config.h"

#include "config/configuration.h"

namespace skyrelay {

std::string starting_config() {
  std::string bytes;
  for (int line = 1; line <= config_line_count; ++line) {
    bytes += config_default(line);
    bytes += "\r\n";
  }
  return bytes;
}

}  // namespace skyrelay
