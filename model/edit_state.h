#pragma once

#include <cstdint>

namespace skyrelay {

// The edit of the two captures. Written by the edit stages (edit/) only.
struct EditState {
  // The capture's first "unavailable" notice has been passed over, as the
  // one of a code that held a blank is (code_held_blank), once a program
  // start.
  bool area_notice_passed = false;
  bool state_notice_passed = false;
  // Raw lines of the capture now edited; stops at the top of 16 bits.
  std::int16_t edit_line_count = 0;
  // Body lines since the last progress mark, over the whole program start.
  int progress_count = 0;
  // What the case engine carries from one body line to the next, over both
  // reports.
  std::int16_t sentence_carry = 0;
};

}  // namespace skyrelay
