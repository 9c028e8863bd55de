#pragma once

#include <string>

namespace wxgate {

// The commented starting configuration that --new-config writes.
std::string starting_config_text();

}  // namespace wxgate
