#pragma once

// Names looked up the way DOS emulators do. The program names its files in
// upper case (every configuration line is upper-cased), while Linux names
// are case-sensitive, so each component of a name that does not exist as
// written is looked up without regard to ASCII case in its directory. An
// exact match always wins; two case-blind matches and no exact one is an
// error rather than a guess. A link the look-up chose is followed only as
// the link rule allows (platform/posix/link_rule.h).

#include <string>

namespace skyrelay {

// Whether the two names are equal but for ASCII case.
bool equal_ignoring_case(const std::string& a, const char* b);

struct ResolvedName {
  std::string path;
  bool exists = false;
};
// Where a name leads, relative names taken from root. Raises 76 when a
// directory of it is missing and 75 when a component matches several
// entries only by case.
ResolvedName resolve_case_blind(const std::string& root, const std::string& name);

}  // namespace skyrelay
