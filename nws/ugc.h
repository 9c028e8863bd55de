// The Universal Geographic Code lines that open each segment of an NWS
// product: "NDZ001-092130-", "TXZ229>234-239>247-031015-", a prefix that
// later groups imply ("NVZ030-041-"), strings that wrap onto the next lines.

#ifndef NWS_UGC_H
#define NWS_UGC_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skyrelay::nws {

// The zones a group names: PREFIX with the numbers from `first` to `last`;
// `all` for "NDZALL".
struct UgcGroup {
  std::string prefix;  // "NDZ"
  int first = 0;
  int last = 0;
  bool all = false;
};

struct UgcString {
  std::vector<UgcGroup> groups;
  std::string expiry;     // "092130": day, hour and minute (UTC)
  std::size_t lines = 0;  // how many lines it took

  bool names(std::string_view zone) const;
};

// Whether a line opens a UGC string: two letters, Z or C, three digits or
// ALL, then "-" or ">".
bool opens_ugc(std::string_view line);

// The UGC string that begins at lines[at], or nothing when those lines are
// not one (a malformed group, no expiry before the lines end or before
// eight lines).
std::optional<UgcString> read_ugc(const std::vector<std::string>& lines, std::size_t at);

// Whether a zone id is written as one: "OHZ055".
bool is_zone_id(std::string_view zone);

}  // namespace skyrelay::nws

#endif
