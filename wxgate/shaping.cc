/*
 * Turns a source's text into the bytes a caller is sent, or into a reason why there is no report.
 * The text is first decoded from UTF-8 into one-byte code page 437 characters, so that the later
 * steps can count bytes as columns. It is then split, and each line passes through tabs, capitals,
 * blanks and wrapping in a fixed order before the number of lines is judged. The helpers share
 * nothing but the conversion table.
 */
#include "wxgate/shaping.h"

#include <map>
#include <vector>

namespace wxgate {
namespace {

constexpr int tab_width = 8;

// Code points of code page 437's upper half, and ASCII stand-ins for a few
// characters that forecasts carry and the code page has not.
const std::map<char32_t, std::string>& cp437_of() {
  // The language runs this initialiser once, even when several threads arrive together, and the
  // finished map is only read.
  static const std::map<char32_t, std::string> table = [] {
    static const char32_t upper_half[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
        0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
        0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
        0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
        0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
        0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
        0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
        0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
        0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    std::map<char32_t, std::string> built;
    // The position in the array gives the byte: 0x00E9 stands at index 2 and so becomes 0x80 + 2 =
    // 0x82.
    for (int i = 0; i < 128; ++i) built[upper_half[i]] = std::string(1, static_cast<char>(0x80 + i));
    // The code page's own no-break space is 0xFF, a telnet IAC on the wire.
    built[0x00A0] = " ";
    const std::pair<char32_t, const char*> stand_ins[] = {
        {0x2018, "'"},   {0x2019, "'"}, {0x201A, "'"},   {0x201C, "\""},  {0x201D, "\""}, {0x201E, "\""},
        {0x2010, "-"},   {0x2011, "-"}, {0x2012, "-"},   {0x2013, "-"},   {0x2014, "-"},  {0x2212, "-"},
        {0x2026, "..."}, {0x2022, "*"}, {0x00A9, "(C)"}, {0x00AE, "(R)"}, {0x2122, "TM"}, {0x00D7, "x"},
        {0x2009, " "},   {0x2002, " "}, {0x2003, " "},   {0x202F, " "},   {0x00B4, "'"},  {0x2032, "'"},
        {0x2033, "\""},  {0x00C0, "A"}, {0x00C1, "A"},   {0x00C2, "A"},   {0x00C3, "A"},  {0x00C8, "E"},
        {0x00CA, "E"},   {0x00CB, "E"}, {0x00CC, "I"},   {0x00CD, "I"},   {0x00CE, "I"},  {0x00CF, "I"},
        {0x00D2, "O"},   {0x00D3, "O"}, {0x00D4, "O"},   {0x00D5, "O"},   {0x00D9, "U"},  {0x00DA, "U"},
        {0x00DB, "U"},   {0x00E3, "a"}, {0x00F5, "o"},   {0x00FD, "y"},
    };
    for (const auto& [code, text] : stand_ins) built[code] = text;
    return built;
  }();
  return table;
}

// The next code point of UTF-8 text, or nothing for a byte that starts no
// well-formed sequence (which is then skipped alone).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  // A sequence cut off by the end of the text is ill-formed; this test also keeps the loop below
  // from reading past the end.
  if (length == 0 || at + length > text.size()) {
    ++at;
    return std::nullopt;
  }
  // The shift leaves the lead byte's payload bits: for 0xC2 0xB0, 0xC2 & 0x1F is 2, and 2 << 6 |
  // 0x30 gives 0xB0, the degree sign.
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      // Only the lead is skipped, so the byte that broke the sequence is read again as a start of
      // its own: 0xC3 before a blank gives one '?' and keeps the blank.
      ++at;
      return std::nullopt;
    }
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms (0xC0 0x80 would decode to 0, below the 0x80 that two bytes must
  // reach), surrogates and values past Unicode's end.
  if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++at;
    return std::nullopt;
  }
  at += length;
  return code;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  // A final line end opens an empty line that is no line of the text; empty text thus gives no
  // lines at all.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

std::string expand_tabs(const std::string& line) {
  std::string result;
  for (char c : line) {
    if (c != '\t') {
      result += c;
      continue;
    }
    // At least one blank is added even at a stop: after 8 columns a tab leads to 16, after 1 to 8.
    do result += ' ';
    while (result.size() % tab_width != 0);
  }
  return result;
}

// A blank before a '>' would read as the service's prompt: blanks there go.
std::string without_blank_before_prompt_mark(const std::string& line) {
  std::string result;
  for (char c : line) {
    if (c == '>') {
      while (!result.empty() && result.back() == ' ') result.pop_back();
    }
    result += c;
  }
  return result;
}

void trim_end(std::string& line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

void upper_in_place(std::string& line) {
  for (char& c : line) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// The line in pieces of at most widest_line columns, each broken at its
// last blank; a word longer than a line is broken where the line ends.
void wrap_into(std::string line, std::vector<std::string>& out) {
  while (line.size() > widest_line) {
    // The search starts at index 79, one past the last column, so a word that ends exactly at
    // column 79 stays whole.
    std::size_t cut = line.rfind(' ', widest_line);
    std::size_t rest = cut;
    // A blank at 0 would give an empty piece, so that case is cut by force too; 100 letters become
    // 79 and 21.
    if (cut == std::string::npos || cut == 0) {
      cut = widest_line;
      rest = widest_line;
    }
    std::string piece = line.substr(0, cut);
    trim_end(piece);
    out.push_back(std::move(piece));
    rest = line.find_first_not_of(' ', rest);
    line = rest == std::string::npos ? std::string() : line.substr(rest);
  }
  out.push_back(std::move(line));
}

}  // namespace

// What comes out holds no byte 0xFF and, of the bytes below 0x20, only tab, CR and LF, which the
// later steps still need.
std::string to_cp437(std::string_view utf8) {
  std::string result;
  result.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    std::optional<char32_t> code = next_code_point(utf8, at);
    if (!code) {
      result += '?';
    } else if (*code == '\t' || *code == '\r' || *code == '\n' || (*code >= 0x20 && *code < 0x7F)) {
      result += static_cast<char>(*code);
    } else if (*code < 0x20 || (*code >= 0x7F && *code < 0xA0) || *code == 0xFEFF) {
      // Control characters (Ctrl-Z, which ends a DOS text file, among them) and a byte-order mark.
    } else if (auto found = cp437_of().find(*code); found != cp437_of().end()) {
      result += found->second;
    } else {
      result += '?';
    }
  }
  return result;
}

ShapedReport shape_report(std::string_view text, bool upper_case) {
  std::vector<std::string> lines;
  for (std::string& line : split_lines(to_cp437(text))) {
    // Tabs go first, so that the blanks they become are also dropped before a '>' and at the
    // line's end.
    line = expand_tabs(line);
    if (upper_case) upper_in_place(line);
    line = without_blank_before_prompt_mark(line);
    trim_end(line);
    // Wrapped last, when the length is final; each piece then counts as a line towards the fewest
    // a report needs.
    wrap_into(std::move(line), lines);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::size_t first = 0;
  while (first < lines.size() && lines[first].empty()) ++first;
  // Blank lines inside the report still count; text of nothing but blanks leaves 0 here.
  std::size_t count = lines.size() - first;
  if (count < fewest_report_lines) {
    return {std::nullopt, "only " + std::to_string(count) + (count == 1 ? " line" : " lines") + ", fewer than " +
                              std::to_string(fewest_report_lines)};
  }
  std::string wire;
  for (std::size_t i = first; i < lines.size(); ++i) wire += lines[i] + "\r\n";
  return {std::move(wire), ""};
}

}  // namespace wxgate
