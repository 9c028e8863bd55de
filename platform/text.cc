/*
 * Cuts, repeats and converts texts whose positions count from 1. Bad positions and lengths meet
 * one check that raises a run-time error before the cast to an unsigned size, where -1 would
 * become a huge count. Numbers are parsed by hand into a double, then rounded and clamped to long;
 * the 16-bit form starts from that result and checks the narrower range.
 */
#include "platform/text.h"

#include <cmath>
#include <limits>

#include "platform/runtime_error.h"

namespace skyrelay {

namespace {

void require(bool condition) {
  if (!condition) throw RuntimeError(error_number::illegal_function_call);
}

double text_value(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  double sign = 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') sign = -1;
    ++i;
  }
  double value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) value += (text[i] - '0') * scale;
  }
  return sign * value;
}

}  // namespace

std::string mid_text(std::string_view text, long start, long n) {
  require(start >= 1 && n >= 0);
  // Has to come before substr, which throws std::out_of_range once its offset passes the end:
  // start 5 in "abc" means offset 4.
  if (static_cast<std::size_t>(start) > text.size()) return {};
  return std::string(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n)));
}

std::string mid_text(std::string_view text, long start) {
  require(start >= 1);
  if (static_cast<std::size_t>(start) > text.size()) return {};
  return std::string(text.substr(static_cast<std::size_t>(start - 1)));
}

std::string left_text(std::string_view text, long n) {
  require(n >= 0);
  return std::string(text.substr(0, static_cast<std::size_t>(n)));
}

std::string upper_text(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upper_char(c);
  return result;
}

std::string number_text(long n) { return n < 0 ? std::to_string(n) : " " + std::to_string(n); }

long text_number(std::string_view text) {
  // In the default rounding mode a half goes to the even neighbour: "2.5" gives 2, "3.5" gives 4.
  const double value = std::nearbyint(text_value(text));
  // A long run of digits can drive the double far past a long, even to infinity; clamping first
  // keeps the cast defined.
  constexpr double limit = static_cast<double>(std::numeric_limits<long>::max() / 2);
  if (value > limit) return std::numeric_limits<long>::max() / 2;
  if (value < -limit) return -(std::numeric_limits<long>::max() / 2);
  return static_cast<long>(value);
}

std::int16_t text_number16(std::string_view text) {
  const long value = text_number(text);
  if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max())
    throw RuntimeError(error_number::overflow);
  return static_cast<std::int16_t>(value);
}

std::string repeat_char(long n, char c) {
  require(n >= 0);
  return std::string(static_cast<std::size_t>(n), c);
}

}  // namespace skyrelay
