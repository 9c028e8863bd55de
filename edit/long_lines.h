#pragma once

// How much of one line the edit holds at a time, whatever a capture holds.

#include <cstddef>

namespace skyrelay {

// A line of a capture that is longer is read in pieces of this many bytes
// (the last one shorter). Each piece is filtered, written to TEMP.DAT and
// edited as a line of its own, so it comes out as a line of its own in the
// report; the pieces of one line count as one raw line.
inline constexpr std::size_t longest_edited_line = 64 * 1024;

}  // namespace skyrelay
