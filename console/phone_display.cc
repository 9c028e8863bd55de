/*
 * Groups a telephone number with hyphens by its length alone; the characters are not checked, so
 * letters are grouped like digits.
 */
#include "console/phone_display.h"

#include "platform/text.h"

namespace skyrelay {

std::string phone_display_form(std::string_view number) {
  // Cuts anything longer to 12 characters. A cut number thus never has a grouped length and is
  // shown without hyphens.
  const std::string shown = number.size() > 11 ? left_text(number, 12) : std::string(number);
  // Positions count from 1: "5550123" gives "555" and "0123".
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

std::string primary_phone_display(const Settings& settings) { return phone_display_form(settings.primary_phone); }

std::string secondary_phone_display(const Settings& settings) {
  return has_secondary_number(settings) ? phone_display_form(settings.secondary_phone) : std::string("NONE");
}

}  // namespace skyrelay
