/*
 * Checks how capital-only weather text gets its small letters back, by comparing whole output
 * strings byte for byte. Heading lines go through title_case_line, which works on one line alone.
 * Body lines go through restore_body_line, which also reads and rewrites a carry: 1 after a line
 * whose last character is a period, so that the next kept line opens with a capital. The tables
 * give each line its own carry. The plain tests after them cover dropped lines, a carry passed
 * along several lines, unusual bytes and very long or cut-off input.
 */
#include "edit/case_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace skyrelay::edit {
namespace {

using namespace std::string_literals;

// ---------------------------------------------------------------------------
// Heading lines

struct HeadingCase {
  // A std::string, not a char pointer: the case written with the s suffix holds a NUL, and a
  // pointer would lose what follows it.
  std::string input;
  std::string expected;
};

// Holds no state, so each row of the table runs as an independent test.
class CaseEngineTitleCase : public testing::TestWithParam<HeadingCase> {};

TEST_P(CaseEngineTitleCase, GivesTheExpectedLine) { EXPECT_EQ(title_case_line(GetParam().input), GetParam().expected); }

// The rows show what a word needs around it. In "MST PST PDT" only the middle zone has a blank on
// both sides, so the result is "Mst PST Pdt". A blank, hyphen, slash or period starts a new word,
// but a NUL or a byte above 0x7F does not: "ROUTE\x80X" gives "Route\x80x". Runs of blanks keep
// their length.
INSTANTIATE_TEST_SUITE_P(
    Headings, CaseEngineTitleCase,
    testing::Values(HeadingCase{"400 AM EST MON JAN 3 1994", "400 AM EST Mon Jan 3 1994"},
                    HeadingCase{"ZONE FORECASTS FOR OHIO", "Zone Forecasts for Ohio"},
                    // A time zone at the line end has no blank after it.
                    HeadingCase{"UPDATED 11 PM EDT", "Updated 11 PM Edt"},
                    HeadingCase{"KEY WEST-MIAMI/DADE", "Key West-Miami/Dade"},
                    // Only a..z is capitalised: not the characters beside them, nor bytes above 0x7F.
                    HeadingCase{"`ONE {TWO \xe9THREE", "`one {two \xe9three"},
                    // " am" has no trailing blank: it fires at any word that begins with am.
                    HeadingCase{"WEST OF AMARILLO", "West of AMarillo"},
                    HeadingCase{"AMARILLO AND VICINITY", "Amarillo and Vicinity"},
                    // Small words at the line end are capitalised like any other word.
                    HeadingCase{"THE CITY OF THE", "The City of The"},
                    HeadingCase{"FOR THE AREA OR IT", "For the Area or It"},
                    HeadingCase{"1030 PM CDT FRI", "1030 PM CDT Fri"}, HeadingCase{"MST PST PDT", "Mst PST Pdt"},
                    HeadingCase{"ST.LOUIS.MO", "St.Louis.Mo"}, HeadingCase{"SNOW-", "Snow-"},
                    HeadingCase{"A  B", "A  B"}, HeadingCase{"", ""}, HeadingCase{"   ", "   "},
                    HeadingCase{"\xC9TAT ROUTE\x80X", "\xC9tat Route\x80x"},
                    HeadingCase{"NUL\0BYTE OK"s, "Nul\0byte Ok"s}));

// ---------------------------------------------------------------------------
// Body lines

struct BodyCase {
  std::string input;
  // 1 when the line before ended a sentence, otherwise 0.
  std::int16_t carry_in;
  // Whether the caller has to put a blank line in front of this one. The engine reports it
  // separately and does not place it in the text.
  bool blank_before;
  std::string expected;
  // The value left for the next line. "LOW 20." leaves 1, while "LOW 20. " leaves 0, because its
  // last character is a blank.
  std::int16_t carry_out;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// case type. Without it a failing row would be shown as raw bytes.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << "\"" << c.input << "\" carry " << c.carry_in; }
void PrintTo(const HeadingCase& c, std::ostream* os) { *os << "\"" << c.input << "\""; }

class CaseEngineBodyLine : public testing::TestWithParam<BodyCase> {};

// Checks all four results of a kept line together, since a wrong carry would only show up one line
// later in a real report.
TEST_P(CaseEngineBodyLine, GivesTheExpectedLineBlankAndCarry) {
  const BodyCase& c = GetParam();
  // The case is const and restore_body_line changes the carry through its argument, so it works on
  // a copy.
  std::int16_t carry = c.carry_in;
  const BodyLineResult result = restore_body_line(c.input, carry);
  EXPECT_FALSE(result.dropped);
  EXPECT_EQ(result.blank_before, c.blank_before);
  EXPECT_EQ(result.line, c.expected);
  EXPECT_EQ(carry, c.carry_out);
}

// Position decides many of these. "TONIGHT...CLOUDY" with carry 0 keeps a small t, but the word
// after the periods gets its capital. "LA CROSSE" at the line start asks for a blank line and
// stays small, while after "THE " it becomes "La Crosse". "ST. LOUIS" gives "st. Louis", because
// the capital comes from the period and blank before it. A line ending in FORECAST gets capitals
// throughout, apart from small words such as "for".
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, CaseEngineBodyLine,
    testing::Values(
        BodyCase{"TONIGHT...CLOUDY WITH A CHANCE OF SNOW. LOW 25 TO 30.", 0, false,
                 "tonight...Cloudy with a chance of snow. Low 25 to 30.", 1},
        BodyCase{"SOUTHWESTERN OHIO AND NORTHEASTERN KENTUCKY", 1, false, "SouthWestern Ohio and NorthEastern Kentucky",
                 0},
        BodyCase{".TONIGHT...RAIN.", 0, true, "Tonight...Rain.", 1},
        BodyCase{"LA CROSSE AND EL PASO", 0, true, "la crosse and El Paso", 0},
        BodyCase{"THE LA CROSSE AREA", 0, false, "the La Crosse Area", 0},
        BodyCase{"LIGHT RAIN IN LOS ANGELES", 0, false, "Light rain in Los Angeles", 0},
        BodyCase{"NEW YORK CITY AND NEW JERSEY", 0, true, "New York City and New Jersey", 0},
        BodyCase{"STATE FORECAST FOR OHIO", 0, true, "State Forecast for Ohio", 0},
        BodyCase{"GREATER CINCINNATI AREA FORECAST", 0, false, "Greater Cincinnati Area Forecast", 0},
        BodyCase{"NATIONAL WEATHER SERVICE COLUMBUS OH", 0, false, "National Weather Service Columbus OH", 0},
        BodyCase{"ISSUED BY THE NATIONAL WEATHER SERVICE", 0, false, "Issued by the national weather service", 0},
        BodyCase{"SNOW MAY BE HEAVY IN THE CENTRAL MOUNTAINS", 0, false, "snow May be heavy in the Central Mountains",
                 0},
        BodyCase{"ACROSS THE FL KEYS", 0, false, "across the FL Keys", 0},
        BodyCase{"COLUMBUS OH", 0, false, "columbus oh", 0},
        BodyCase{"MT. SHASTA AND ST. LOUIS", 0, false, "Mt. Shasta and st. Louis", 0},
        BodyCase{"INTERSTATE 70", 0, false, "interState 70", 0}, BodyCase{"-----", 0, false, "-----", 0},
        BodyCase{"HIGH 30. LOW 20. ", 0, false, "high 30. Low 20. ", 0}));

// For "." the text becomes empty, yet the carry is 1, since the period counts as the end of a
// sentence before it is removed. One or two blanks after a period both lead to a capital, as in
// "sunny.  Highs near 80". Day names need no carry: "MONDAY" opens its line with a capital at
// carry 0.
INSTANTIATE_TEST_SUITE_P(LineShapes, CaseEngineBodyLine,
                         testing::Values(BodyCase{"", 0, false, "", 0},
                                         // The carry is used up by an empty line as by any other kept line.
                                         BodyCase{"", 1, false, "", 0}, BodyCase{".", 0, true, "", 1},
                                         BodyCase{".", 1, true, "", 1}, BodyCase{" ", 1, false, " ", 0},
                                         BodyCase{"AB", 0, false, "ab", 0},
                                         // Only the first character is removed, after the scan saw it.
                                         BodyCase{"..RAIN", 0, true, ".Rain", 0},
                                         BodyCase{".SYNOPSIS...HIGH PRESSURE WILL BUILD.", 0, true,
                                                  "Synopsis...High pressure will build.", 1},
                                         // A line-start hyphen ends the scan after the word rules of position 1.
                                         BodyCase{"-MONDAY-TUESDAY", 0, false, "-monday-tuesday", 0},
                                         BodyCase{"MONDAY-TUESDAY/WEDNESDAY", 0, false, "Monday-Tuesday/Wednesday", 0},
                                         BodyCase{"SUNNY. HIGHS NEAR 80", 0, false, "sunny. Highs near 80", 0},
                                         BodyCase{"SUNNY.  HIGHS NEAR 80", 0, false, "sunny.  Highs near 80", 0},
                                         BodyCase{"END.", 1, false, "End.", 1}));

// The blank line and the capitals are separate results. "LAS VEGAS" gets both, "LA JUNTA" gets the
// blank line but stays "la junta", and "NEWTON" gets neither.
INSTANTIATE_TEST_SUITE_P(
    BlankLines, CaseEngineBodyLine,
    testing::Values(BodyCase{"LOS ALAMOS", 0, true, "Los Alamos", 0}, BodyCase{"LAS VEGAS", 0, true, "Las Vegas", 0},
                    BodyCase{"SAN DIEGO", 0, true, "San Diego", 0}, BodyCase{"SANTA ROSA", 0, true, "Santa Rosa", 0},
                    BodyCase{"NEW MEXICO", 0, true, "New Mexico", 0}, BodyCase{"LA JUNTA", 0, true, "la junta", 0},
                    BodyCase{"EL CENTRO", 0, true, "el centro", 0},
                    // The prefixes need their blank.
                    BodyCase{"LASSEN PEAK", 0, false, "lassen peak", 0}, BodyCase{"NEWTON", 0, false, "newton", 0},
                    BodyCase{"ELKO", 0, false, "elko", 0},
                    // "state" is tested on the first five characters only.
                    BodyCase{"STATEWIDE", 0, true, "Statewide", 0}, BodyCase{"STATE", 0, true, "State", 0},
                    BodyCase{"STAT", 0, false, "stat", 0}));

// Several words are recognised only with something after them. "THROUGH MAY" ends in "may", but
// "LATE MAY AND JUNE" has "May"; EST in mid-line stays, while EDT at the line end becomes "edt".
// The blanks at the end of "LAKE ERIE " and "IN WY AZ AND KY " are therefore part of the input and
// must not be trimmed.
INSTANTIATE_TEST_SUITE_P(
    PlacesAndWords, CaseEngineBodyLine,
    testing::Values(
        // The Louisiana code is taken by the " la " prefix, which also
        // capitalises the next word.
        BodyCase{"IN SOUTHERN LA AND EASTERN TEXAS", 0, false, "in Southern La And Eastern Texas", 0},
        BodyCase{"ACROSS LOUISIANA", 0, false, "across Louisiana", 0},
        BodyCase{"SOUTHEASTERN AND NORTHWESTERN", 0, false, "SouthEastern and NorthWestern", 0},
        BodyCase{"IN WEST VIRGINIA AND VIRGINIA", 0, false, "in West Virginia and Virginia", 0},
        BodyCase{"VIRGINIA", 0, false, "Virginia", 0}, BodyCase{"NEAR CHICAGO", 0, false, "near Chicago", 0},
        BodyCase{"LAKE-EFFECT SNOW", 0, false, "Lake-Effect snow", 0},
        BodyCase{"SEVERAL AREAS", 0, false, "several Areas", 0},
        BodyCase{"THE METROPLEX", 0, false, "the Metroplex", 0},
        BodyCase{"IN DELEWARE AND DELAWARE", 0, false, "in Deleware and delaware", 0},
        BodyCase{"WASHINGTON D. C. AREA", 0, false, "Washington D. C. Area", 0},
        BodyCase{"HAPPY NEW YEAR", 0, false, "happy New Year", 0},
        BodyCase{"ON LABOR DAY. MEMORIAL DAY", 0, false, "on Labor Day. Memorial Day", 0},
        BodyCase{"THROUGH MAY", 0, false, "through may", 0},
        BodyCase{"LATE MAY AND JUNE", 0, false, "late May and June", 0},
        BodyCase{"TIMES 5 PM EST TO 6 AM EDT", 0, false, "times 5 PM EST to 6 AM edt", 0},
        BodyCase{"BRIGHT RED SKIES AND GRAYISH CLOUDS", 0, false, "bright Red skies and Grayish clouds", 0},
        BodyCase{"LAKE ERIE ", 0, false, "Lake Erie ", 0},
        BodyCase{"IN WY AZ AND KY ", 0, false, "in WY AZ and KY ", 0},
        // "las " has no leading blank and fires inside dallas.
        BodyCase{"THE DALLAS FORT WORTH METROPLEX FORECAST", 0, false, "The dalLas Fort worth Metroplex Forecast", 0},
        BodyCase{"SAN JUAN AND VICINITY FORECAST", 0, true, "San Juan and Vicinity Forecast", 0},
        BodyCase{"FROM THE NATIONAL WEATHER SERVICE IN ALBANY NY", 0, false,
                 "from the National Weather Service In albany NY", 0}));

// Names with Mc: "mc " becomes "mC", and the word after it gets its capital.
INSTANTIATE_TEST_SUITE_P(McNames, CaseEngineBodyLine,
                         testing::Values(BodyCase{"NEAR MC KINNEY", 0, false, "near mC Kinney", 0},
                                         BodyCase{"MC ALESTER", 0, false, "mC Alester", 0},
                                         BodyCase{"MC ALESTER", 1, false, "MC Alester", 0},
                                         BodyCase{"TO MC", 0, false, "to mc", 0},
                                         BodyCase{"MCKINNEY", 0, false, "mckinney", 0},
                                         BodyCase{"-MC ALESTER", 0, false, "-mc alester", 0}));

// A dropped line must leave the carry alone, so that the sentence state passes over zone codes to
// the next kept line. "HAZARDOUS WEATHER." shows this with carry 0: its closing period does not
// set the carry. A small z counts as well.
TEST(CaseEngineDrop, ThirdCharacterZDropsTheLineAndKeepsTheCarry) {
  for (const std::string input : {"OHZ001>005", "HAZARDOUS WEATHER.", "..Z", "ohz"}) {
    for (std::int16_t carry_in : {std::int16_t{0}, std::int16_t{1}}) {
      std::int16_t carry = carry_in;
      const BodyLineResult result = restore_body_line(input, carry);
      EXPECT_TRUE(result.dropped) << input;
      EXPECT_FALSE(result.blank_before) << input;
      EXPECT_TRUE(result.line.empty()) << input;
      EXPECT_EQ(carry, carry_in) << input;
    }
  }
  // "ZZ" has no third character and is kept; three characters are enough for the test to apply.
  std::int16_t carry = 0;
  EXPECT_FALSE(restore_body_line("ZZ", carry).dropped);
  EXPECT_TRUE(restore_body_line("OHZ", carry).dropped);
}

// Runs the lines as one report. "WINDS LIGHT" gets its capital from "RAIN ENDING.", and "CLOUDY"
// gets none, because the line before it used the carry up.
TEST(CaseEngineCarry, FlowsFromLineToLine) {
  const std::vector<std::string> lines{
      "RAIN ENDING.",    // sets the carry
      "WINDS LIGHT",     // uses it
      "CLOUDY",          // none left
      "HIGH 40.",        // sets it
      ".FRIDAY...DRY.",  // uses it on the "."; sets it again
      "OHZ044",          // dropped: keeps it
      "COLDER",          // uses it
      "HIGHS IN THE 30S",
  };
  const std::vector<std::string> expected{
      "rain ending.", "Winds light", "cloudy", "high 40.", "Friday...Dry.", "", "Colder", "highs in the 30s",
  };
  // One variable for all the lines; setting it again inside the loop would hide what this test is
  // about.
  std::int16_t carry = 0;
  std::vector<std::string> output;
  // The dropped line adds an empty string here, which keeps the output in step with the expected
  // list, entry by entry.
  for (const std::string& line : lines) output.push_back(restore_body_line(line, carry).line);
  EXPECT_EQ(output, expected);
  EXPECT_EQ(carry, 0);
}

// The s suffix keeps the NUL inside the literals. "LAKE ERIE." gives "Lake erie.", because a
// period follows the name, while "LAKE ERIE " with a blank in the table above gives "Lake Erie ".
TEST(CaseEngineBytes, NulAndEightBitBytesPassUnchanged) {
  const std::string input = "RAIN\0\xC9\xFF\x1A\r\n NEAR LAKE ERIE."s;
  std::int16_t carry = 0;
  const BodyLineResult result = restore_body_line(input, carry);
  EXPECT_EQ(result.line, "rain\0\xC9\xFF\x1A\r\n near Lake erie."s);
  EXPECT_EQ(carry, 1);

  std::string every_byte;
  // The counter is an int, because a char cannot reach 256 and the loop would not end.
  for (int c = 0; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
  std::string expected = every_byte;
  for (char& c : expected) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  carry = 0;
  const BodyLineResult all = restore_body_line(every_byte, carry);
  // ASSERT rather than EXPECT, since the loop below indexes 256 bytes and would read past the end
  // of a shorter line.
  ASSERT_EQ(all.line.size(), 256u);
  for (std::size_t k = 0; k < 256; ++k) {
    // Letters are left out of the comparison, as their case depends on their neighbours; the other
    // bytes must come back as they were.
    const bool letter = (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z');
    if (!letter) {
      EXPECT_EQ(all.line[k], expected[k]) << "byte " << k;
    }
  }
}

TEST(CaseEngineLength, OneMegabyteLine) {
  const std::string unit = "SNOW MAY BE HEAVY IN THE CENTRAL MOUNTAINS ";
  const std::string unit_out = "snow May be heavy in the Central Mountains ";
  std::string input;
  std::string expected;
  // The unit is 43 bytes, so the loop stops after 24,386 copies, at 1,048,598 bytes. Each copy
  // ends in a blank, so every "MAY" meets the same neighbours.
  while (input.size() < (1u << 20)) {
    input += unit;
    expected += unit_out;
  }
  // The only period of the line, placed last: "low" stays small and the carry ends as 1.
  input += "LOW 20.";
  expected += "low 20.";
  std::int16_t carry = 0;
  const BodyLineResult result = restore_body_line(input, carry);
  EXPECT_EQ(result.line.size(), input.size());
  // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both megabyte strings on a failure.
  EXPECT_TRUE(result.line == expected);
  EXPECT_EQ(carry, 1);
}

// Each input stops before a pattern is complete, so a test reading beyond the line would show as a
// wrong capital. "FORECAS" is one letter short of the word that gives a line its title capitals:
// "in the" stays small, though "San Juan Area" is still capitalised.
TEST(CaseEngineLength, WindowsThatRunPastTheEndNeverMatch) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"IN THE MC", "in the mc"},
      {"RAIN. ", "rain. "},
      {"RAIN.  ", "rain.  "},
      {"RAIN.  X", "rain.  X"},
      {"NEW", "new"},
      {"AT 5 PM", "at 5 pm"},
      {"ERIE", "erie"},
      // Nothing follows the phrase, but the last two characters still go up.
      {"THE NATIONAL WEATHER SERVICE ", "the National Weather ServicE "},
      {"IN THE SAN JUAN AREA FORECAS", "in the San Juan Area forecas"},
  };
  for (const Case& c : cases) {
    // Set afresh for each case, so that "RAIN. " or any other input cannot affect the first letter
    // of the next one.
    std::int16_t carry = 0;
    EXPECT_EQ(restore_body_line(c.input, carry).line, c.expected) << c.input;
  }
}

}  // namespace
}  // namespace skyrelay::edit
