// An NWS text product as the API gives it in productText: the framing of
// the wire (a leading empty line, the "000" sequence line, the WMO heading,
// the AWIPS id) left out, then the heading lines (title, office, time) and
// the segments that each open with a UGC string and close with "$$".

#ifndef NWS_PRODUCT_TEXT_H
#define NWS_PRODUCT_TEXT_H

#include <string>
#include <string_view>
#include <vector>

#include "nws/ugc.h"

namespace skyrelay::nws {

struct ProductSegment {
  UgcString ugc;
  std::vector<std::string> lines;  // from the UGC line to "$$", both kept
};

struct ProductText {
  std::vector<std::string> heading;  // no empty lines at either end
  std::vector<ProductSegment> segments;
};

// Lines of the text, cut at LF (a CR before it dropped); no last empty line.
std::vector<std::string> text_lines(std::string_view text);

ProductText read_product_text(std::string_view text);

// The heading, then each segment that names one of the zones, in the
// product's order, an empty line between them; empty when no segment
// names one.
std::vector<std::string> cut_to_zones(const ProductText& product, const std::vector<std::string>& zones);

}  // namespace skyrelay::nws

#endif
