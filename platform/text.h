#pragma once

// The text helpers whose exact behaviour the rest of the program relies on.
// Texts are strings of 8-bit characters; positions count from 1. Helpers
// given a position or length out of range raise run-time error 5.

#include <cstdint>
#include <string>
#include <string_view>

namespace skyrelay {

// Up to n characters from position start; empty when start is past the end.
std::string mid_text(std::string_view text, long start, long n);
// Every character from position start to the end.
std::string mid_text(std::string_view text, long start);
// The first n characters, the whole text when n exceeds its length.
std::string left_text(std::string_view text, long n);
// Only the ASCII letters change case.
std::string upper_text(std::string_view text);
inline char upper_char(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// The digits of n preceded by "-" for a negative value, by a blank otherwise.
std::string number_text(long n);
// The number the text starts with after leading blanks (sign, digits and a
// fraction), rounded to the nearest integer; 0 when it starts with none.
long text_number(std::string_view text);
// The value of text_number as a 16-bit integer; raises the overflow error
// (6) when it does not fit.
std::int16_t text_number16(std::string_view text);
std::string repeat_char(long n, char c);

}  // namespace skyrelay
