#include "config/capture_names.h"

#include "model/file_names.h"

namespace skyrelay {

std::string local_capture_name(const RunSetup& setup) { return setup.area_tag + local_capture_suffix; }

std::string state_capture_name(const RunSetup& setup) { return setup.state_tag + state_capture_suffix; }

bool names_a_file_here(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace skyrelay
