#include "wxgate/gate_log.h"

#include <gtest/gtest.h>

#include <string>

namespace wxgate {
namespace {

// A caller's bytes reach the log as printable ASCII, and no more of them
// than the bound, however many the caller sent.
TEST(PrintableTest, EscapesWhatIsNotPrintableAndStopsAtTheBound) {
  EXPECT_EQ(printable("METRO CMH"), "METRO CMH");
  EXPECT_EQ(printable(std::string("a\r\n\0\x1B\\\x7F\xFF", 8)), "a\\x0D\\x0A\\x00\\x1B\\x5C\\x7F\\xFF");
  EXPECT_EQ(printable(std::string(100, 'x')), std::string(100, 'x'));
  EXPECT_EQ(printable(std::string(101, 'x')), std::string(100, 'x') + "...");
  EXPECT_EQ(printable(std::string(1 << 20, '\x01')).size(), 100u + 3u);
  EXPECT_EQ(printable("abcdef", 3), "abc...");
}

}  // namespace
}  // namespace wxgate
