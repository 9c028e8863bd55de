#include "config/capture_names.h"

namespace skyrelay {

std::string local_capture_name(const RunSetup& setup) { return setup.area_tag + "L.DAT"; }

std::string state_capture_name(const RunSetup& setup) { return setup.state_tag + "S.DAT"; }

bool names_a_file_here(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace skyrelay
