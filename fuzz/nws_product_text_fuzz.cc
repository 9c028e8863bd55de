// A text product as productText may hold it: the UGC and segment reader
// takes it whole, each segment opens with the UGC string it was read from
// and names the zones that string names, and a cut to a segment's zones
// holds that segment.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "nws/product_text.h"
#include "nws/ugc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skyrelay::nws;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ProductText product = read_product_text(text);
  for (const ProductSegment& segment : product.segments) {
    if (segment.lines.size() < segment.ugc.lines || !opens_ugc(segment.lines.front())) std::abort();
    const auto again = read_ugc(segment.lines, 0);
    if (!again || again->expiry != segment.ugc.expiry || again->groups.size() != segment.ugc.groups.size()) {
      std::abort();
    }
    for (const UgcGroup& group : segment.ugc.groups) {
      if (group.all) continue;
      if (group.first > group.last || group.last > 999) std::abort();
      char zone[8];
      std::snprintf(zone, sizeof zone, "%s%03d", group.prefix.c_str(), group.first);
      if (group.prefix.size() == 3 && !segment.ugc.names(zone)) std::abort();
    }
  }
  if (!product.segments.empty()) {
    const ProductSegment& first = product.segments.front();
    const UgcGroup& group = first.ugc.groups.front();
    char zone[8];
    std::snprintf(zone, sizeof zone, "%s%03d", group.prefix.c_str(), group.all ? 1 : group.first);
    const auto cut = cut_to_zones(product, {zone});
    if (std::find(cut.begin(), cut.end(), first.lines.front()) == cut.end()) std::abort();
  }
  return 0;
}
