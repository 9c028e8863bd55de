#pragma once

#include <cstdint>

namespace skyrelay {

// The edit of the two captures. Owned by the edit stages; the
// configuration sets the edit mode and notes the codes that held a blank.
struct EditState {
  bool jet_edit = false;
  // The area or state code held a blank: the first "unavailable" notice of
  // that capture is passed over.
  bool area_multi = false;
  bool state_multi = false;
  // Raw lines of the capture now edited; stops at the top of 16 bits.
  std::int16_t edit_line_count = 0;
  // Body lines since the last progress mark, over the whole program start.
  int progress_count = 0;
  // What the case engine carries from one body line to the next, over both
  // reports.
  std::int16_t sentence_carry = 0;
};

}  // namespace skyrelay
