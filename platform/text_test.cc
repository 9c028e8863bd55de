/*
 * Pins down the edges of the text helpers: positions just past the end, bytes outside ASCII, the
 * blank that stands in for a plus sign, and numbers too big for their type. Failures are compared
 * by run-time error number.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include "tests/support/error_of.h"

#include "platform/runtime_error.h"

namespace skyrelay {
namespace {

using testing::error_of;

TEST(TextHelpers, MidAndLeftFollowTheirBounds) {
  EXPECT_EQ(mid_text("abc", 4, 1), "");
  EXPECT_EQ(mid_text("abc", 2, 15), "bc");
  EXPECT_EQ(mid_text("abcdef", 2, 3), "bcd");
  EXPECT_EQ(left_text("abc", 5), "abc");
  EXPECT_EQ(error_of([] { mid_text("abc", 0, 1); }), 5);
  EXPECT_EQ(error_of([] { mid_text("abc", 1, -1); }), 5);
  EXPECT_EQ(error_of([] { left_text("abc", -1); }), 5);
}

TEST(TextHelpers, CaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(upper_text("ab\xe9z1-"), "AB\xe9Z1-");
  std::string lowered;
  // "@" and "[" sit directly before "A" and after "Z", so an off-by-one in the range test would
  // show here.
  for (char c : std::string_view("AB\xc9Z1-@[")) lowered += lower_char(c);
  EXPECT_EQ(lowered, "ab\xc9z1-@[");
}

TEST(TextHelpers, NumbersPrintWithASignPosition) {
  EXPECT_EQ(number_text(5), " 5");
  EXPECT_EQ(number_text(-2), "-2");
  EXPECT_EQ(number_text(0), " 0");
}

TEST(TextHelpers, TextNumberReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    long value;
  };
  // Parsing stops at the first character that cannot continue the number, so "09:05:00" gives 9
  // and " 1 2" gives 1.
  for (const Case& c : {Case{"15", 15}, Case{"  3", 3}, Case{"-4x", -4}, Case{"2.6", 3}, Case{"+7", 7}, Case{"abc", 0},
                        Case{"", 0}, Case{"09:05:00", 9}, Case{" 1 2", 1}}) {
    EXPECT_EQ(text_number(c.text), c.value) << c.text;
  }
}

TEST(TextHelpers, SixteenBitNumbersOverflowInsteadOfWrapping) {
  EXPECT_EQ(text_number16("32767"), 32767);
  EXPECT_EQ(text_number16("-32768"), -32768);
  EXPECT_EQ(error_of([] { text_number16("32768"); }), 6);
  // Too big even for a long: text_number clamps it, and the clamped value still fails the 16-bit
  // check.
  EXPECT_EQ(error_of([] { text_number16("99999999999999999999999"); }), 6);
}

}  // namespace
}  // namespace skyrelay
