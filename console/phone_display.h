#pragma once

#include <string>
#include <string_view>

#include "model/settings.h"

namespace skyrelay {

// The numbers of SR.CFG as the panel and the dialling show them; the
// secondary "NONE" when there is none.
std::string primary_phone_display(const Settings& settings);
std::string secondary_phone_display(const Settings& settings);
// The display form of one telephone number.
std::string phone_display_form(std::string_view number);

}  // namespace skyrelay
