#pragma once

// Turns the bytes a terminal sends in raw mode into the two keys the
// program reads. F1 and F4 arrive as escape sequences that differ between
// terminal families:
//   xterm and most emulators   ESC O P / ESC O S
//   VT220, rxvt                ESC [ 1 1 ~ / ESC [ 1 4 ~
//   Linux console              ESC [ [ A / ESC [ [ D
//   with modifiers (xterm)     ESC [ 1 ; m P / ESC [ 1 ; m S, ESC [ 1 1 ; m ~
// Every other byte and sequence is ignored. A sequence may be split over
// any number of reads.

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace skyrelay {

class KeyDecoder {
 public:
  // Appends the keys completed by these bytes.
  void feed(std::string_view bytes, std::vector<Key>& keys);

 private:
  void take(char byte, std::vector<Key>& keys);
  void finish_sequence(std::vector<Key>& keys);
  static bool is_final_byte(char byte) { return byte >= 0x40 && byte <= 0x7E; }

  // The escape sequence read so far, ESC included; empty between sequences.
  std::string pending_;
};

}  // namespace skyrelay
