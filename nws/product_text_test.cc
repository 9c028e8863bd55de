/*
 * Checks the reading of UGC strings and of whole products. The UGC cases are short hand-written
 * lines with zones that must and must not be named; the product tests run recorded sample answers
 * through read_product and read_product_text, then cut them by zone. The samples differ in framing
 * and heading, so together they cover products with and without heading lines.
 */
#include "nws/product_text.h"

#include <gtest/gtest.h>

#include "nws/api_answers.h"
#include "nws/nws_test_fixture.h"
#include "nws/ugc.h"

namespace skyrelay::nws {
namespace {

std::vector<std::string> lines_of(std::initializer_list<const char*> lines) { return {lines.begin(), lines.end()}; }

// One UGC string with zones it must name, zones it must not, and its expiry. An empty expiry means
// that read_ugc has to refuse the lines, and the zone lists are then not looked at.
struct UgcCase {
  std::vector<std::string> lines;
  std::vector<std::string> named;
  std::vector<std::string> not_named;
  std::string expiry;  // empty: no UGC string
};

TEST(UgcTest, GroupsRangesImpliedPrefixesAndWrappedLines) {
  // Ranges include both ends: "TXZ229>234-239>247" names 231 and 234 but not 235. A prefix holds
  // until the next one, so in "ILZ003>006-019-INZ001-002" the 019 is ILZ019 and the 002 is INZ002.
  // ALL after a prefix names any zone of that prefix, and a range or list may go on in the next
  // line.
  const std::vector<UgcCase> cases = {
      {lines_of({"NDZ001-092130-"}), {"NDZ001"}, {"NDZ002", "MTZ001"}, "092130"},
      {lines_of({"NVZ030-041-100100-"}), {"NVZ030", "NVZ041"}, {"NVZ031"}, "100100"},
      {lines_of({"TXZ229>234-239>247-031015-"}),
       {"TXZ229", "TXZ231", "TXZ234", "TXZ239", "TXZ247"},
       {"TXZ235", "TXZ248", "TXZ228"},
       "031015"},
      {lines_of({"ILZ003>006-019-INZ001-002-092130-"}), {"ILZ019", "INZ001", "INZ002"}, {"ILZ001", "INZ019"}, "092130"},
      {lines_of({"IAZ004>007-015>017-023>028-033>039-044>050-057>062-070>075-", "081>086-092>097-011515-"}),
       {"IAZ004", "IAZ085", "IAZ097"},
       {"IAZ087", "IAZ098"},
       "011515"},
      {lines_of({"ILZ003-006-", "092130-"}), {"ILZ006"}, {"ILZ004"}, "092130"},
      {lines_of({"OHZALL-142100-"}), {"OHZ055", "OHZ001"}, {"INZ001"}, "142100"},
      {lines_of({"NDZ001-092130-   "}), {"NDZ001"}, {}, "092130"},  // trailing blanks of the product
      {lines_of({"NDZ001-"}), {}, {}, ""},                          // the lines end before the expiry
      {lines_of({"NDZ005>001-092130-"}), {}, {}, ""},               // a range that runs backwards
      {lines_of({"NDZ001-09213-"}), {}, {}, ""},
      {lines_of({"DIVIDE-"}), {}, {}, ""},
      {lines_of({"NDZ001 092130"}), {}, {}, ""},
  };
  for (const UgcCase& c : cases) {
    SCOPED_TRACE(c.lines.front());
    const auto ugc = read_ugc(c.lines, 0);
    if (c.expiry.empty()) {
      // A refused string has no value to look into, so the case ends here.
      EXPECT_FALSE(ugc);
      continue;
    }
    ASSERT_TRUE(ugc);
    EXPECT_EQ(ugc->expiry, c.expiry);
    // Every line of an accepted case belongs to its UGC string, so a wrapped one must report 2.
    // read_product_text relies on this count to step past it.
    EXPECT_EQ(ugc->lines, c.lines.size());
    for (const auto& zone : c.named) EXPECT_TRUE(ugc->names(zone)) << zone;
    for (const auto& zone : c.not_named) EXPECT_FALSE(ugc->names(zone)) << zone;
  }
}

// Takes the text out of a recorded JSON answer. The result of read_product is used unchecked, so
// the named sample must exist and parse.
std::string product_text_of(const char* sample_name) { return read_product(testing::sample(sample_name))->text; }

TEST(ProductTextTest, FramingLeftOutHeadingKeptSegmentsByZone) {
  const ProductText bis = read_product_text(product_text_of("product-ZFP-BIS.json"));
  EXPECT_EQ(bis.heading, lines_of({"ZONE FORECAST PRODUCT FOR WESTERN AND CENTRAL NORTH DAKOTA",
                                   "NATIONAL WEATHER SERVICE BISMARCK ND", "901 AM CDT TUE JUN 9 2015"}));
  EXPECT_EQ(bis.segments.size(), 36u);

  const auto cut = cut_to_zones(bis, {"NDZ001"});
  // Guards the fixed indexes below.
  ASSERT_GT(cut.size(), 8u);
  EXPECT_EQ(cut[0], bis.heading[0]);
  // The heading has three lines, at 0 to 2, so the separating empty line is at 3 and the segment
  // starts at 4 with its UGC line.
  EXPECT_EQ(cut[3], "");
  EXPECT_EQ(cut[4], "NDZ001-092130-");
  EXPECT_EQ(cut[5], "DIVIDE-");
  EXPECT_EQ(cut.back(), "$$");
  // The sequence line, the WMO heading and the AWIPS id must not reach the reader, wherever they
  // might have slipped in.
  for (const auto& line : cut) {
    EXPECT_NE(line, "000");
    EXPECT_EQ(line.find("FPUS53"), std::string::npos);
    EXPECT_NE(line, "ZFPBIS");
  }
}

TEST(ProductTextTest, SegmentsOfEachSampleProduct) {
  struct Case {
    const char* sample;
    std::vector<std::string> zones;
    const char* first_heading;
    const char* in_cut;      // a line the cut holds
    const char* not_in_cut;  // a line of the product it leaves out
  };
  // The SFT sample has nullptr as its heading: a UGC string comes directly after the framing, so
  // its title is a line of the segment and has to turn up in the cut instead.
  const std::vector<Case> cases = {
      {"product-ZFP-SJU.json",
       {"PRZ001"},
       "Zone Forecast for Puerto Rico and the U.S. Virgin Islands",
       "...HIGH RIP CURRENT RISK IN EFFECT THROUGH WEDNESDAY AFTERNOON...",
       "ZFPPR "},
      {"product-ZFP-AFG.json",
       {"AKZ218"},
       "ALASKA ZONE WEATHER FORECAST...RESENT",
       "D.O.T. CAMP...INIAKUK LAKE",
       "MR/CF JUL 06"},
      {"product-SFT-LKN.json", {"NVZ041"}, nullptr, "TABULAR STATE FORECAST FOR NORTHERN AND CENTRAL NEVADA", "SFTLKN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    const ProductText product = read_product_text(product_text_of(c.sample));
    if (c.first_heading != nullptr) {
      ASSERT_FALSE(product.heading.empty());
      EXPECT_EQ(product.heading[0], c.first_heading);
    } else {
      EXPECT_TRUE(product.heading.empty());
    }
    const auto cut = cut_to_zones(product, c.zones);
    ASSERT_FALSE(cut.empty());
    // Lines are compared whole, with their blanks, so an expected line must be written exactly as
    // the product has it.
    EXPECT_NE(std::find(cut.begin(), cut.end(), c.in_cut), cut.end());
    EXPECT_EQ(std::find(cut.begin(), cut.end(), c.not_in_cut), cut.end());
    // An unknown zone gives nothing at all, not a heading without a forecast.
    EXPECT_TRUE(cut_to_zones(product, {"XXZ999"}).empty());
  }
}

TEST(ProductTextTest, TwoZonesTakeTheirSegmentsInTheProductsOrder) {
  const ProductText bis = read_product_text(product_text_of("product-ZFP-BIS.json"));
  // The zones are asked for in the reverse of the product's order, so a cut built zone by zone
  // would fail the comparison below.
  const auto cut = cut_to_zones(bis, {"NDZ002", "NDZ001"});
  const auto first = std::find(cut.begin(), cut.end(), "NDZ001-092130-");
  const auto second = std::find(cut.begin(), cut.end(), "NDZ002-092130-");
  ASSERT_NE(first, cut.end());
  ASSERT_NE(second, cut.end());
  EXPECT_LT(first, second);
  // Two segments were taken, but the heading must be there once.
  EXPECT_EQ(std::count(cut.begin(), cut.end(), "ZONE FORECAST PRODUCT FOR WESTERN AND CENTRAL NORTH DAKOTA"), 1);
}

}  // namespace
}  // namespace skyrelay::nws
