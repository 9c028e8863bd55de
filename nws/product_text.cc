/*
 * Turns the raw text of a weather product into heading lines and segments, and cuts it down to the
 * segments for given zones. read_product_text splits the text, steps over the wire framing, then
 * walks the lines once: a UGC string opens a segment and "$$" closes it. cut_to_zones works on
 * that result alone and rebuilds a shorter product from it. The line tests ignore blanks at the
 * ends, but the kept lines stay untrimmed.
 */
#include "nws/product_text.h"

#include <algorithm>

namespace skyrelay::nws {

namespace {

bool upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return line;
}

// "000", or any three digits.
bool is_sequence_line(std::string_view line) {
  line = trimmed(line);
  return line.size() == 3 && digit(line[0]) && digit(line[1]) && digit(line[2]);
}

// "FPUS53 KBIS 091401", maybe with " AAA" or " CCA".
bool is_wmo_heading(std::string_view line) {
  line = trimmed(line);
  // 6 + 1 + 4 + 1 + 6 characters make 18; a blank and a three-letter suffix make 22. Position 18
  // is therefore reached only in the long form.
  if (line.size() != 18 && line.size() != 22) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool blank_here = i == 6 || i == 11 || i == 18;
    if (blank_here ? line[i] != ' ' : !upper_or_digit(line[i])) return false;
  }
  // The last group must be digits only, as in "091401", which keeps a title of the same length
  // from passing.
  return std::all_of(line.begin() + 12, line.begin() + 18, digit);
}

// "ZFPBIS", "ZFPPR ": four to six capitals and digits.
bool is_awips_id(std::string_view line) {
  line = trimmed(line);
  return line.size() >= 4 && line.size() <= 6 && std::all_of(line.begin(), line.end(), upper_or_digit);
}

bool is_segment_end(std::string_view line) { return trimmed(line) == "$$"; }

// Removes blank lines at both ends and keeps those between. If all are blank the first loop
// empties the vector, and the erase is then given an empty range.
void drop_empty_ends(std::vector<std::string>& lines) {
  while (!lines.empty() && trimmed(lines.back()).empty()) lines.pop_back();
  auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return !trimmed(l).empty(); });
  lines.erase(lines.begin(), first);
}

}  // namespace

// "A\r\n\nB\n" gives "A", "" and "B": the final LF moves start to the end of the text, so no empty
// line follows.
std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

ProductText read_product_text(std::string_view text) {
  const std::vector<std::string> lines = text_lines(text);
  std::size_t at = 0;
  while (at < lines.size() && trimmed(lines[at]).empty()) ++at;
  if (at < lines.size() && is_sequence_line(lines[at])) ++at;
  if (at < lines.size() && is_wmo_heading(lines[at])) {
    ++at;
    // Looked for only right after a WMO heading, because a short title in capitals would pass the
    // same test and be lost.
    if (at < lines.size() && is_awips_id(lines[at])) ++at;
  }

  ProductText product;
  // Points into product.segments. It stays valid because a segment is added only while this is
  // null, so the vector cannot grow under it.
  ProductSegment* open = nullptr;
  while (at < lines.size()) {
    if (open == nullptr) {
      if (auto ugc = read_ugc(lines, at)) {
        product.segments.push_back({std::move(*ugc), {}});
        open = &product.segments.back();
        // Read from the stored segment, since ugc has been moved from. It is above 1 when the UGC
        // string wraps over several lines.
        const std::size_t taken = open->ugc.lines;
        open->lines.insert(open->lines.end(), lines.begin() + static_cast<std::ptrdiff_t>(at),
                           lines.begin() + static_cast<std::ptrdiff_t>(at + taken));
        at += taken;
        continue;
      }
      // What comes before the first segment is the heading; what follows
      // a closed segment and opens none (forecaster initials) is not text.
      if (product.segments.empty()) product.heading.push_back(lines[at]);
      ++at;
      continue;
    }
    // Inside a segment a line is not tested for a UGC string. A text that ends without "$$" leaves
    // its last segment with the lines so far.
    open->lines.push_back(lines[at]);
    if (is_segment_end(lines[at])) open = nullptr;
    ++at;
  }
  drop_empty_ends(product.heading);
  return product;
}

std::vector<std::string> cut_to_zones(const ProductText& product, const std::vector<std::string>& zones) {
  std::vector<std::string> cut;
  for (const ProductSegment& segment : product.segments) {
    // Walks the segments, not the zones, so a segment naming two of the zones is taken once.
    const bool wanted =
        std::any_of(zones.begin(), zones.end(), [&](const std::string& zone) { return segment.ugc.names(zone); });
    if (!wanted) continue;
    if (cut.empty()) {
      // The heading goes in with the first wanted segment, so with no match the result stays
      // empty.
      cut = product.heading;
    }
    // Skipped when the product has no heading, so that the cut does not start with an empty line.
    if (!cut.empty()) cut.emplace_back();
    std::vector<std::string> lines = segment.lines;
    drop_empty_ends(lines);
    cut.insert(cut.end(), lines.begin(), lines.end());
  }
  return cut;
}

}  // namespace skyrelay::nws
