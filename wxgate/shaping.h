// A source's text made into a report that Skyrelay's filter and case
// engine handle well: CR LF line ends, code page 437, no trailing blanks,
// no blank before a '>' (the service's prompt), tabs as blanks, lines of at
// most 79 columns wrapped at a word, capitals when asked.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wxgate {

constexpr std::size_t widest_line = 79;
// Fewer lines than this are no report: the source failed.
constexpr std::size_t fewest_report_lines = 9;

struct ShapedReport {
  std::optional<std::string> wire_text;  // every line ended by CR LF
  std::string problem;                   // why there is none: "only 3 lines"
};

ShapedReport shape_report(std::string_view text, bool upper_case);

// The text in code page 437: UTF-8 converted, with ASCII stand-ins where
// the code page has no such character and '?' for the rest; other control
// characters than tab and the line ends (Ctrl-Z among them) dropped.
std::string to_cp437(std::string_view utf8);

}  // namespace wxgate
