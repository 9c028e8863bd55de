/*
 * Checks the path from a raw capture to a finished report at three levels. The line tests call
 * filter_raw_line and announces_unavailable directly. The whole edits call edit_local_report and
 * edit_state_report on CMHL.DAT and OHS.DAT, which pass through TEMP.DAT into CMH2.DAT and
 * OH2.DAT. The last groups start the program with edit_only set and check its exit code, log and
 * files as well. Both edits share one edit record, so the local edit has to run first wherever the
 * expected state text or progress marks depend on what it left.
 */
#include "edit/edit_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "edit/edit_test_fixture.h"
#include "platform/runtime_error.h"
#include "tests/support/expected_title.h"

namespace skyrelay {
namespace {

using edit_testing::file_of;
using edit_testing::trailer;

// ---------------------------------------------------------------------------
// The line tests

struct FilterCase {
  // Names the case in failure messages, through both PrintTo and SCOPED_TRACE.
  const char* why;
  std::string line;
  std::int16_t raw_line_number;
  // What goes to TEMP.DAT in FULL and in JET mode.
  std::vector<std::string> full;
  // Differs from the FULL result only where the line begins with a period, which JET mode replaces
  // by a blank line.
  std::vector<std::string> jet;
};

void PrintTo(const FilterCase& param, std::ostream* out) { *out << param.why; }

std::vector<std::string> stored(const FilteredLine& filtered) {
  std::vector<std::string> lines;
  if (filtered.blank_before) lines.emplace_back(" ");
  if (filtered.keep) lines.emplace_back(filtered.text);
  return lines;
}

// Has to stand above the table, which copies it: objects at namespace scope in one source file are
// initialised from top to bottom.
const std::string kept_text = "TONIGHT...CLOUDY. LOW 25.";

// Many rows would meet two rules, and so fix the order of the tests. "K." ends with a period but
// is dropped as a K line, and "(OZ)" has Z as its third character but is kept for its parenthesis.
// "..Z" lines go before JET mode can take off the period. The length limit is tried on both sides,
// with 12 characters dropped and 13 kept, and a period at either end saves a shorter line.
const std::vector<FilterCase> filter_cases{
    {"echoed local request", "METRO CMH", 1, {}, {}},
    {"any text beginning with METRO", "METROPOLITAN AREA FORECAST FOLLOWS", 9, {}, {}},
    {"echoed state request", "FP OH", 1, {}, {}},
    {"FP needs its blank", "FPUS51 KILN 031000", 2, {"FPUS51 KILN 031000"}, {"FPUS51 KILN 031000"}},
    {"DCC line", "DCC 0314 CONNECTED TO WEATHER", 3, {}, {}},
    {"K among the first four raw lines", "KILN FORECAST OFFICE REPORT", 4, {}, {}},
    {"K from the fifth raw line", "KENTUCKY AND INDIANA BORDER", 5, {" "}, {" "}},
    {"K line that would be kept anyway", "K.", 2, {}, {}},
    {"K before the Z test", "KAZOO COUNTY AND VICINITY", 7, {" "}, {" "}},
    {"parenthesis keeps a short line", "(X", 9, {" ", "(X"}, {" ", "(X"}},
    {"parenthesis before the Z test", "(OZ)", 9, {" ", "(OZ)"}, {" ", "(OZ)"}},
    {"zone code line", "OHZ049-031600-", 9, {}, {}},
    {"any third Z", "HAZARDOUS WEATHER OUTLOOK FOR TODAY", 9, {}, {}},
    {"third Z before the JET period", "..Z IS DROPPED BEFORE ITS PERIOD", 9, {}, {}},
    {"dollar line", "$ ABOVE NORMAL TEMPERATURES EXPECTED", 9, {}, {}},
    {"service session line", "Session time used: 3 minutes", 30, {}, {}},
    {"service weather line", "Weather for SJU follows.", 2, {}, {}},
    {"service words are case-sensitive",
     "SESSION TIME USED: 3 MINUTES",
     30,
     {"SESSION TIME USED: 3 MINUTES"},
     {"SESSION TIME USED: 3 MINUTES"}},
    {"lower-case request is text",
     "metro cmh forecast follows",
     1,
     {"metro cmh forecast follows"},
     {"metro cmh forecast follows"}},
    {"empty line", "", 9, {}, {}},
    {"prompt remains", " >", 9, {}, {}},
    {"12 characters", "TWELVE CHARS", 9, {}, {}},
    {"12 characters ending with a period", "TWELVE CHAR.", 9, {"TWELVE CHAR."}, {"TWELVE CHAR."}},
    {"short line beginning with a period", ".TONIGHT", 9, {".TONIGHT"}, {" ", "TONIGHT"}},
    {"13 characters", "THIRTEEN CHAR", 9, {"THIRTEEN CHAR"}, {"THIRTEEN CHAR"}},
    {"period line", ".TONIGHT...RAIN.", 9, {".TONIGHT...RAIN."}, {" ", "TONIGHT...RAIN."}},
    {"period alone", ".", 9, {"."}, {" ", ""}},
    {"report text", kept_text, 9, {kept_text}, {kept_text}},
    {"8-bit bytes",
     "CA\xC3\xB1"
     "ADA DEL ORO WASH",
     9,
     {"CA\xC3\xB1"
      "ADA DEL ORO WASH"},
     {"CA\xC3\xB1"
      "ADA DEL ORO WASH"}},
    {"third character 8-bit",
     "OH\xDA"
     "049 IS NOT A ZONE LINE",
     9,
     {"OH\xDA"
      "049 IS NOT A ZONE LINE"},
     {"OH\xDA"
      "049 IS NOT A ZONE LINE"}},
};

class FilterLineTest : public ::testing::TestWithParam<FilterCase> {};

// Runs the same line and number in both modes, so a rule that should not depend on the mode cannot
// drift apart unnoticed.
TEST_P(FilterLineTest, TheFirstTestThatAppliesDecides) {
  const FilterCase& param = GetParam();
  SCOPED_TRACE(param.why);
  EXPECT_EQ(stored(filter_raw_line(param.line, param.raw_line_number, false)), param.full);
  EXPECT_EQ(stored(filter_raw_line(param.line, param.raw_line_number, true)), param.jet);
}

INSTANTIATE_TEST_SUITE_P(Lines, FilterLineTest, ::testing::ValuesIn(filter_cases));

// The words may stand anywhere in the line, with text before and after them. filter_report asks
// this before the other line tests, so a false match would give up a whole report and not just
// lose one line.
TEST(UnavailableTest, OnlyTheExactLowerCaseWordsWithTheirPeriodCount) {
  EXPECT_TRUE(announces_unavailable("The local forecast for EKO is unavailable."));
  EXPECT_TRUE(announces_unavailable("is unavailable."));
  EXPECT_TRUE(announces_unavailable("METRO X is unavailable. TRY AGAIN"));
  EXPECT_FALSE(announces_unavailable("THE FORECAST IS UNAVAILABLE."));
  EXPECT_FALSE(announces_unavailable("The forecast is unavailable"));
  EXPECT_FALSE(announces_unavailable("is unavailable"));
  EXPECT_FALSE(announces_unavailable(""));
}

// ---------------------------------------------------------------------------
// Whole reports

// A local forecast as the service sends it: 13 raw lines, every kind of
// line the filter drops, and the prompt blank at the end.
const std::vector<std::string> local_capture{
    "METRO CMH",
    "400 AM EST MON JAN 3 1994",
    "ZONE FORECASTS FOR OHIO",
    "OHZ064-031600-",
    "UPDATED 11 PM EDT",
    "NATIONAL WEATHER SERVICE COLUMBUS OH",
    "",
    ".TONIGHT...RAIN.",
    "SOUTHWESTERN OHIO AND NORTHEASTERN KENTUCKY",
    "KILN",
    "TONIGHT...CLOUDY WITH A CHANCE OF SNOW. LOW 25 TO 30.",
    "$$",
};
// The last blank has no line end but still counts as a raw line: 12 + 1 = 13. The filter then
// drops it as a fragment.
const std::string local_capture_bytes = file_of(local_capture) + " ";

const std::string local_full_output = file_of({
                                          "400 AM EST Mon Jan 3 1994",
                                          "Zone Forecasts for Ohio",
                                          "Updated 11 PM Edt",
                                          "National Weather Service Columbus OH",
                                          " ",
                                          "Tonight...Rain.",
                                          "SouthWestern Ohio and NorthEastern Kentucky",
                                          " ",
                                          "tonight...Cloudy with a chance of snow. Low 25 to 30.",
                                      }) +
                                      trailer;

// Has the same rows as the FULL output, but here the filter itself makes the blank line before
// TONIGHT and removes the period, because the text is not restored in this mode.
const std::string local_jet_output = file_of({
                                         "400 AM EST MON JAN 3 1994",
                                         "ZONE FORECASTS FOR OHIO",
                                         "UPDATED 11 PM EDT",
                                         "NATIONAL WEATHER SERVICE COLUMBUS OH",
                                         " ",
                                         "TONIGHT...RAIN.",
                                         "SOUTHWESTERN OHIO AND NORTHEASTERN KENTUCKY",
                                         " ",
                                         "TONIGHT...CLOUDY WITH A CHANCE OF SNOW. LOW 25 TO 30.",
                                     }) +
                                     trailer;

// A state summary of 11 raw lines ending with the service's prompt.
const std::vector<std::string> state_capture{
    "FP OH",
    "ZONE FORECASTS FOR OHIO",
    "400 AM EST MON JAN 3 1994",
    "UPDATED 11 PM EDT",
    "SNOW MAY BE HEAVY IN THE CENTRAL MOUNTAINS",
    "GREATER CINCINNATI AREA FORECAST",
    "MT. SHASTA AND ST. LOUIS",
    "INTERSTATE 70",
    "ACROSS THE FL KEYS",
    "HIGH 30. LOW 20. ",
};
// Ten lines and an unterminated prompt. The prompt is two characters long and is dropped, while
// "INTERSTATE 70" is kept with exactly the 13 characters a line needs.
const std::string state_capture_bytes = file_of(state_capture) + " >";

// The local forecast ends a sentence, so the state summary's first body
// line starts with a capital.
const std::string state_full_output = file_of({
                                          "Zone Forecasts for Ohio",
                                          "400 AM EST Mon Jan 3 1994",
                                          "Updated 11 PM Edt",
                                          "Snow May be heavy in the Central Mountains",
                                          "Greater Cincinnati Area Forecast",
                                          "Mt. Shasta and st. Louis",
                                          "interState 70",
                                          "across the FL Keys",
                                          "high 30. Low 20. ",
                                      }) +
                                      trailer;

// Adds the two sample captures and short ways to replace them. The settings, channels and files
// come from the base fixture.
class EditDriverTest : public edit_testing::EditTest {
 protected:
  void write_captures() {
    files().write("CMHL.DAT", local_capture_bytes);
    files().write("OHS.DAT", state_capture_bytes);
  }
  // Replaces the whole local capture and adds no prompt, so n strings give n raw lines as long as
  // none exceeds the 64 KiB limit.
  void local_lines(const std::vector<std::string>& lines, const std::string& line_end = "\r\n") {
    files().write("CMHL.DAT", file_of(lines, line_end));
  }
  void state_lines(const std::vector<std::string>& lines) { files().write("OHS.DAT", file_of(lines)); }
};

TEST_F(EditDriverTest, TheLocalEditCountsForItselfWhateverAStateEditLeft) {
  // What a state edit leaves when an in-place switch follows it.
  edit().edit_line_count = 12;
  // Were the 12 kept, 12 + 3 = 15 would pass the limit of 8 and this capture would be edited as
  // complete.
  local_lines({"ONE", "TWO", "THREE"});
  EXPECT_EQ(edit_local_report(run), StageOutcome::switch_to_secondary);
  EXPECT_EQ(edit().edit_line_count, 3);
}

// The raw line count is 16 bits wide and stops at its top rather than
// wrapping to a count that would call the capture incomplete.
TEST_F(EditDriverTest, TheRawLineCountStopsAtTheTopOfSixteenBits) {
  // Three lines more than the 32767 the counter can hold. Wrapped to 16 bits, 32770 would be
  // -32766 and the capture would be given up. Each line is a fragment, so counting is all that
  // happens to them.
  local_lines(std::vector<std::string>(32770, "X"));
  EXPECT_EQ(edit_local_report(run), StageOutcome::proceed);
  EXPECT_EQ(edit().edit_line_count, 32767);
}

TEST_F(EditDriverTest, AFullEditWritesBothReportsWithTheStatusLinesInOrder) {
  open_log();
  write_captures();
  EXPECT_EQ(edit_local_report(run), StageOutcome::proceed);
  EXPECT_EQ(file("CMH2.DAT"), local_full_output);
  // The local text ends with "Low 25 to 30.", and the state edit below needs this carry for the
  // capital of "Snow".
  EXPECT_EQ(edit().sentence_carry, 1);
  EXPECT_EQ(edit_state_report(run), StageOutcome::end_run);
  EXPECT_EQ(file("OH2.DAT"), state_full_output);
  EXPECT_TRUE(outcome().weather_obtained);
  // Both channels must be closed at the end, whichever way a report is finished or given up; the
  // tests for those other ways check the same.
  EXPECT_FALSE(channels.is_open(read_channel));
  EXPECT_FALSE(channels.is_open(write_channel));
  // 5 + 6 body lines: one mark, at the end of the state summary.
  EXPECT_EQ(screen(), (std::vector<std::string>{"Editing the weather report(s)", "Full Edit invoked",
                                                "Local Forecast edit in progress...", "",
                                                "State Summary edit in progress...", "Working...", "Finished!"}));
  // The log holds status lines only. The progress mark and the row that edit_report ends before
  // the second report appear on the screen alone.
  EXPECT_EQ(file("SR.LOG"),
            file_of({"Editing the weather report(s)", "Full Edit invoked", "Local Forecast edit in progress...",
                     "State Summary edit in progress...", "Finished!"}));
  // The captures are input only and must survive the edit, since an edit-only run reads them
  // again.
  EXPECT_EQ(files().contents("CMHL.DAT"), local_capture_bytes);
  EXPECT_EQ(files().contents("OHS.DAT"), state_capture_bytes);
}

// TEMP.DAT shows the step between filter and restoration. In FULL mode the leading period is still
// there, and it is the restoration that turns it into a blank line.
TEST_F(EditDriverTest, TheScratchFileHoldsTheKeptLinesOfTheLastReport) {
  write_captures();
  edit_local_report(run);
  EXPECT_EQ(file("TEMP.DAT"), file_of({"400 AM EST MON JAN 3 1994", "ZONE FORECASTS FOR OHIO", "UPDATED 11 PM EDT",
                                       "NATIONAL WEATHER SERVICE COLUMBUS OH", ".TONIGHT...RAIN.",
                                       "SOUTHWESTERN OHIO AND NORTHEASTERN KENTUCKY", " ",
                                       "TONIGHT...CLOUDY WITH A CHANCE OF SNOW. LOW 25 TO 30."}));
  // The second edit opens TEMP.DAT afresh, so none of the local lines may remain in it.
  edit_state_report(run);
  EXPECT_EQ(file("TEMP.DAT"), file_of(std::vector<std::string>(state_capture.begin() + 1, state_capture.end())));
}

// In JET mode the filtered lines go to the report without a change of case, so the expected text
// can be read straight from the captures.
TEST_F(EditDriverTest, AJetEditCopiesTheFilteredLinesInCapitals) {
  open_log();
  use_jet_edit();
  write_captures();
  EXPECT_EQ(edit_local_report(run), StageOutcome::proceed);
  EXPECT_EQ(file("CMH2.DAT"), local_jet_output);
  EXPECT_EQ(edit_state_report(run), StageOutcome::end_run);
  // Only the echoed request is missing from the state text. The summary has no K line and no
  // leading period, so nothing turns into a blank line.
  EXPECT_EQ(file("OH2.DAT"),
            file_of(std::vector<std::string>(state_capture.begin() + 1, state_capture.end())) + trailer);
  // Restoring the case is what moves the sentence carry and the progress count; JET mode leaves
  // both at 0.
  EXPECT_EQ(edit().sentence_carry, 0);
  EXPECT_EQ(edit().progress_count, 0);
  // One list serves for screen and log, as JET mode writes neither progress marks nor the extra
  // screen row that ends them.
  const std::vector<std::string> lines{"Editing the weather report(s)", "JET EDIT invoked",
                                       "Local Forecast edit in progress...", "State Summary edit in progress...",
                                       "Finished!"};
  EXPECT_EQ(screen(), lines);
  EXPECT_EQ(file("SR.LOG"), file_of(lines));
}

// A mark appears after every 11 body lines, and the count goes on from one report to the next. The
// 15 local lines give one mark and leave 4. The first 7 of the 20 state lines complete the next
// 11, another 11 give the third mark, and 2 are left over.
TEST_F(EditDriverTest, WorkingCountsBodyLinesAcrossBothReports) {
  open_log();
  const std::string heading = "HEADING OF THE REPORT";
  // The echoed request is dropped, and the next three lines are the heading, which does not count
  // towards the marks.
  std::vector<std::string> local{"METRO CMH", heading, heading, heading};
  for (int line = 0; line < 15; ++line) local.push_back("CLOUDY WITH LIGHT WINDS " + std::to_string(line));
  std::vector<std::string> summary{"FP OH", heading, heading, heading};
  for (int line = 0; line < 20; ++line) summary.push_back("SUNNY WITH LIGHT WINDS " + std::to_string(line));
  local_lines(local);
  state_lines(summary);
  // The order matters: with the state edit first, its 20 lines would give one mark and the local
  // 15 would give two.
  edit_local_report(run);
  edit_state_report(run);
  // 11 of the local lines, then 4 + 7 and 11 more.
  EXPECT_EQ(screen(), (std::vector<std::string>{
                          "Editing the weather report(s)", "Full Edit invoked", "Local Forecast edit in progress...",
                          "Working...", "State Summary edit in progress...", "Working...Working...", "Finished!"}));
  EXPECT_EQ(edit().progress_count, 2);
  EXPECT_EQ(file("SR.LOG").find("Working"), std::string::npos);
}

// One capture made of equal lines, to keep the number of raw lines apart from the number of lines
// that pass the filter.
struct CompletenessCase {
  int raw_lines;
  // Selects the text: a sentence that passes the filter, or "$$", which is dropped every time.
  bool kept;
  StageOutcome outcome;
};

void PrintTo(const CompletenessCase& param, std::ostream* out) {
  *out << param.raw_lines << (param.kept ? " kept" : " dropped") << " raw lines";
}

// The parameter comes in through WithParamInterface, because EditDriverTest already is a test
// fixture; TestWithParam would bring in the testing::Test base a second time.
class CompletenessTest : public EditDriverTest, public ::testing::WithParamInterface<CompletenessCase> {};

TEST_P(CompletenessTest, NineRawLinesAreNeededWhateverIsKept) {
  const CompletenessCase& param = GetParam();
  // A report from an earlier run, to show whether an incomplete capture touches the output.
  files().write("CMH2.DAT", "LAST RUN\r\n");
  local_lines(std::vector<std::string>(param.raw_lines, param.kept ? "CLOUDY AND COLD TONIGHT" : "$$"));
  EXPECT_EQ(edit_local_report(run), param.outcome);
  const bool complete = param.outcome == StageOutcome::proceed;
  EXPECT_EQ(outcome().call_failed, complete ? 0 : 1);
  EXPECT_FALSE(channels.is_open(read_channel));
  EXPECT_FALSE(channels.is_open(write_channel));
  // Looks for the message among the screen rows wherever it stands, as the rows before it do not
  // matter here.
  const auto rows = screen();
  const bool reported =
      std::find(rows.begin(), rows.end(), "The weather forecast appears to be incomplete") != rows.end();
  EXPECT_EQ(reported, !complete);
  if (!complete) {
    // The completeness test comes before the report is opened for writing, so the old text is
    // still there.
    EXPECT_EQ(file("CMH2.DAT"), "LAST RUN\r\n");
  } else if (!param.kept) {
    // Nine dropped lines are a complete capture with nothing in it: the report is written and
    // consists of the trailer.
    EXPECT_EQ(file("CMH2.DAT"), trailer);
  }
}

// Both sides of the limit, 8 and 9, once with lines that are kept and once with lines that are
// dropped. The outcome must not change with the filter.
INSTANTIATE_TEST_SUITE_P(Counts, CompletenessTest,
                         ::testing::Values(CompletenessCase{0, true, StageOutcome::switch_to_secondary},
                                           CompletenessCase{8, true, StageOutcome::switch_to_secondary},
                                           CompletenessCase{9, true, StageOutcome::proceed},
                                           CompletenessCase{8, false, StageOutcome::switch_to_secondary},
                                           CompletenessCase{9, false, StageOutcome::proceed}));

TEST_F(EditDriverTest, AnIncompleteStateSummaryKeepsTheLocalReportAndClearsTheResult) {
  write_captures();
  // Overwrites the summary from write_captures with one of two raw lines, far below the nine that
  // are needed.
  state_lines({"FP OH", "SHORT TERM FORECAST"});
  edit_local_report(run);
  // Set by hand, so that the false value below can only come from the state edit clearing it.
  outcome().weather_obtained = true;
  EXPECT_EQ(edit_state_report(run), StageOutcome::switch_to_secondary);
  EXPECT_FALSE(outcome().weather_obtained);
  EXPECT_TRUE(outcome().call_failed);
  // The local report was finished before the state edit started, and giving up the summary must
  // not undo it.
  EXPECT_EQ(file("CMH2.DAT"), local_full_output);
  EXPECT_FALSE(files().exists("OH2.DAT"));
}

// ---------------------------------------------------------------------------
// Unavailable reports

const std::string unavailable_line = "The local forecast for EKO is unavailable.";

TEST_F(EditDriverTest, AnUnavailableLocalReportIsGivenUpAndItsOutputFileLeftAlone) {
  open_log();
  files().write("CMH2.DAT", "LAST RUN\r\n");
  // Twenty lines are more than enough, so a report given up here is given up for the announcement
  // and not for its length.
  std::vector<std::string> lines(20, "CLOUDY AND COLD TONIGHT");
  // Two lines have already reached TEMP.DAT when the announcement is read; they must not find
  // their way into CMH2.DAT.
  lines[2] = unavailable_line;
  local_lines(lines);
  // The local report is not the last one, so the run goes on to the state summary instead of
  // asking for the second number.
  EXPECT_EQ(edit_local_report(run), StageOutcome::proceed);
  EXPECT_EQ(file("CMH2.DAT"), "LAST RUN\r\n");
  EXPECT_FALSE(outcome().call_failed);
  EXPECT_FALSE(channels.is_open(read_channel));
  EXPECT_FALSE(channels.is_open(write_channel));
  // The three lines must follow each other directly: the title, the announcement, and the name of
  // the file that keeps its old text.
  EXPECT_NE(file("SR.LOG").find("Local Forecast edit in progress...\r\n"
                                "Some or all of the local forecast is unavailable\r\n"
                                "The local report CMH2.DAT is left as it was\r\n"),
            std::string::npos);
}

TEST_F(EditDriverTest, AMultiWordAreaSparesOneUnavailableLineWhichIsNeverWritten) {
  // JET mode leaves the text as it is, so the lines that passed the filter can be compared
  // directly.
  use_jet_edit();
  // The blank inside the code is what grants the spare. The capture is still CMHL.DAT, because its
  // name is taken from run.setup and not from this setting.
  run.settings.forecast_area = "NEW YOR";
  // Nine raw lines, the fewest that make a complete capture. The spared announcement is one of
  // them, so it has to be counted although it is not written.
  local_lines({"METRO NEW YOR", "The forecast for NEW is unavailable.", "NEW YORK CITY FORECAST", "TONIGHT...SNOW.",
               "HEAVY AT TIMES TONIGHT", "LOWS AROUND 20 TONIGHT", "NORTH WINDS 10 TO 15", "TOMORROW...CLEARING",
               "HIGHS AROUND 30 TOMORROW"});
  EXPECT_EQ(edit_local_report(run), StageOutcome::proceed);
  EXPECT_TRUE(edit().area_notice_passed);
  EXPECT_EQ(file("CMH2.DAT"),
            file_of({"NEW YORK CITY FORECAST", "TONIGHT...SNOW.", "HEAVY AT TIMES TONIGHT", "LOWS AROUND 20 TONIGHT",
                     "NORTH WINDS 10 TO 15", "TOMORROW...CLEARING", "HIGHS AROUND 30 TOMORROW"}) +
                trailer);
  const auto rows = screen();
  // The announcement is reported even when it is spared, but the line about the file left as it
  // was belongs to a report that is given up.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "Some or all of the local forecast is unavailable"), 1);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "The local report CMH2.DAT is left as it was"), 0);
}

TEST_F(EditDriverTest, TheSpareIsUsedOnlyOnce) {
  run.settings.forecast_area = "NEW YOR";
  std::vector<std::string> lines(20, "CLOUDY AND COLD TONIGHT");
  // The first announcement uses up the spare and the filter goes on; the second, nine lines later,
  // ends the report.
  lines[1] = unavailable_line;
  lines[10] = unavailable_line;
  local_lines(lines);
  EXPECT_EQ(edit_local_report(run), StageOutcome::proceed);
  EXPECT_FALSE(files().exists("CMH2.DAT"));
  // Again, as after an in-place switch: the spare is gone.
  lines[10] = "CLOUDY AND COLD TONIGHT";
  // Only one announcement is left in the capture now. It still ends the report, because
  // area_notice_passed stays set in the edit record between the two edits.
  local_lines(lines);
  EXPECT_EQ(edit_local_report(run), StageOutcome::proceed);
  EXPECT_FALSE(files().exists("CMH2.DAT"));
}

struct StateUnavailableCase {
  // Not passed on as a number: any value but 0 selects a state code with a blank in it.
  std::int16_t state_multi;
  StageOutcome outcome;
  // Whether the summary is written in spite of the announcement.
  bool written;
};

void PrintTo(const StateUnavailableCase& param, std::ostream* out) { *out << "state_multi " << param.state_multi; }

class StateUnavailableTest : public EditDriverTest, public ::testing::WithParamInterface<StateUnavailableCase> {};

TEST_P(StateUnavailableTest, AnUnavailableStateSummaryAsksForTheSecondaryNumberUnlessSpared) {
  const StateUnavailableCase& param = GetParam();
  write_captures();
  std::vector<std::string> summary = state_capture;
  // Placed after the echoed request. It adds a raw line to the 10 of the sample, but no line to
  // the output.
  summary.insert(summary.begin() + 1, "The state forecast for OH is unavailable.");
  state_lines(summary);
  files().write("OH2.DAT", "LAST RUN\r\n");
  // A blank in the state code spares one notice.
  run.settings.state_code = param.state_multi != 0 ? "N Y" : "OH";
  // Run first for its closing period: state_full_output expects the capital in "Snow May be
  // heavy".
  edit_local_report(run);
  EXPECT_EQ(edit_state_report(run), param.outcome);
  EXPECT_EQ(edit().state_notice_passed, param.state_multi != 0);
  // An unavailable report is not a failed call. The outcome still asks for the second number, and
  // only the incomplete captures set this flag.
  EXPECT_FALSE(outcome().call_failed);
  EXPECT_EQ(outcome().weather_obtained, param.written ? 1 : 0);
  EXPECT_EQ(file("OH2.DAT"), param.written ? state_full_output : "LAST RUN\r\n");
  // Whatever becomes of the summary, the finished local report stays.
  EXPECT_EQ(file("CMH2.DAT"), local_full_output);
  const auto rows = screen();
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "Some or all of the state forecast is unavailable"), 1);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "The state report OH2.DAT is left as it was"), param.written ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Spare, StateUnavailableTest,
                         ::testing::Values(StateUnavailableCase{0, StageOutcome::switch_to_secondary, false},
                                           StateUnavailableCase{1, StageOutcome::end_run, true}));

// ---------------------------------------------------------------------------
// Bad input

struct BadCaptureCase {
  const char* why;
  // The bytes as they lie in the file, line ends included, since several cases are about the line
  // ends themselves.
  std::string capture;
  StageOutcome outcome;
  std::string output;  // the local output file in JET mode, when written
};

void PrintTo(const BadCaptureCase& param, std::ostream* out) { *out << param.why; }

// Nine is the smallest number of raw lines that counts as complete, so a case fails as soon as one
// of them is lost.
std::string nine_lines_with(const std::string& line, const std::string& line_end = "\r\n") {
  return file_of(std::vector<std::string>(9, line), line_end);
}

// 23 characters that meet none of the dropping rules, so in JET mode the line comes out as it went
// in.
const std::string report_line = "CLOUDY AND COLD TONIGHT";
const std::string megabyte_line(1 << 20, 'W');
// The longest piece the filter reads at a time. A megabyte line gives 1,048,576 / 65,536 = 16 of
// them.
const std::string piece_of_megabyte_line(64 * 1024, 'W');

// The length 26 is given because a plain literal would end at its NUL. A megabyte line and seven
// more make 8 raw lines, not 23, so that capture is incomplete. In the case of pieces filtered as
// lines, "OHZ049" is dropped for its Z, while the "." left over from the second long line becomes
// a blank line and an empty one. LF alone ends no line, so nine such lines are a single raw line.
const std::vector<BadCaptureCase> bad_captures{
    {"NUL bytes are dropped", std::string("CLOUDY AND\0 COLD TONIGHT\r\n", 26) + nine_lines_with(std::string("\0", 1)),
     StageOutcome::proceed, file_of({report_line}) + trailer},
    {"Ctrl-Z ends the capture", nine_lines_with(report_line) + "\x1A" + nine_lines_with("AFTER THE END OF FILE"),
     StageOutcome::proceed, nine_lines_with(report_line) + trailer},
    {"Ctrl-Z cuts a capture short",
     file_of(std::vector<std::string>(8, report_line)) + "\x1A" + nine_lines_with(report_line),
     StageOutcome::switch_to_secondary, ""},
    {"8-bit bytes pass unchanged",
     nine_lines_with("CA\xC3\xB1"
                     "ADA DEL ORO \xFF\x80"),
     StageOutcome::proceed,
     nine_lines_with("CA\xC3\xB1"
                     "ADA DEL ORO \xFF\x80") +
         trailer},
    {"CR-only line ends", nine_lines_with(report_line, "\r"), StageOutcome::proceed,
     nine_lines_with(report_line) + trailer},
    {"LF-only line ends make one raw line", nine_lines_with(report_line, "\n"), StageOutcome::switch_to_secondary, ""},
    {"CR CR LF line ends give empty lines", nine_lines_with(report_line, "\r\r\n"), StageOutcome::proceed,
     nine_lines_with(report_line) + trailer},
    {"a line of a megabyte comes in lines of 64 KiB", megabyte_line + "\r\n" + nine_lines_with("$$"),
     StageOutcome::proceed, file_of(std::vector<std::string>(16, piece_of_megabyte_line)) + trailer},
    {"a line of 64 KiB comes whole", piece_of_megabyte_line + "\r\n" + nine_lines_with("$$"), StageOutcome::proceed,
     piece_of_megabyte_line + "\r\n" + trailer},
    {"the pieces of a long line count as one raw line",
     megabyte_line + "\r\n" + file_of(std::vector<std::string>(7, report_line)), StageOutcome::switch_to_secondary, ""},
    {"a long line's pieces are filtered each as a line",
     std::string(64 * 1024, 'W') + "OHZ049\r\n" + std::string(64 * 1024, 'W') + ".\r\n" + nine_lines_with("$$"),
     StageOutcome::proceed, file_of({std::string(64 * 1024, 'W'), std::string(64 * 1024, 'W'), " ", ""}) + trailer},
    {"empty capture", "", StageOutcome::switch_to_secondary, ""},
    {"only prompts", nine_lines_with(" >") + " >", StageOutcome::proceed, trailer},
    {"only prompt blanks", " ", StageOutcome::switch_to_secondary, ""},
};

// Used by two tests, so each capture is run in JET mode and in FULL mode.
class BadCaptureTest : public EditDriverTest, public ::testing::WithParamInterface<BadCaptureCase> {};

TEST_P(BadCaptureTest, TheFilterFollowsItsRules) {
  const BadCaptureCase& param = GetParam();
  SCOPED_TRACE(param.why);
  // Without the change of case the output shows exactly what reading and filtering made of the
  // bytes.
  use_jet_edit();
  files().write("CMHL.DAT", param.capture);
  EXPECT_EQ(edit_local_report(run), param.outcome);
  EXPECT_EQ(file("CMH2.DAT"), param.output);
}

// The outcome must be the same in both modes, because completeness is decided before the case is
// restored. The text itself is not compared here, since the table holds the JET form.
TEST_P(BadCaptureTest, TheFullEditNeverFails) {
  const BadCaptureCase& param = GetParam();
  SCOPED_TRACE(param.why);
  files().write("CMHL.DAT", param.capture);
  EXPECT_EQ(edit_local_report(run), param.outcome);
  EXPECT_EQ(files().exists("CMH2.DAT"), param.outcome == StageOutcome::proceed);
}

INSTANTIATE_TEST_SUITE_P(Captures, BadCaptureTest, ::testing::ValuesIn(bad_captures));

TEST_F(EditDriverTest, AnEndlessCaptureStaysCompleteAndKeepsBlankingKLines) {
  use_jet_edit();
  // Far beyond the 32767 where the counter stops, with each line but the last dropped.
  std::vector<std::string> lines(40000, "$$");
  // At a count held at 32767 this K line becomes a blank line. A 16-bit count that wrapped would
  // stand at -25536, below 5, and the line would disappear.
  lines.back() = "KENTUCKY AND INDIANA BORDER";
  local_lines(lines);
  EXPECT_EQ(edit_local_report(run), StageOutcome::proceed);
  EXPECT_EQ(file("CMH2.DAT"), " \r\n" + trailer);
}

// ---------------------------------------------------------------------------
// Through the run sequence, without a call

const std::vector<std::string> edit_only_config{
    "COM1:", "2400", "CMH", "CMH2.DAT", "5551234", "ATDT", "AT&M0", "OH",      "COLOR",
    "15",    "3",    "3",   "LOG",      "BEEP",    "NONE", "FULL",  "OH2.DAT", "YES",
};

class EditOnlyRunTest : public EditDriverTest {
 protected:
  // The base fixture has to be set up first, as this step adds to its files and options.
  void SetUp() override {
    EditDriverTest::SetUp();
    files().write("SR.CFG", file_of(edit_only_config));
    options.edit_only = true;
  }
  // The report lines, a blank line and the program's trailer line.
  void expect_report(const std::string& name, const std::string& expected_with_test_trailer) {
    // The expected texts end with the fixture's own trailer. It is cut off by its length, because
    // a program run writes its title and a credit instead.
    const std::string report = expected_with_test_trailer.substr(0, expected_with_test_trailer.size() - trailer.size());
    const std::string written = file(name);
    const std::string trailer_start = " \r\n" + expected_title + " - ";
    // Stops the check when the file is too short; the second substr below would throw if its start
    // lay beyond the end.
    ASSERT_GT(written.size(), report.size() + trailer_start.size());
    EXPECT_EQ(written.substr(0, report.size() + trailer_start.size()), report + trailer_start);
    const std::string credit = written.substr(report.size() + trailer_start.size());
    EXPECT_TRUE(credit.ends_with("\r\n"));
    // The first CR must be the one in the final line end, so no further line can follow the
    // credit.
    EXPECT_EQ(credit.find('\r'), credit.size() - 2) << "one trailer line";
  }
  std::string log() { return files().contents("SR.LOG"); }
};

// The log lines are searched as one block, which checks their order as well, from the first
// announcement to the final result.
TEST_F(EditOnlyRunTest, EditsBothCapturesWithoutTouchingTheModem) {
  write_captures();
  EXPECT_EQ(run_program(), 0);
  expect_report("CMH2.DAT", local_full_output);
  expect_report("OH2.DAT", state_full_output);
  EXPECT_NE(
      log().find(file_of({"Editing the weather report(s)", "Full Edit invoked", "Local Forecast edit in progress...",
                          "State Summary edit in progress...", "Finished!", "Program ending",
                          "************************************", "* Weather information was obtained *"})),
      std::string::npos);
  EXPECT_EQ(log().find("Working"), std::string::npos);
  EXPECT_EQ(platform.serial_opens(), 0);
  EXPECT_EQ(platform.line().received(), "");
  // A run that ends normally removes its scratch file; the runs that end in a trapped error below
  // keep it.
  EXPECT_FALSE(files().exists("TEMP.DAT"));
  EXPECT_EQ(files().contents("CMHL.DAT"), local_capture_bytes);
  EXPECT_EQ(files().contents("OHS.DAT"), state_capture_bytes);
}

// Obtained, with yesterday's local report: the log names the report kept.
TEST_F(EditOnlyRunTest, AnUnavailableLocalReportKeepsItsFileAndTheRunIsObtained) {
  write_captures();
  std::vector<std::string> lines = local_capture;
  // Second line of the capture, after the echoed request. The area CMH has no blank, so there is
  // no spare and the first announcement decides.
  lines.insert(lines.begin() + 1, "The local forecast for CMH is unavailable.");
  local_lines(lines);
  files().write("CMH2.DAT", "YESTERDAY\r\n");
  EXPECT_EQ(run_program(), 0);
  EXPECT_EQ(file("CMH2.DAT"), "YESTERDAY\r\n");
  // Checked by its trailer and not by its whole text: the local report is given up before its case
  // is restored, so it leaves no sentence carry for the first body line of the summary.
  EXPECT_NE(file("OH2.DAT").find(" \r\n" + expected_title + " - "), std::string::npos);
  EXPECT_NE(
      log().find(file_of({"Local Forecast edit in progress...", "Some or all of the local forecast is unavailable",
                          "The local report CMH2.DAT is left as it was", "State Summary edit in progress..."})),
      std::string::npos);
  EXPECT_NE(log().find("* Weather information was obtained *"), std::string::npos);
}

TEST_F(EditOnlyRunTest, AnIncompleteCaptureEndsTheRunInsteadOfCallingAgain) {
  write_captures();
  // Two raw lines, the number the log line below has to name.
  state_lines({"FP OH", "SHORT TERM FORECAST"});
  // In a normal call this outcome leads to the second number. An edit-only run has nobody to call,
  // so it ends with code 5.
  EXPECT_EQ(run_program(), 5);
  expect_report("CMH2.DAT", local_full_output);
  EXPECT_FALSE(files().exists("OH2.DAT"));
  EXPECT_NE(log().find(file_of({"The weather forecast appears to be incomplete",
                                "The state capture OHS.DAT has 2 raw lines, a report more than 8; OH2.DAT is left as "
                                "it was",
                                "Program ending"})),
            std::string::npos)
      << log();
  // No serial port was opened, which shows that the program did not try to dial.
  EXPECT_EQ(platform.serial_opens(), 0);
}

struct MissingCaptureCase {
  // The capture that is taken away before the run.
  const char* missing;
  // The first log line of the error, with the number of the section that was being run.
  const char* report;
  // The line after the report: what failed, on what, and why.
  const char* detail;
  // True when the local edit was finished before the missing file was needed.
  bool local_written;
};

void PrintTo(const MissingCaptureCase& param, std::ostream* out) { *out << param.missing; }

class MissingCaptureTest : public EditOnlyRunTest, public ::testing::WithParamInterface<MissingCaptureCase> {};

TEST_P(MissingCaptureTest, IsTrappedAsFileNotFoundInItsSection) {
  const MissingCaptureCase& param = GetParam();
  write_captures();
  files().remove(param.missing);
  EXPECT_EQ(run_program(), 5);
  // Error, detail and program end are searched as one string, so nothing may be logged between
  // them.
  EXPECT_NE(log().find(std::string(param.report) + "\r\n" + param.detail + "\r\nProgram ending\r\n"), std::string::npos)
      << log();
  EXPECT_EQ(files().exists("CMH2.DAT"), param.local_written);
  // A trapped error leaves the scratch file for inspection.
  EXPECT_TRUE(files().exists("TEMP.DAT"));
}

// The section number tells the two openings apart, 2390 for the local capture and 2400 for the
// state capture. The state capture is opened only after the local edit, so CMH2.DAT exists in the
// second case.
INSTANTIATE_TEST_SUITE_P(
    Captures, MissingCaptureTest,
    ::testing::Values(MissingCaptureCase{"CMHL.DAT", "FILE NOT FOUND has been detected near program line :  2390 ",
                                         "Opening for reading CMHL.DAT (the local capture, named after SR.CFG line 3): "
                                         "No such file or directory.",
                                         false},
                      MissingCaptureCase{"OHS.DAT", "FILE NOT FOUND has been detected near program line :  2400 ",
                                         "Opening for reading OHS.DAT (the state capture, named after SR.CFG line 8): "
                                         "No such file or directory.",
                                         true}));

TEST_F(EditOnlyRunTest, AFullDiskWhileFilteringIsTrappedInTheWritingSection) {
  write_captures();
  // Lines long enough that each is handed to the file system as it is written.
  local_lines(std::vector<std::string>(12, std::string(70 * 1024, 'R')));
  // Each raw line of 70 KiB is read as 64 KiB and 6 KiB. The first raw line fits into the 100 KiB,
  // and the next piece of 64 KiB does not, so the error comes in the middle of filtering.
  files().fail_write_after("TEMP.DAT", 100 * 1024, error_number::disk_full);
  EXPECT_EQ(run_program(), 5);
  EXPECT_NE(log().find("DISK FULL has been detected near program line :  2420 "), std::string::npos) << log();
}

// The scratch file's lines wait in their block when memory runs out a few
// steps later: the write that could not be made came first, and it is the
// failure the trap reports, in the section that wrote the lines.
TEST_F(EditOnlyRunTest, AWriteThatFailedBeforeAnotherErrorIsTheOneTrapped) {
  write_captures();
  // Not a single byte fits, yet nothing fails until the buffered lines are handed over.
  files().fail_write_after("TEMP.DAT", 0, error_number::disk_full);
  int boundaries_in_filter = 0;
  bool ran_out = false;
  // The condition serves as a hook into the running program: it does not return true, so F1 is not
  // pressed, and the tenth call throws instead.
  platform.press_when(
      [this, &boundaries_in_filter, &ran_out] {
        // Waits for the title line in the log, so that the count starts with the filter. Testing
        // ran_out first makes sure that the exception is thrown once.
        if (ran_out || log().find("Local Forecast edit in progress...") == std::string::npos) return false;
        ran_out = ++boundaries_in_filter == 10;
        if (ran_out) throw std::bad_alloc();
        return false;
      },
      Key::f1);
  EXPECT_EQ(run_program(), 5);
  // Proves that the second error did happen; otherwise the test could pass on the full disk alone.
  EXPECT_TRUE(ran_out);
  EXPECT_NE(log().find("DISK FULL has been detected near program line :  2420 \r\nWriting TEMP.DAT (the scratch "
                       "file): No space left on device. Free space on that file system.\r\nProgram ending\r\n"),
            std::string::npos)
      << log();
  // The later error must not show up beside the first one or replace it.
  EXPECT_EQ(log().find("OUT OF MEMORY"), std::string::npos) << log();
}

TEST_F(EditOnlyRunTest, F1DuringTheEditEndsTheRunAndLeavesThePreviousReports) {
  write_captures();
  files().write("CMH2.DAT", "YESTERDAY'S LOCAL\r\n");
  // Pressed after the first two lines of the new local report (its first
  // boundary comes before its first line); the channel still holds them.
  int boundaries = 0;
  platform.press_when(
      [this, &boundaries] {
        // The new report is written under a replacement name until it is complete. The && keeps
        // the counter still until that file exists, so the three boundaries all belong to the
        // writing.
        return files().exists(testing::MemoryFileSystem::replacement_name("CMH2.DAT")) && ++boundaries == 3;
      },
      Key::f1);
  EXPECT_EQ(run_program(), 5);
  // The key ended the run at the third boundary, and the condition was not met or counted again
  // afterwards.
  EXPECT_EQ(boundaries, 3);
  EXPECT_EQ(files().contents("CMH2.DAT"), "YESTERDAY'S LOCAL\r\n");
  // Neither the half-written replacement nor the scratch file may stay behind when the user ends
  // the run.
  EXPECT_FALSE(files().exists(testing::MemoryFileSystem::replacement_name("CMH2.DAT")));
  EXPECT_FALSE(files().exists("OH2.DAT"));
  EXPECT_FALSE(files().exists("TEMP.DAT"));
  EXPECT_EQ(platform.serial_opens(), 0);
}

// ---------------------------------------------------------------------------
// A full disk while the edit writes

struct WriteFaultCase {
  // Becomes part of the test name, so it may hold only letters, digits and underscores and must
  // differ from the others.
  const char* name;
  const char* file;
  // Bytes of the file that still fit.
  std::size_t fits;
  // Selects a configuration with JET in place of FULL.
  bool jet_edit;
  // The section number the log must give, which tells the step that wrote the bytes.
  int section;
  // The local report of this run was put in place before the fault.
  bool local_replaced;
  // The setting that names the file, as the detail line gives it.
  const char* origin;
};

void PrintTo(const WriteFaultCase& param, std::ostream* out) { *out << param.name; }

// The report lines of the local report, without the trailer.
std::size_t local_report_lines_size() { return local_full_output.size() - trailer.size(); }

// The sizes are chosen to hit a particular row. The two first scratch lines take 27 + 25 = 52
// bytes, so 60 ends in the third. The local heading takes 71 bytes and the rows up to
// "Tonight...Rain." take 129, so 130 ends in the body. With the size of all report lines, the
// first byte that does not fit belongs to the trailer. The state heading also takes 71 bytes, so
// 100 ends in the first body line.
const WriteFaultCase write_faults[] = {
    {"ScratchFileFirstLine", "TEMP.DAT", 0, false, 2420, false, "the scratch file"},
    {"ScratchFileLaterLine", "TEMP.DAT", 60, false, 2420, false, "the scratch file"},
    {"LocalHeading", "CMH2.DAT", 0, false, 2510, false, "SR.CFG line 4"},
    {"LocalBody", "CMH2.DAT", 130, false, 2660, false, "SR.CFG line 4"},
    {"LocalTrailer", "CMH2.DAT", local_report_lines_size(), false, 2670, false, "SR.CFG line 4"},
    {"LocalJetCopy", "CMH2.DAT", 40, true, 2668, false, "SR.CFG line 4"},
    {"StateBody", "OH2.DAT", 100, false, 2660, true, "SR.CFG line 17"},
};

// Each row starts from complete captures and two reports of an earlier run, so damage to either
// report can be seen.
class WriteFaultTest : public EditOnlyRunTest, public ::testing::WithParamInterface<WriteFaultCase> {};

// The failure is reported by the step that wrote the bytes, and the
// reports the board shows stay as they were, with nothing left beside them.
TEST_P(WriteFaultTest, IsReportedWhereItHappenedAndLeavesThePreviousReport) {
  const WriteFaultCase& param = GetParam();
  if (param.jet_edit) {
    auto config = edit_only_config;
    config[15] = "JET";
    // Replaces the configuration that SetUp wrote; the program reads it only when run_program
    // starts.
    files().write("SR.CFG", file_of(config));
  }
  write_captures();
  files().write("CMH2.DAT", "YESTERDAY'S LOCAL\r\n");
  files().write("OH2.DAT", "YESTERDAY'S STATE\r\n");
  files().fail_write_after(param.file, param.fits, error_number::disk_full);
  EXPECT_EQ(run_program(), 5);
  // The detail names the file and the setting it came from, and "Program ending" must follow at
  // once, so a second error message would make the search fail.
  EXPECT_NE(log().find("DISK FULL has been detected near program line :  " + std::to_string(param.section) +
                       " \r\nWriting " + param.file + " (" + param.origin +
                       "): No space left on device. Free space on that file system.\r\nProgram ending\r\n"),
            std::string::npos)
      << log();
  if (param.local_replaced) {
    // When the state summary fails, the local report is already finished and must stay the new
    // one; it is not taken back.
    expect_report("CMH2.DAT", local_full_output);
  } else {
    EXPECT_EQ(files().contents("CMH2.DAT"), "YESTERDAY'S LOCAL\r\n");
  }
  // Holds for each row: the local faults end the run before the summary is started, and the state
  // fault must leave the old file in place.
  EXPECT_EQ(files().contents("OH2.DAT"), "YESTERDAY'S STATE\r\n");
  // A trapped error leaves the scratch file for inspection.
  EXPECT_EQ(files().names(),
            (std::vector<std::string>{"CMH2.DAT", "CMHL.DAT", "OH2.DAT", "OHS.DAT", "SR.CFG", "SR.LOG", "TEMP.DAT"}));
}

// Uses the name field for the test names, which would otherwise be bare numbers.
INSTANTIATE_TEST_SUITE_P(Files, WriteFaultTest, ::testing::ValuesIn(write_faults),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace skyrelay
