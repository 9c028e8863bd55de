#include "console/phone_display.h"

#include "model/sections.h"
#include "platform/text.h"

namespace skyrelay {

std::string phone_display_form(std::string_view number) {
  const std::string shown = number.size() > 11 ? left_text(number, 12) : std::string(number);
  const auto part = [number](long start, long count) { return mid_text(number, start, count); };
  switch (shown.size()) {
    case 7:
      return part(1, 3) + "-" + part(4, 4);
    case 8:
      return part(1, 1) + "-" + part(2, 3) + "-" + part(5, 4);
    case 11:
      return part(1, 1) + "-" + part(2, 3) + "-" + part(5, 3) + "-" + part(8, 4);
    default:
      return shown;
  }
}

void format_phone_display(RunContext& run) {
  run.at(section::phone_display);
  run.call.primary_display = phone_display_form(run.settings.primary_phone);
  run.call.secondary_display =
      run.call.has_secondary ? phone_display_form(run.settings.secondary_phone) : std::string("NONE");
}

}  // namespace skyrelay
