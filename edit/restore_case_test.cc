/*
 * Runs restore_case on a TEMP.DAT built in memory and checks what comes out: the report text, the
 * sentence carry and progress count left in the run state, the screen, the channels and the
 * section recorded when a step fails. Most cases follow one path: fill TEMP.DAT, set the run state
 * the case depends on, call restore_case, then compare the report with the expected lines. The
 * fault cases make the file system refuse an open or a write at a chosen byte, so the section
 * number shows which step was running. The last case interrupts the edit between two lines.
 */
#include "edit/restore_case.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "edit/edit_test_fixture.h"
#include "platform/runtime_error.h"

namespace skyrelay {
namespace {

using edit_testing::file_of;

// Adds to the shared edit fixture the two things these cases repeat: providing the input and
// counting progress marks. Because restore_case takes its text from TEMP.DAT, no filter has to run
// first.
class RestoreCaseTest : public edit_testing::EditTest {
 protected:
  // Replaces the whole of TEMP.DAT, so a case that calls restore_case twice gets fresh input for
  // the second call.
  void scratch(const std::vector<std::string>& lines) { files().write("TEMP.DAT", file_of(lines)); }
  // Counts occurrences, not rows, because several marks can stand side by side on one row. The
  // search resumes one character after the last hit, and a mark broken over two rows would not be
  // counted.
  int progress_marks() {
    int marks = 0;
    for (const auto& row : screen()) {
      for (auto at = row.find("Working..."); at != std::string::npos; at = row.find("Working...", at + 1)) ++marks;
    }
    return marks;
  }
};

// Body lines that the engine leaves as they are, apart from lower case.
std::vector<std::string> plain_body_lines(int count) {
  // The index is appended to the digit 1, so the lines end in 10, 11, 12 and so on, and the
  // eleventh ends in 110. The differing endings let a case tell which lines were written.
  std::vector<std::string> lines;
  for (int line = 0; line < count; ++line) lines.push_back("CLOUDY WITH A CHANCE OF RAIN 1" + std::to_string(line));
  return lines;
}

TEST_F(RestoreCaseTest, JetModeCopiesTheScratchFileUnchanged) {
  use_jet_edit();
  // Both values are set to something other than zero, so the checks at the end would notice if the
  // copy path reset or advanced them.
  edit().sentence_carry = 1;
  edit().progress_count = 7;
  // The accented letter is given as two raw bytes to show that copying does not touch bytes
  // outside ASCII. The literal is split after it because A and D are hexadecimal digits and would
  // otherwise be read as part of the escape.
  const std::string scratch_bytes = file_of({"ZONE FORECASTS FOR OHIO", " ", "", "TONIGHT...RAIN.",
                                             "CA\xC3\xB1"
                                             "ADA DEL ORO"});
  files().write("TEMP.DAT", scratch_bytes);
  restore_case(run, local_report);
  EXPECT_EQ(report("CMH2.DAT"), scratch_bytes);
  EXPECT_EQ(edit().sentence_carry, 1);
  EXPECT_EQ(edit().progress_count, 7);
  EXPECT_TRUE(screen().empty());
}

TEST_F(RestoreCaseTest, FullModeTitleCasesThreeHeadingLinesAndRestoresTheBody) {
  // The first three lines go through the heading path and the other 15 through the body path. Of
  // those, the zone code line is dropped, and the lines starting with a place prefix, "STATE" or a
  // period gain a blank line. "LA CROSSE" at the line start gets its blank line but no capitals,
  // since the prefix table has " la " with a leading blank and no "la " row.
  scratch({
      "400 AM EST MON JAN 3 1994",
      "UPDATED 11 PM EDT",
      "KEY WEST-MIAMI/DADE",
      "NATIONAL WEATHER SERVICE COLUMBUS OH",
      "LA CROSSE AND EL PASO",
      "THE LA CROSSE AREA",
      "NEW YORK CITY AND NEW JERSEY",
      "OHZ001>005",
      "STATE FORECAST FOR OHIO",
      "ISSUED BY THE NATIONAL WEATHER SERVICE",
      "COLUMBUS OH",
      "-----",
      "TONIGHT...CLOUDY WITH A CHANCE OF SNOW. LOW 25 TO 30.",
      "SOUTHWESTERN OHIO AND NORTHEASTERN KENTUCKY",
      ".TONIGHT...RAIN.",
      "",
      ".",
      "HIGH 30. LOW 20. ",
  });
  restore_case(run, local_report);
  EXPECT_EQ(report("CMH2.DAT"), file_of({
                                    "400 AM EST Mon Jan 3 1994",
                                    "Updated 11 PM Edt",
                                    "Key West-Miami/Dade",
                                    "National Weather Service Columbus OH",
                                    " ",
                                    "la crosse and El Paso",
                                    "the La Crosse Area",
                                    " ",
                                    "New York City and New Jersey",
                                    " ",
                                    "State Forecast for Ohio",
                                    "Issued by the national weather service",
                                    "columbus oh",
                                    "-----",
                                    "tonight...Cloudy with a chance of snow. Low 25 to 30.",
                                    "SouthWestern Ohio and NorthEastern Kentucky",
                                    " ",
                                    "Tonight...Rain.",
                                    "",
                                    " ",
                                    "",
                                    "High 30. Low 20. ",
                                }));
  EXPECT_EQ(edit().sentence_carry, 0);
  // All 15 body lines count, the dropped one included. The eleventh takes the count past 10, which
  // shows the mark and resets it to 0, and the remaining four leave it at 4.
  EXPECT_EQ(edit().progress_count, 15 - 11);
  EXPECT_EQ(progress_marks(), 1);
}

TEST_F(RestoreCaseTest, TheCarryOfTheLastBodyLineIsKeptAndHeadingLinesLeaveItAlone) {
  // The carry set here must survive three headings that end in periods and then capitalise "Snow".
  // That body line has no period, so "lows" stays in lower case, and the period ending the last
  // line sets the carry to 1 again.
  edit().sentence_carry = 1;
  scratch({"HEADING ONE.", "HEADING TWO.", "HEADING THREE.", "SNOW MAY BE HEAVY IN THE CENTRAL MOUNTAINS",
           "LOWS NEAR 20."});
  restore_case(run, local_report);
  EXPECT_EQ(report("CMH2.DAT"), file_of({"Heading One.", "Heading Two.", "Heading Three.",
                                         "Snow May be heavy in the Central Mountains", "lows near 20."}));
  EXPECT_EQ(edit().sentence_carry, 1);
}

TEST_F(RestoreCaseTest, DroppedBodyLinesLeaveTheCarryButAreCounted) {
  edit().sentence_carry = 1;
  // The zone code line is the first body line and is dropped. The carry passes over it to "SNOW",
  // which uses it up, while the progress count rises for both lines.
  scratch({"A", "B", "C", "OHZ001>005", "SNOW"});
  restore_case(run, local_report);
  EXPECT_EQ(report("CMH2.DAT"), file_of({"A", "B", "C", "Snow"}));
  EXPECT_EQ(edit().sentence_carry, 0);
  EXPECT_EQ(edit().progress_count, 2);
}

TEST_F(RestoreCaseTest, AReportOfUpToThreeLinesHasNoBodyLines) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{{{}, {}}, {{"ONE."}, {"One."}}, {{"ONE", "TWO", "THREE."}, {"One", "Two", "Three."}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.size());
    // The previous pass left TEMP.DAT and the report open on their channels, so they are closed
    // before TEMP.DAT is written again.
    channels.close_all();
    // Ten is the highest count that shows no mark. If a heading were counted as a body line, the
    // count would reach 11, show "Working..." and fall to 0, so both checks below would fail.
    edit().progress_count = 10;
    scratch(c.lines);
    restore_case(run, local_report);
    EXPECT_EQ(report("CMH2.DAT"), file_of(c.expected));
    EXPECT_EQ(edit().progress_count, 10);
    EXPECT_EQ(edit().sentence_carry, 0);
  }
  EXPECT_EQ(progress_marks(), 0);
}

// One row of the progress test. In the rows used, count_before plus body_lines equals 11 times
// marks plus count_after; for example 0 + 25 = 11 * 2 + 3.
struct ProgressCase {
  std::int16_t count_before;
  int body_lines;
  int marks;
  std::int16_t count_after;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter, so it has
// to stay in the namespace of ProgressCase.
void PrintTo(const ProgressCase& param, std::ostream* out) {
  *out << param.body_lines << " body lines from a count of " << param.count_before;
}

class RestoreCaseProgressTest : public RestoreCaseTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(RestoreCaseProgressTest, WorkingIsShownAfterEveryEleventhBodyLineOnTheScreenOnly) {
  const ProgressCase& param = GetParam();
  open_log();
  edit().progress_count = param.count_before;
  // Three headings come first because they are not counted; without them the first three body
  // lines would be taken as headings and the counts would be off by three.
  std::vector<std::string> lines{"HEADING", "HEADING", "HEADING"};
  for (const auto& line : plain_body_lines(param.body_lines)) lines.push_back(line);
  scratch(lines);
  restore_case(run, local_report);
  EXPECT_EQ(progress_marks(), param.marks);
  EXPECT_EQ(edit().progress_count, param.count_after);
  // The log is open during the edit and still ends up empty, so the marks went to the screen
  // alone.
  EXPECT_EQ(file("SR.LOG"), "");
}

// The rows sit on both sides of the threshold: 5 + 5 = 10 shows nothing and keeps the count, while
// 5 + 6 = 11 shows one mark and resets it.
INSTANTIATE_TEST_SUITE_P(Counts, RestoreCaseProgressTest,
                         ::testing::Values(ProgressCase{0, 10, 0, 10}, ProgressCase{0, 11, 1, 0},
                                           ProgressCase{5, 6, 1, 0}, ProgressCase{5, 5, 0, 10},
                                           ProgressCase{0, 22, 2, 0}, ProgressCase{0, 25, 2, 3},
                                           ProgressCase{10, 1, 1, 0}));

TEST_F(RestoreCaseTest, WorkingMarksStayOnOneRowAtTheCursor) {
  scratch([] {
    std::vector<std::string> lines{"H", "H", "H"};
    for (const auto& line : plain_body_lines(33)) lines.push_back(line);
    return lines;
  }());
  restore_case(run, local_report);
  EXPECT_EQ(screen(), std::vector<std::string>{"Working...Working...Working..."});
}

TEST_F(RestoreCaseTest, ClosesWhatTheFilterLeftOpenAndLeavesBothReportFilesOpen) {
  files().write("CMHL.DAT", "RAW\r\n");
  files().write("CMH2.DAT", "LAST RUN'S REPORT\r\n");
  channels.open(read_channel, "CMHL.DAT", FileMode::input);
  // This leaves the channels as the filter would, with the raw capture on one and TEMP.DAT still
  // being written on the other. restore_case has to close both before it reopens TEMP.DAT for
  // input, or the line written below might not be there to read.
  channels.open(write_channel, "TEMP.DAT", FileMode::output);
  channels.write_line(write_channel, "FILTERED LINE");
  restore_case(run, local_report);
  EXPECT_TRUE(channels.is_open(read_channel));
  EXPECT_TRUE(channels.is_open(write_channel));
  EXPECT_TRUE(channels.at_end(read_channel));
  // Until finish_report puts the new report in place, the old one stands.
  EXPECT_EQ(file("CMH2.DAT"), "LAST RUN'S REPORT\r\n");
  EXPECT_EQ(report("CMH2.DAT"), "Filtered Line\r\n");
  EXPECT_EQ(files().contents("CMHL.DAT"), "RAW\r\n");
}

TEST_F(RestoreCaseTest, TheReportChoosesTheOutputFile) {
  scratch({"STATE SUMMARY"});
  restore_case(run, state_report);
  EXPECT_EQ(report("OH2.DAT"), "State Summary\r\n");
  EXPECT_FALSE(files().exists("CMH2.DAT"));
}

// The board asks for the name as the sysop wrote it; an existing file is
// still found by the upper-cased name and replaced in place.
TEST_F(RestoreCaseTest, ANewReportTakesTheLettersOfItsLineAndAnExistingOneKeepsItsName) {
  run.settings.local_file = "WXLOCAL.TXT";
  run.settings.local_file_as_written = "wxlocal.txt";
  run.settings.state_file = "WXSTATE.TXT";
  run.settings.state_file_as_written = "wxState.txt";
  // The state file exists beforehand and the local one does not, so the two calls cover replacing
  // a file and creating one.
  files().write("WXSTATE.TXT", "yesterday");
  scratch({"LOCAL"});
  restore_case(run, local_report);
  EXPECT_EQ(report("wxlocal.txt"), "Local\r\n");
  scratch({"STATE"});
  restore_case(run, state_report);
  EXPECT_EQ(report("WXSTATE.TXT"), "State\r\n");
  EXPECT_FALSE(files().exists("WXLOCAL.TXT"));
  EXPECT_FALSE(files().exists("wxState.txt"));
}

TEST_F(RestoreCaseTest, AnOutputFileThatCannotBeCreatedFailsInTheOpeningSection) {
  // TEMP.DAT is opened before the output file, so it must exist for the error to come from
  // CMH2.DAT.
  scratch({"LINE"});
  files().fail_open("CMH2.DAT", error_number::permission_denied);
  try {
    restore_case(run, local_report);
    FAIL() << "no error raised";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), error_number::permission_denied);
  }
  // The section is set before the files are opened and moves on with the first line read, so 2500
  // shows that the edit never got to reading.
  EXPECT_EQ(run.trap.section, 2500);
}

// A nonzero jet_edit selects the copy path. lines_before_fault is the number of TEMP.DAT lines
// whose output still fits on the disk.
struct WriteFaultCase {
  std::int16_t jet_edit;
  std::size_t lines_before_fault;
  int section;
};

void PrintTo(const WriteFaultCase& param, std::ostream* out) { *out << "section " << param.section; }

class RestoreCaseWriteFaultTest : public RestoreCaseTest, public ::testing::WithParamInterface<WriteFaultCase> {};

// Long lines make the channel hand each one to the file system at once.
TEST_P(RestoreCaseWriteFaultTest, AFullDiskIsReportedInTheSectionOfTheWrite) {
  const WriteFaultCase& param = GetParam();
  run.settings.edit_mode = param.jet_edit != 0 ? "JET" : "FULL";
  // At 71680 bytes a line exceeds the 65536-byte piece limit, so it is read as pieces of 65536 and
  // 6144 bytes, and each piece is written with its own line end.
  const std::string long_line(70 * 1024, 'X');
  scratch(std::vector<std::string>(6, long_line));
  // The pieces of one line take 71684 bytes in the report, 2 more than the formula allows per
  // line. The extra 10 bytes cover that for up to four lines, so the fault falls inside the piece
  // that follows.
  files().fail_write_after("CMH2.DAT", param.lines_before_fault * (long_line.size() + 2) + 10, error_number::disk_full);
  try {
    restore_case(run, local_report);
    FAIL() << "no error raised";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), error_number::disk_full);
  }
  EXPECT_EQ(run.trap.section, param.section);
}

// With one line before the fault, two pieces fit and the third, still a heading, fails in 2510.
// With four lines, eight pieces fit and the ninth, a body line, fails in 2660. The copy path uses
// 2668 for reading and writing alike.
INSTANTIATE_TEST_SUITE_P(Sections, RestoreCaseWriteFaultTest,
                         ::testing::Values(WriteFaultCase{1, 2, 2668}, WriteFaultCase{0, 1, 2510},
                                           WriteFaultCase{0, 4, 2660}));

// Pairs a body line with the section expected when the first write made for it fails.
struct BlankLineFaultCase {
  const char* body_line;
  int section;
};

void PrintTo(const BlankLineFaultCase& param, std::ostream* out) { *out << param.body_line; }

class RestoreCaseBlankLineFaultTest : public RestoreCaseTest,
                                      public ::testing::WithParamInterface<BlankLineFaultCase> {};

// The disk is full right after the three heading lines, so the first byte
// written for the body line fails.
TEST_P(RestoreCaseBlankLineFaultTest, AFullDiskIsReportedInTheSectionOfTheStepThatWroteTheLine) {
  const BlankLineFaultCase& param = GetParam();
  // Three headings of 21843 characters plus two line-end bytes take 3 * 21845 = 65535 bytes. Each
  // is short enough to be read in one piece, so they fill exactly the three heading places.
  const std::string heading(21843, 'X');
  scratch({heading, heading, heading, param.body_line});
  files().fail_write_after("CMH2.DAT", 3 * (heading.size() + 2), error_number::disk_full);
  try {
    restore_case(run, local_report);
    FAIL() << "no error raised";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.number(), error_number::disk_full);
  }
  EXPECT_EQ(run.trap.section, param.section);
}

// The blank line before a place name or "STATE" is written while the read section, 2600, is still
// set. For a leading period it is written after the switch to 2660, where the body line itself is
// written too.
INSTANTIATE_TEST_SUITE_P(Sections, RestoreCaseBlankLineFaultTest,
                         ::testing::Values(BlankLineFaultCase{"NEW YORK CITY AND NEW JERSEY", 2600},
                                           BlankLineFaultCase{"LOS ANGELES COUNTY", 2600},
                                           BlankLineFaultCase{"STATE FORECAST FOR OHIO", 2600},
                                           BlankLineFaultCase{".TONIGHT...RAIN.", 2660},
                                           BlankLineFaultCase{"CLOUDY TONIGHT", 2660}));

TEST_F(RestoreCaseTest, F1AbandonsTheEditWithTheLinesWrittenSoFarAndTheOldReportInPlace) {
  std::vector<std::string> lines{"H", "H", "H"};
  for (const auto& line : plain_body_lines(40)) lines.push_back(line);
  scratch(lines);
  files().write("CMH2.DAT", "YESTERDAY\r\n");
  // Counts step boundaries from the moment the replacement file exists. The && skips the increment
  // until then, so earlier boundaries do not shift the count.
  int boundaries_in_edit = 0;
  // The first boundary of the edit comes before its first line.
  arm_f1_when([this, &boundaries_in_edit] {
    // A boundary comes before each read, so the sixth falls after three headings and two body
    // lines have been written and before the third body line is read.
    return files().exists(testing::MemoryFileSystem::replacement_name("CMH2.DAT")) && ++boundaries_in_edit == 6;
  });
  try {
    restore_case(run, local_report);
    FAIL() << "F1 was not taken";
  } catch (const StageInterrupt& interrupt) {
    EXPECT_EQ(interrupt.outcome, StageOutcome::end_run);
  }
  // The channel holds them until the run next waits (the ending's pause).
  channels.flush();
  EXPECT_EQ(report_so_far("CMH2.DAT"),
            file_of({"H", "H", "H", "cloudy with a chance of rain 10", "cloudy with a chance of rain 11"}));
  // The ending closes the channel: the unfinished report is dropped.
  channels.close_all();
  // The list names every file left, so it also proves that the replacement file is gone.
  EXPECT_EQ(files().names(), (std::vector<std::string>{"CMH2.DAT", "TEMP.DAT"}));
  EXPECT_EQ(files().contents("CMH2.DAT"), "YESTERDAY\r\n");
}

}  // namespace
}  // namespace skyrelay
