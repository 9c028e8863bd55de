// Line-level case restoration: the all-capital text of the weather service
// turned into mixed case, one line at a time. No files, no I/O.
//
// Lines are 8-bit byte strings (they may hold NUL, CR, LF or bytes above
// 0x7F); only the ASCII letters ever change case, and a line never changes
// length during a scan.
#pragma once

#include <cstdint>
#include <string>

namespace skyrelay::edit {

// Title case for a heading line: the first letter and every letter after a
// blank, ".", "-" or "/" in capitals, except the small words, am/pm and the
// time zones of the title exceptions.
std::string title_case_line(std::string line);

struct BodyLineResult {
  bool dropped = false;       // the line is not written at all
  bool blank_before = false;  // write a line of one blank before `line`
  std::string line;
};

// Restores a body line. `sentence_carry` is 1 when the previous body line
// ended with "."; it capitalises this line's first letter and is updated for
// the next line (left alone when the line is dropped).
BodyLineResult restore_body_line(std::string line, std::int16_t& sentence_carry);

}  // namespace skyrelay::edit
