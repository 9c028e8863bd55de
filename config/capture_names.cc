/*
 * Tells a plain file name from a path by its characters alone.
 */
#include "config/capture_names.h"

namespace skyrelay {

bool names_a_file_here(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace skyrelay
