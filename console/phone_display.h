#pragma once

#include <string>
#include <string_view>

#include "model/run_context.h"

namespace skyrelay {

// Fills primary_display and secondary_display.
void format_phone_display(RunContext& run);
// The display form of one telephone number.
std::string phone_display_form(std::string_view number);

}  // namespace skyrelay
