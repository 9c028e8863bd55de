/*
 * Checks the shaping of reports through shape_report alone, from the text of a source to the bytes
 * on the wire. A table holds a case for each rule, a second test tries the line count on both
 * sides of its limit, and a third feeds in a long mix of byte values and checks properties that
 * must hold for whatever comes out.
 */
#include "wxgate/shaping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wxgate {
namespace {

// Eight lines after the one under test make a report long enough to send.
const std::string filler = "\n2\n3\n4\n5\n6\n7\n8\n9\n";
// The first CR LF ends the line under test, as the first line feed of the filler does.
const std::string filler_wire = "\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n";

TEST(ShapingTest, EachRuleOfTheReport) {
  struct Rule {
    const char* rule;
    std::string text;  // the source's first line(s); the filler follows
    bool upper;
    std::string wire;  // what the board gets, the filler's lines aside
  };
  // It has 87 columns, so it cannot stand on one line. Doubled, it breaks after "mph" at column
  // 72, as "becoming" would reach 81, and next after "10" at column 77.
  const std::string long_words =
      "Mostly sunny with a high near 50 and winds from the west at 10 to 15 mph becoming light";
  const std::vector<Rule> rules = {
      {"line ends become CR LF", "one\r\ntwo\rthree", false, "one\r\ntwo\r\nthree"},
      {"UTF-8 into code page 437",
       "50\xC2\xB0"
       "F caf\xC3\xA9 \xC2\xBD",
       false,
       "50\xF8"
       "F caf\x82 \xAB"},
      {"ASCII stand-ins", "\xE2\x80\x9CRain\xE2\x80\x9D \xE2\x80\x94 it\xE2\x80\x99s\xE2\x80\xA6", false,
       "\"Rain\" - it's..."},
      {"'?' for what the code page lacks", "snow \xE2\x9D\x84 here", false, "snow ? here"},
      {"'?' for a byte that is no UTF-8", "bad \xFF\xC3 byte", false, "bad ?? byte"},
      {"never a Ctrl-Z nor another control", "end\x1A of\x07 file\x7F", false, "end of file"},
      {"no 0xFF, the telnet IAC: a no-break space is a blank",
       "a\xC2\xA0"
       "b",
       false, "a b"},
      {"trailing blanks removed", "50 percent. \t ", false, "50 percent."},
      {"no blank before a '>'", "winds  > 20 mph, a>b", false, "winds> 20 mph, a>b"},
      {"tabs as blanks to the next stop of 8", "a\tb\tc", false, "a       b       c"},
      {"a long line wrapped at a word", long_words + " " + long_words, false,
       "Mostly sunny with a high near 50 and winds from the west at 10 to 15 mph\r\n"
       "becoming light Mostly sunny with a high near 50 and winds from the west at 10\r\n"
       "to 15 mph becoming light"},
      {"a word longer than a line is cut", std::string(100, 'x'), false,
       std::string(79, 'x') + "\r\n" + std::string(21, 'x')},
      {"capitals when case = upper", "Partly cloudy, caf\xC3\xA9", true, "PARTLY CLOUDY, CAF\x82"},
      {"the text as it is when case = asis", "Partly cloudy", false, "Partly cloudy"},
      {"blank lines at either end dropped", "\n\n  \nfirst", false, "first"},
  };
  for (const Rule& rule : rules) {
    ShapedReport shaped = shape_report(rule.text + filler, rule.upper);
    // A failed shaping stops the test here, before the empty optional is read.
    ASSERT_TRUE(shaped.wire_text) << rule.rule << ": " << shaped.problem;
    EXPECT_EQ(*shaped.wire_text, rule.wire + filler_wire) << rule.rule;
  }
}

TEST(ShapingTest, FewerThanNineLinesAreNoReport) {
  // The blank lines at the end do not count, which leaves eight.
  ShapedReport eight = shape_report("1\n2\n3\n4\n5\n6\n7\n8\n\n\n", false);
  EXPECT_FALSE(eight.wire_text);
  EXPECT_EQ(eight.problem, "only 8 lines, fewer than 9");
  EXPECT_EQ(shape_report("", false).problem, "only 0 lines, fewer than 9");
  // Nine lines are enough, even though the last has no line end.
  EXPECT_TRUE(shape_report("1\n2\n3\n4\n5\n6\n7\n8\n9", false).wire_text);
}

// Whatever the bytes, no line of the report is longer than 79 columns,
// ends in a blank, holds a blank before '>', a Ctrl-Z or a bare CR or LF.
TEST(ShapingTest, HoldsForAnyBytes) {
  std::string text;
  // The formula gives the same bytes on each run, and the product stays below 159 million, well
  // within an int.
  for (int i = 0; i < 20000; ++i) text += static_cast<char>((i * 7919 + i / 13) % 256);
  ShapedReport shaped = shape_report(text, true);
  ASSERT_TRUE(shaped.wire_text);
  const std::string& wire = *shaped.wire_text;
  EXPECT_EQ(wire.find('\x1A'), std::string::npos);
  EXPECT_EQ(wire.find('\xFF'), std::string::npos);
  EXPECT_EQ(wire.find(" >"), std::string::npos);
  std::size_t start = 0;
  while (start < wire.size()) {
    std::size_t end = wire.find("\r\n", start);
    // Stops here if the last line has no CR LF: npos + 2 would wrap round to 1 and the walk would
    // start over.
    ASSERT_NE(end, std::string::npos);
    std::string line = wire.substr(start, end - start);
    EXPECT_LE(line.size(), widest_line);
    // The search above took the pairs out, so a CR or LF found here stands alone.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    if (!line.empty()) {
      EXPECT_NE(line.back(), ' ');
    }
    start = end + 2;
  }
}

}  // namespace
}  // namespace wxgate
