/*
 * Checks that text composed for the board passes its filter with the words intact. board_drops is
 * held against hand-written lines first, and the wrapping and summary tests then use it as their
 * judge through expect_kept_and_within, so a wrong verdict there would mislead them as well.
 * rejoined undoes the wrapping, which lets words be compared wherever the breaks happen to fall.
 */
#include "nws/board_text.h"

#include <gtest/gtest.h>

namespace skyrelay::nws {
namespace {

// Empty lines pass, as they are spacing. A line without a blank is a single word, which may be
// longer than the width, so its length goes unchecked. The others may exceed the width by up to
// three columns.
void expect_kept_and_within(const std::vector<std::string>& lines, std::size_t width) {
  for (const std::string& line : lines) {
    if (line.empty()) continue;  // spacing, which the filter drops
    SCOPED_TRACE(line);
    EXPECT_FALSE(board_drops(line));
    if (line.find(' ') != std::string::npos) {
      EXPECT_LE(line.size(), width + 3);
    }
  }
}

// Leading blanks go because the wrapper may add them to hide a bad first word, and each break
// becomes one blank again. A paragraph with single blanks between its words therefore comes back
// as it went in.
std::string rejoined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    std::string_view part = line;
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    text += (text.empty() ? "" : " ") + std::string(part);
  }
  return text;
}

TEST(BoardTextTest, FilterRulesAsTheBoardApplies) {
  struct Case {
    const char* line;
    bool dropped;
  };
  // Near misses stand beside the hits: "FPA" has no blank after "FP" and is kept, while
  // "HAZARDOUS" and "A ZONE" both have "Z" as their third character. "5 TO 10 MPH" has 11
  // characters and no full stop, so it goes; the shorter "10 MPH." and ".TONIGHT" stay for the
  // full stop at one end.
  const std::vector<Case> cases = {
      {"KIDDER COUNTY FORECAST FOLLOWS", true},
      {"METRO AREA FORECAST FOR TODAY", true},
      {"FP OH IS THE STATE FORECAST", true},
      {"FPA IS NOT THE REQUEST WORD", false},
      {"DCC LINE OF THE OLD SERVICE", true},
      {"$$ END OF SEGMENT MARKER", true},
      {"HAZARDOUS WEATHER IS EXPECTED", true},
      {"A ZONE LINE READS AS ONE HERE", true},
      {"Weather service text follows", true},
      {"Session ended at twelve", true},
      {"5 TO 10 MPH", true},
      {"10 MPH.", false},
      {".TONIGHT", false},
      {"The forecast is unavailable. Sorry", true},
      {"HIGHS IN THE UPPER 70S AND WINDS", false},
      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(board_drops(c.line), c.dropped) << c.line;
}

TEST(BoardTextTest, WrappedParagraphsKeepEveryLineAndEveryWord) {
  // "Winds 5 to 10" has exactly 13 characters, the least that is kept without a full stop. The run
  // of "K" offers no word that can begin a line, and the 80 letters fit neither width.
  const std::vector<std::string> paragraphs = {
      ".TONIGHT...Variably cloudy with scattered showers. Isolated thunderstorms after midnight. Lows around 83. "
      "Southeast winds 5 to 10 mph. Chance of rain 50 percent.",
      // Words that would begin a dropped line wherever they fall.
      "Snow and wind in the hills near the lake and then Kidder County Kenmare Keene KILLDEER "
      "Weather Session METRO FP DCC $5 HAZARDS A ZONE OF Kansas winds around 15 mph.",
      "Highs in the upper 70s and north winds around 15 mph 5 mph",
      "K K K K K K K K K K K K K K K K K K K K K K K K K K K K K K K K K K K K K K K K",
      "Winds 5 to 10",
      // A blank before "$ZONE" would make "Z" the third character.
      "$ZONE $ZONE $ZONE $ZONE $ZONE $ZONE $ZONE $ZONE $ZONE $ZONE $ZONE $ZONE $ZONE $ZONE $ZONE",
      "ZZZZ $ZONE KZ AZ",
      std::string(80, 'W') + " and then rain",
      "The text of the forecast is unavailable. For now.",
  };
  for (const std::string& paragraph : paragraphs) {
    for (const std::size_t width : {66u, 40u}) {
      SCOPED_TRACE(paragraph + " at " + std::to_string(width));
      const auto lines = wrap_for_board(paragraph, width);
      ASSERT_FALSE(lines.empty());
      expect_kept_and_within(lines, width);
      std::string words = rejoined(lines);
      // The wrapper may end a short last line with a full stop of its own. It is taken off only
      // where the paragraph had none, so a lost or doubled stop in the other paragraphs still
      // shows.
      if (words.back() == '.' && paragraph.back() != '.') words.pop_back();
      std::string expected = paragraph;
      // This phrase would end the whole report, so the wrapper is expected to reword it. The
      // replacement does not contain the phrase, so searching from the start again comes to an
      // end.
      for (std::size_t at = expected.find("is unavailable."); at != std::string::npos;
           at = expected.find("is unavailable.")) {
        expected.replace(at, 15, "is not available.");
      }
      EXPECT_EQ(words, expected);
    }
  }
}

TEST(BoardTextTest, AShortLastLineTakesWordsFromTheLineBefore) {
  const auto lines =
      wrap_for_board("Highs in the upper 70s. North winds around 15 mph shifting to the northeast after 5 mph", 66);
  // The 87 characters are too many for one line of 66. The last line has no full stop at its end
  // and so needs at least 13 characters.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_GE(lines[1].size(), 13u);
  // These 11 characters are too few to be kept and there is no line before to borrow from, so a
  // full stop is added.
  EXPECT_EQ(wrap_for_board("Winds 5 mph"), std::vector<std::string>{"Winds 5 mph."});
}

TEST(BoardTextTest, PeriodsUnderAHeading) {
  const std::vector<ForecastPeriod> periods = {
      {"Tonight", "Mostly clear. Lows around 40."},
      {"New Year's Day", "Sunny, with a high near 36. West wind around 10 mph."},
      {"Thursday Night", "Cloudy."},
  };
  const auto lines = periods_text({"National Weather Service forecast for zone OHZ055"}, periods, 2);
  const std::vector<std::string> expected = {"National Weather Service forecast for zone OHZ055", "",
                                             ".TONIGHT...Mostly clear. Lows around 40.",
                                             ".NEW YEAR'S DAY...Sunny, with a high near 36. West wind around 10 mph."};
  // One heading line, the empty line, one line for Tonight and two for New Year's Day, whose 70
  // characters exceed the width. The limit of 2 leaves Thursday Night out.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], expected[0]);
  EXPECT_EQ(lines[2], expected[2]);
  EXPECT_EQ(lines[3] + " " + lines[4], expected[3]);
}

TEST(BoardTextTest, RegionsSummaryLeavesAFailedRegionOutWithANotice) {
  const std::vector<RegionForecast> regions = {
      {"Central Ohio",
       true,
       {{"Tonight", "Clear. Lows around 30."}, {"Thursday", "Sunny. Highs near 40."}, {"Thursday Night", "Cloudy."}}},
      {"Kentucky Lakes", false, {}},
  };
  // An issue time of 0 is a real time, the epoch, and not a missing one, so the third heading line
  // must still give a date.
  const auto lines = regions_text(composed_heading("State forecast for Ohio", 0), regions, 2);
  EXPECT_EQ(lines[0], "State forecast for Ohio");
  EXPECT_EQ(lines[1], "National Weather Service");
  EXPECT_EQ(lines[2], "Issued 1970-01-01 00:00 UTC");
  expect_kept_and_within(lines, 66);
  const std::string text = rejoined(lines);
  EXPECT_NE(text.find("CENTRAL OHIO..."), std::string::npos);
  EXPECT_NE(text.find(".THURSDAY...Sunny."), std::string::npos);
  // "Cloudy." occurs only in the third period, so its absence shows that the limit of 2 was kept.
  EXPECT_EQ(text.find("Cloudy."), std::string::npos);
  EXPECT_NE(text.find("KENTUCKY LAKES... The forecast for this region could not be obtained"), std::string::npos);
}

}  // namespace
}  // namespace skyrelay::nws
