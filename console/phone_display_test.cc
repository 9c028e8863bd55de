/*
 * Checks one number for each grouped length and others that stay ungrouped: 9, 10 and 12
 * characters, an empty one, and two that are cut, such as "*70,18005550123", which loses its last
 * three characters.
 */
#include "console/phone_display.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace skyrelay {
namespace {

TEST(PhoneDisplay, GroupsSevenEightAndElevenCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"5550123", "555-0123"},           {"abcdefgh", "a-bcd-efgh"},          {"555012345", "555012345"},
      {"6145550123", "6145550123"},      {"abcdefghijk", "a-bcd-efg-hijk"},   {"123456789012", "123456789012"},
      {"1234567890123", "123456789012"}, {"*70,18005550123", "*70,18005550"}, {"", ""},
  };
  for (const auto& [number, shown] : cases) EXPECT_EQ(phone_display_form(number), shown) << number;
}

}  // namespace
}  // namespace skyrelay
