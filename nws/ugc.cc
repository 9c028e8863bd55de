/*
 * Turns the lines at the head of a segment into zone groups and an expiry, and tells whether a
 * zone falls within them. read_ugc cuts each line at its dashes and hands the pieces to
 * read_element, which carries the prefix last seen and the string built so far from call to call.
 * The first six-digit element ends the reading. opens_ugc looks at seven characters only, so
 * read_ugc can still refuse a line that passed it.
 */
#include "nws/ugc.h"

namespace skyrelay::nws {

namespace {

bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!digit(c)) return false;
  }
  return true;
}

bool is_prefix(std::string_view text) {
  return text.size() == 3 && upper(text[0]) && upper(text[1]) && (text[2] == 'Z' || text[2] == 'C');
}

// Checks nothing itself: callers make sure of exactly three digits. "055" gives 0 + 50 + 5 = 55.
int number(std::string_view three) { return (three[0] - '0') * 100 + (three[1] - '0') * 10 + (three[2] - '0'); }

// Reads one "-"-separated element into the string; false when it is no
// element of a UGC string.
bool read_element(std::string_view element, std::string& prefix, UgcString& ugc) {
  if (element.size() == 6 && all_digits(element)) {
    ugc.expiry = std::string(element);
    return true;
  }
  if (element.size() >= 6 && is_prefix(element.substr(0, 3))) {
    prefix = std::string(element.substr(0, 3));
    element.remove_prefix(3);
    // Needs its prefix in the same element: a bare "ALL" after "NDZ001" fails the digit test
    // below.
    if (element == "ALL") {
      ugc.groups.push_back({prefix, 0, 0, true});
      return true;
    }
  }
  if (prefix.empty()) return false;
  const std::string_view from = element.substr(0, 3);
  if (!all_digits(from) || from.size() != 3) return false;
  if (element.size() == 3) {
    ugc.groups.push_back({prefix, number(from), number(from), false});
    return true;
  }
  // A range is seven characters once its prefix is off: "229>234" gives 229 and 234. Equal ends
  // pass, a falling range does not.
  if (element.size() != 7 || element[3] != '>' || !all_digits(element.substr(4))) return false;
  const int first = number(from);
  const int last = number(element.substr(4));
  if (last < first) return false;
  ugc.groups.push_back({prefix, first, last, false});
  return true;
}

std::string_view without_trailing_blanks(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

bool UgcString::names(std::string_view zone) const {
  // Has to come first: substr(3) throws on an id shorter than three characters, and number()
  // expects three digits.
  if (!is_zone_id(zone)) return false;
  const std::string_view prefix = zone.substr(0, 3);
  const int wanted = number(zone.substr(3));
  for (const UgcGroup& group : groups) {
    if (group.prefix != prefix) continue;
    // An ALL group holds 0 for both ends, so its flag must be tested apart from the range.
    if (group.all || (wanted >= group.first && wanted <= group.last)) return true;
  }
  return false;
}

bool is_zone_id(std::string_view zone) {
  return zone.size() == 6 && is_prefix(zone.substr(0, 3)) && all_digits(zone.substr(3));
}

bool opens_ugc(std::string_view line) {
  if (line.size() < 7 || !is_prefix(line.substr(0, 3))) return false;
  const std::string_view code = line.substr(3, 3);
  if (code != "ALL" && !all_digits(code)) return false;
  return line[6] == '-' || line[6] == '>';
}

std::optional<UgcString> read_ugc(const std::vector<std::string>& lines, std::size_t at) {
  constexpr std::size_t max_lines = 8;
  if (at >= lines.size() || !opens_ugc(lines[at])) return std::nullopt;
  UgcString ugc;
  // Kept outside the loop so that a wrapped line can begin with a bare number.
  std::string prefix;
  for (std::size_t i = at; i < lines.size() && i < at + max_lines; ++i) {
    const std::string_view line = without_trailing_blanks(lines[i]);
    // Every line of the string ends in "-": the last group ends the element.
    if (line.empty() || line.back() != '-') return std::nullopt;
    // Left in place, the final dash would yield an empty element, which read_element refuses.
    std::string_view rest = line.substr(0, line.size() - 1);
    while (true) {
      const std::size_t dash = rest.find('-');
      if (!read_element(rest.substr(0, dash), prefix, ugc)) return std::nullopt;
      if (!ugc.expiry.empty()) {
        // The expiry must be the last element of its line and follow at least one group.
        if (dash != std::string_view::npos || ugc.groups.empty()) return std::nullopt;
        ugc.lines = i - at + 1;
        return ugc;
      }
      if (dash == std::string_view::npos) break;
      rest.remove_prefix(dash + 1);
    }
  }
  return std::nullopt;
}

}  // namespace skyrelay::nws
