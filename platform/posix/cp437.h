#pragma once

// Code page 437 as the console shows it: every byte has a visible glyph,
// the control bytes included, so no byte ever reaches a terminal raw.

#include <string>
#include <string_view>

namespace skyrelay {

// The Unicode code point shown for a byte; 0 is shown as a blank.
char32_t cp437_code_point(unsigned char byte);

// The same glyph encoded as UTF-8.
std::string_view cp437_utf8(unsigned char byte);

// A whole text of code page 437 bytes as UTF-8.
std::string cp437_to_utf8(std::string_view text);
// The same, added to the end of `out`.
void append_cp437_as_utf8(std::string& out, std::string_view text);

}  // namespace skyrelay
