/*
 * Runs the start-up screen, the colour rules and the settings panel on a simulated machine and
 * compares what lands on the console and in SR.LOG with literal texts. The fixture writes a
 * configuration, reads it, interprets it and draws the screen, in that order; tests that need
 * another set-up repeat those steps on a SimRun of their own. Console rows come back without their
 * trailing blanks, while the log keeps them, so one panel row can have two expected forms. Column
 * arithmetic is written out in blanks, so a changed label or value width shows up as a failed
 * comparison.
 */
#include "console/screen_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/config_check.h"
#include "config/configuration.h"
#include "console/status_output.h"
#include "platform/posix/cp437.h"
#include "platform/posix/terminal_renderer.h"
#include "platform/runtime_error.h"
#include "tests/support/expected_title.h"
#include "tests/support/sim_run.h"
#include "tests/support/terminal_model.h"

namespace skyrelay {
namespace {

using testing::config_lines_with;
using testing::SimRun;

const std::string title = expected_title;
const std::string credit = "Unattended weather reports for bulletin boards";
// Code page 437's double line on the screen, plain dashes in the log. Both rules are 79 long, one
// short of the screen's 80 columns.
const std::string screen_rule(79, static_cast<char>(0xCD));
const std::string log_rule(79, '-');

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// Sets just the four fields that colour validation depends on; the rest of the settings keep their
// defaults, and no configuration file is read.
Settings color_settings(std::string screen_type, std::string fg, std::string bg, std::string retries) {
  Settings settings;
  settings.screen_type = std::move(screen_type);
  settings.fg_color = std::move(fg);
  settings.bg_color = std::move(bg);
  settings.call_retries = std::move(retries);
  return settings;
}

// The lines of a text written with CR LF line ends.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The search resumes two characters on, past the CR LF. Text after the last line end is dropped:
  // "a\r\nb" gives the one line "a", so an unfinished last line shows up as a missing one.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// A program start taken as far as the working screen.
class ScreenLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.run.setup.title_text = title;
    sim.run.setup.credit_line = credit;
  }
  // The map goes from a line number of SR.CFG to its text; lines not named keep the helper's
  // defaults. The order matters: each step works on what the one before left in the run, and the
  // flush at the end lets the log file be read back while its channel is still open.
  void set_up(const std::map<int, std::string>& lines) {
    sim.write_config(config_lines_with(lines));
    read_configuration(sim.run);
    interpret_configuration(sim.run);
    set_up_screen(sim.run);
    sim.channels.flush();
  }
  std::string row(int number) { return sim.platform.console().row_text(number); }
  // The log after its three header lines.
  std::vector<std::string> log_after_header() {
    std::vector<std::string> lines = lines_of(sim.file("SR.LOG"));
    EXPECT_GE(lines.size(), 3u);
    // EXPECT_GE reports a short log but does not stop the function, so the count to erase is held
    // to the lines there are; erasing a fixed three from a shorter list would run past its end.
    lines.erase(lines.begin(), lines.begin() + std::min<std::ptrdiff_t>(3, std::ssize(lines)));
    return lines;
  }

  SimRun sim;
};

// Needs no configuration: the screen is shown before SR.CFG is read, from the title and credit in
// the setup alone. The cursor ends on row 5, so the wait message was written with a line end.
TEST(StartupScreen, ShowsTitleCreditAndTheWaitMessage) {
  SimRun sim;
  sim.run.setup.title_text = title;
  sim.run.setup.credit_line = credit;
  show_startup_screen(sim.run);
  const Console& console = sim.platform.console();
  EXPECT_EQ(console.row_text(1), blanks(19) + title);
  EXPECT_EQ(console.row_text(2), blanks(8) + credit);
  EXPECT_EQ(console.row_text(3), "");
  EXPECT_EQ(console.row_text(4), blanks(9) + "Checking files and initializing - please wait");
  EXPECT_EQ(console.cursor_row(), 5);
}

TEST(ColorValidation, ReplacesInvalidColorsAndForcesMonoOnEqualOnes) {
  struct Case {
    std::string screen_type, fg, bg;
    int foreground, background;
    bool modified;
    std::string screen_type_after;
  };
  // A screen asked for as MONO gets 7 on 0 whatever the colours are, and that does not count as
  // modified: "20" on "9" passes unnoticed. Replacement comes before the test for equal colours:
  // with "1" on "9" the background becomes 1, now equals the foreground, and the screen turns to
  // MONO. Text is read as a number first, so "BLUE" is 0, "14.6" rounds to 15 and " 2X" is 2.
  // "MONOCHROME" is not "MONO"; its equal zeros are what force mono, hence modified.
  const Case cases[] = {
      {"COLOR", "15", "3", 15, 3, false, "COLOR"},     {"MONO", "1", "1", 7, 0, false, "MONO"},
      {"MONO", "20", "9", 7, 0, false, "MONO"},        {"COLOR", "20", "3", 15, 3, true, "COLOR"},
      {"COLOR", "-1", "3", 15, 3, true, "COLOR"},      {"COLOR", "15", "9", 15, 1, true, "COLOR"},
      {"COLOR", "1", "1", 7, 0, true, "MONO"},         {"COLOR", "15", "20", 15, 1, true, "COLOR"},
      {"COLOR", "1", "9", 7, 0, true, "MONO"},         {"COLOR", "BLUE", "3", 0, 3, false, "COLOR"},
      {"COLOR", "14.6", " 2X", 15, 2, false, "COLOR"}, {"MONOCHROME", "0", "0", 7, 0, true, "MONO"},
  };
  for (const Case& c : cases) {
    Settings settings = color_settings(c.screen_type, c.fg, c.bg, "3");
    const ScreenColors colors = validate_colors(settings);
    SCOPED_TRACE(c.screen_type + " " + c.fg + " on " + c.bg);
    EXPECT_EQ(colors.foreground, c.foreground);
    EXPECT_EQ(colors.background, c.background);
    EXPECT_EQ(colors.modified, c.modified);
    EXPECT_EQ(shown_screen_type(settings, colors), c.screen_type_after);
  }
}

// Numbers that fit 16 bits but are no colour are replaced quietly, while numbers that do not fit
// raise an error. The cases put one field at a time out of range, so each of the three must be
// checked on its own.
TEST(ColorValidation, NumbersOutsideSixteenBitsOverflow) {
  struct Case {
    std::string fg, bg, retries;
  };
  // The range is -32768 to 32767, so -32769 and 32768 are each one step outside it. The last value
  // is too large for 32 bits as well and must still end as an overflow, not wrap round into range.
  const Case cases[] = {{"70000", "3", "3"}, {"15", "-32769", "3"}, {"15", "3", "32768"}, {"15", "3", "99999999999"}};
  for (const Case& c : cases) {
    Settings settings = color_settings("COLOR", c.fg, c.bg, c.retries);
    try {
      validate_colors(settings);
      // Reached when nothing was thrown. The failure is recorded and the loop goes on, so one run
      // names each case that did not overflow.
      ADD_FAILURE() << c.fg << " " << c.bg << " " << c.retries << " did not overflow";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.number(), error_number::overflow);
    }
  }
  // The largest number that fits must pass validation and come back unchanged from
  // call_retry_limit.
  Settings edge = color_settings("COLOR", "15", "3", "32767");
  validate_colors(edge);
  EXPECT_EQ(call_retry_limit(edge), 32767);
}

TEST_F(ScreenLayoutTest, DefaultSettingsDrawTheFrameAndPanel) {
  set_up({});
  EXPECT_EQ(row(1), "12-23-1994" + blanks(15) + title + blanks(21) + " 9:05 PM");
  EXPECT_EQ(row(2), screen_rule);
  EXPECT_EQ(row(3), "Configuration File Settings :");
  EXPECT_EQ(row(4), screen_rule);
  const char* labels[6][3] = {
      {"Comm Port   : COM1:", "Baud Rate : 2400", "Forecast Area: CMH"},
      {"Local File  : CMH2.DAT", "Pri Phone : 1-800-555-0123", "Tone / Pulse : ATDT"},
      {"Init String : AT&M0", "Sec Phone : 1-800-555-0199", "Screen Type  : COLOR"},
      {"FG Color    : 15", "BG Color  : 3", "Call Retries : 3"},
      {"Log Status  : LOG", "State     : OH", "Sound Option : BEEP"},
      {"State File  : OH2.DAT", "Edit Mode : FULL", "Modem Offhook: YES"},
  };
  for (int panel_row = 0; panel_row < 6; ++panel_row) {
    const std::string text = row(5 + panel_row);
    // Offsets from zero for the labels at columns 1, 29 and 57.
    const std::size_t columns[3] = {0, 28, 56};
    for (int pair = 0; pair < 3; ++pair) {
      const std::string expected = labels[panel_row][pair];
      // The comparison covers just the expected length, so what follows a value is not seen here;
      // the check for a blank before the next label covers that.
      EXPECT_EQ(text.substr(columns[pair], expected.size()), expected) << "row " << 5 + panel_row;
      if (pair > 0) {
        // A value must not touch the label after it. The longest one here, the primary phone,
        // starts at offset 28 and is 26 long with its label, which leaves offsets 54 and 55 blank.
        EXPECT_EQ(text[columns[pair] - 1], ' ') << "row " << 5 + panel_row;
      }
    }
  }
  EXPECT_EQ(row(11), screen_rule);
  EXPECT_EQ(row(12), "Program Status / Call Progress :" + blanks(10) + "[ F1 = Abort, F4 = Switch Phone # ]");
  EXPECT_EQ(row(13), screen_rule);
  EXPECT_EQ(row(24), screen_rule);
  EXPECT_EQ(row(25), blanks(16) + credit);
  // Rows 14 to 23 are the status window. With valid settings the set-up has nothing to report, so
  // they stay empty.
  for (int r = 14; r <= 23; ++r) EXPECT_EQ(row(r), "") << "row " << r;
}

TEST_F(ScreenLayoutTest, ScreenIsDrawnInTheValidatedColorsWithTheStatusWindowOpen) {
  set_up({{10, "14"}, {11, "1"}});
  const Console& console = sim.platform.console();
  // The cells lie in the title row, the panel, the status window and the credit row, two of them
  // in the last column, so a part drawn before the colours were set, or a row not filled to its
  // edge, would show.
  for (const auto& [r, c] : {std::pair{1, 1}, {5, 80}, {14, 1}, {25, 80}}) {
    EXPECT_EQ(console.cell(r, c).foreground, 14) << r << "," << c;
    EXPECT_EQ(console.cell(r, c).background, 1) << r << "," << c;
  }
  EXPECT_EQ(console.border(), 1);
  // The scrolling region keeps later output between the rules on rows 13 and 24, and the cursor
  // waits at its first cell for the first status line.
  EXPECT_EQ(console.region_top(), 14);
  EXPECT_EQ(console.region_bottom(), 23);
  EXPECT_EQ(console.cursor_row(), 14);
  EXPECT_EQ(console.cursor_column(), 1);
}

TEST_F(ScreenLayoutTest, LogReceivesThePanelBetweenDashLines) {
  set_up({});
  // The log copy leaves out the title and credit rows. Numbers are printed with a blank after
  // them, which the log keeps: "FG Color    : 15 " is 17 characters, and 11 more blanks bring the
  // next label to offset 28.
  const std::vector<std::string> expected = {
      "Configuration File Settings :",
      log_rule,
      "Comm Port   : COM1:" + blanks(9) + "Baud Rate : 2400" + blanks(12) + "Forecast Area: CMH",
      "Local File  : CMH2.DAT" + blanks(6) + "Pri Phone : 1-800-555-0123" + blanks(2) + "Tone / Pulse : ATDT",
      "Init String : AT&M0" + blanks(9) + "Sec Phone : 1-800-555-0199" + blanks(2) + "Screen Type  : COLOR",
      "FG Color    : 15 " + blanks(11) + "BG Color  : 3 " + blanks(14) + "Call Retries : 3 ",
      "Log Status  : LOG" + blanks(11) + "State     : OH" + blanks(14) + "Sound Option : BEEP",
      "State File  : OH2.DAT" + blanks(7) + "Edit Mode : FULL" + blanks(12) + "Modem Offhook: YES",
      log_rule,
      "Program Status / Call Progress :" + blanks(10) + "[ F1 = Abort, F4 = Switch Phone # ]",
      log_rule,
  };
  EXPECT_EQ(log_after_header(), expected);
}

// With 20 characters the first pair is 34 long, which pushes the second label to offset 42 and the
// third to 70. That row would end at 89, past the 80 columns, so the screen has to cut where the
// log does not.
TEST_F(ScreenLayoutTest, AValueTooLongForItsPlaceIsCutOnTheScreenAndWholeInTheLog) {
  const std::string file_name(20, 'W');
  set_up({{4, file_name}});
  // The label takes 14 of the 28 places before the next label and one blank must stay between
  // them, which leaves 13 for the value: 12 characters and the mark.
  const std::string cut = std::string(12, 'W') + static_cast<char>(panel_cut_mark);
  EXPECT_EQ(row(6),
            "Local File  : " + cut + blanks(1) + "Pri Phone : 1-800-555-0123" + blanks(2) + "Tone / Pulse : ATDT");
  // The rows below the cut one must be where they were. A first row that wrapped would push them
  // all down by one.
  EXPECT_EQ(row(7).substr(0, 19), "Init String : AT&M0");
  EXPECT_EQ(row(10).substr(0, 21), "State File  : OH2.DAT");
  EXPECT_EQ(row(11), screen_rule);
  EXPECT_EQ(row(12).substr(0, 32), "Program Status / Call Progress :");
  EXPECT_EQ(row(13), screen_rule);
  const std::vector<std::string> log = log_after_header();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[3], "Local File  : " + file_name + blanks(8) + "Pri Phone : 1-800-555-0123" + blanks(2) +
                        "Tone / Pulse : ATDT");
  EXPECT_EQ(log.size(), 11u) << "the log copy keeps one line for each panel row";
}

TEST(PanelRowOnTheScreen, KeepsTheWrittenLayoutWhereItFitsAndCutsOnlyWhatDoesNot) {
  struct Case {
    PanelRow row;
    std::string shown;
  };
  const std::string mark(1, static_cast<char>(panel_cut_mark));
  // Lengths step across the limits. In the first case 30 characters push the second label to
  // offset 42 and the third to 56, and the row ends at 74, so it stays as written. In the second,
  // 13, 15 and 9 characters fill the 80 columns exactly. One more C makes 81, and the third value
  // is cut to 8 and the mark, while the first two, which fit their places, stay whole. In the
  // last, two values are cut and "CMH" is not.
  const Case cases[] = {
      // A long first value that still leaves room pushes the labels on, as written.
      {{{{"Comm Port   : ", "COM1:XXXXXXXXXXX"}, {"Baud Rate : ", "2"}, {"Forecast Area: ", "CMH"}}},
       "Comm Port   : COM1:XXXXXXXXXXX" + blanks(12) + "Baud Rate : 2 Forecast Area: CMH"},
      {{{{"Comm Port   : ", std::string(13, 'A')},
         {"Baud Rate : ", std::string(15, 'B')},
         {"Forecast Area: ", std::string(9, 'C')}}},
       "Comm Port   : " + std::string(13, 'A') + " Baud Rate : " + std::string(15, 'B') +
           " Forecast Area: " + std::string(9, 'C')},
      {{{{"Comm Port   : ", std::string(13, 'A')},
         {"Baud Rate : ", std::string(15, 'B')},
         {"Forecast Area: ", std::string(10, 'C')}}},
       "Comm Port   : " + std::string(13, 'A') + " Baud Rate : " + std::string(15, 'B') +
           " Forecast Area: " + std::string(8, 'C') + mark},
      {{{{"Comm Port   : ", std::string(200, 'A')},
         {"Baud Rate : ", std::string(16, 'B')},
         {"Forecast Area: ", "CMH"}}},
       "Comm Port   : " + std::string(12, 'A') + mark + " Baud Rate : " + std::string(14, 'B') + mark +
           " Forecast Area: CMH"},
  };
  for (const Case& c : cases) {
    SimRun sim;
    sim.run.console.print(screen_panel_row(c.row), Ending::line_end);
    EXPECT_EQ(sim.platform.console().row_text(1), c.shown);
    EXPECT_EQ(sim.platform.console().row_text(2), "") << "one row";
  }
}

// The panel as a terminal shows it, with the status window filled and
// scrolled: no status line may reach a row of the frame.
TEST(PanelOnATerminal, NoStatusLineOverprintsThePanelAndTheLogKeepsWholeValues) {
  // The lengths go from just too long for the panel to longer than two screen rows. The path
  // prefix is 19 characters, and the subtraction is unsigned, so a length below 19 would wrap to a
  // huge count.
  for (std::size_t length : {20u, 60u, 200u}) {
    SCOPED_TRACE(length);
    const std::string local = "/SRV/BBS/BULLETINS/" + std::string(length - 19, 'L');
    const std::string state = "/SRV/BBS/BULLETINS/" + std::string(length - 19, 'S');
    SimRun sim;
    sim.run.setup.title_text = title;
    sim.run.setup.credit_line = credit;
    sim.write_config(config_lines_with({{4, local}, {7, std::string(length, 'I')}, {17, state}}));
    read_configuration(sim.run);
    interpret_configuration(sim.run);
    set_up_screen(sim.run);
    const Console& console = sim.platform.console();
    // The frame is remembered before a status line is written; the terminal must still show the
    // same rows after the window has scrolled.
    std::vector<std::string> frame;
    for (int r = 1; r <= 13; ++r) frame.push_back(console.row_text(r));
    for (int line = 1; line <= 30; ++line) {
      status_line(sim.run, "Status line " + std::to_string(line) + " " + std::string(line == 7 ? 200 : 30, '.'));
    }
    sim.channels.flush();
    TerminalRenderer renderer;
    testing::TerminalModel terminal(25, 80);
    std::string out;
    renderer.draw(picture_of(console), {25, 80}, out);
    terminal.feed(out);
    EXPECT_TRUE(terminal.faults.empty());
    for (int r = 1; r <= 13; ++r) {
      std::string expected;
      // The console holds code page 437 bytes and the terminal UTF-8, so the remembered rows are
      // converted before they are compared.
      for (char c : frame[static_cast<std::size_t>(r - 1)]) expected += cp437_utf8(static_cast<unsigned char>(c));
      EXPECT_EQ(terminal.row_text(r), expected) << "row " << r;
    }
    EXPECT_EQ(terminal.row_text(6).substr(0, 14), "Local File  : ");
    EXPECT_NE(terminal.row_text(6).find("Pri Phone : "), std::string::npos);
    EXPECT_NE(terminal.row_text(6).find("\u00bb"), std::string::npos) << "the cut is marked";
    EXPECT_EQ(terminal.row_text(10).substr(0, 14), "State File  : ");
    EXPECT_EQ(terminal.row_text(12).substr(0, 32), "Program Status / Call Progress :");
    EXPECT_EQ(terminal.row_text(22).substr(0, 14), "Status line 30") << "the last line stands above the cursor's row";
    // The log must hold the full values although the screen shows them cut, which proves that
    // cutting works on a copy of the row and not on the settings.
    const std::string log = sim.file("SR.LOG");
    for (const std::string& whole : {local, state, std::string(length, 'I')})
      EXPECT_NE(log.find(whole), std::string::npos) << "the log keeps " << whole;
  }
}

TEST_F(ScreenLayoutTest, MonochromeFromEqualColorsShowsInThePanel) {
  set_up({{10, "1"}, {11, "1"}});
  EXPECT_EQ(row(7).substr(56), "Screen Type  : MONO");
  // The panel shows the colours in use, 7 and 0, not the two 1s from the configuration.
  EXPECT_EQ(row(8), "FG Color    : 7" + blanks(13) + "BG Color  : 0" + blanks(15) + "Call Retries : 3");
  EXPECT_EQ(sim.platform.console().cell(8, 1).background, 0);
  EXPECT_EQ(row(14), "Screen colors were modified - check SR.CFG for errors!");
}

TEST_F(ScreenLayoutTest, ValidationMessagesFollowInOrderOnScreenAndInTheLog) {
  // Two fields are too long and one colour is invalid, so three messages are due, colours first.
  // The forecast texts are also put in capitals and cut: "new york" becomes "NEW YOR" at seven
  // characters, "NEW MEX" becomes "NEW M" at five.
  set_up({{3, "new york"}, {8, "NEW MEX"}, {10, "20"}});
  const std::vector<std::string> messages = {
      "Screen colors were modified - check SR.CFG for errors!",
      "Local Forecast field is too long - check SR.CFG line 3 for errors!",
      "State Forecast field is too long - check SR.CFG line 8 for errors!",
  };
  for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(row(14 + static_cast<int>(i)), messages[i]);
  const std::vector<std::string> log = log_after_header();
  // Eleven panel lines and three messages. The size is asserted first because the next check steps
  // back three from the end.
  ASSERT_GE(log.size(), 14u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()), messages);
  EXPECT_EQ(row(5).substr(56), "Forecast Area: NEW YOR");
  EXPECT_EQ(row(9).substr(28, 17), "State     : NEW M");
}

TEST_F(ScreenLayoutTest, WithoutLoggingTheLogIsNotTouched) {
  set_up({{13, "NOLOG"}});
  EXPECT_FALSE(sim.platform.memory_files().exists("SR.LOG"));
  EXPECT_EQ(row(3), "Configuration File Settings :");
}

// The whole program is run here, as the error is handled outside the set-up. The log is already
// open when the colours are validated, so it receives the error, but the panel has not yet been
// copied into it.
TEST(ScreenSetUpOverflow, IsReportedWithTheScreenSectionAndEndsTheRun) {
  SimRun sim;
  sim.write_config(config_lines_with({{10, "70000"}}));
  EXPECT_EQ(sim.run_program(), 5);
  const std::string log = sim.file("SR.LOG");
  EXPECT_NE(log.find("\r\nOVERFLOW has been detected near program line :  800 \r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Configuration File Settings :"), std::string::npos);
}

// The edges of every limit of SR.CFG's lines, each value at the edge and
// one past it: what the panel shows, what the status window says and what
// a check warns of must agree on which side of the edge a value is.
TEST(LineLimits, EachEdgeIsKeptAndOnePastItIsReplacedOrCut) {
  struct Case {
    int line;
    std::string value;
    // The panel's row and the label and value it shows, with the blank after it.
    int row;
    // The blank at the end marks where the value stops: "BG Color  : 1 " would not match a 14, and
    // "ABCDEFG " proves that the H is gone.
    std::string shown;
    // The status line of the screen set-up, or none.
    std::string message;
    // The check's warning, or none.
    std::string warning;
  };
  const std::string colors_modified = "Screen colors were modified - check SR.CFG for errors!";
  const Case cases[] = {
      {10, "0", 8, "FG Color    : 0 ", "", ""},
      {10, "15", 8, "FG Color    : 15 ", "", ""},
      {10, "-1", 8, "FG Color    : 15 ", colors_modified,
       "SR.CFG line 10 is -1, not a number from 0 to 15: the screen uses 15"},
      {10, "16", 8, "FG Color    : 15 ", colors_modified,
       "SR.CFG line 10 is 16, not a number from 0 to 15: the screen uses 15"},
      {11, "0", 8, "BG Color  : 0 ", "", ""},
      {11, "7", 8, "BG Color  : 7 ", "", ""},
      {11, "-1", 8, "BG Color  : 1 ", colors_modified,
       "SR.CFG line 11 is -1, not a number from 0 to 7: the screen uses 1"},
      {11, "8", 8, "BG Color  : 1 ", colors_modified,
       "SR.CFG line 11 is 8, not a number from 0 to 7: the screen uses 1"},
      {3, "ABCDEFG", 5, "Forecast Area: ABCDEFG ", "", ""},
      {3, "ABCDEFGH", 5, "Forecast Area: ABCDEFG ",
       "Local Forecast field is too long - check SR.CFG line 3 for errors!", ""},
      {8, "ABCDE", 9, "State     : ABCDE ", "", ""},
      {8, "ABCDEF", 9, "State     : ABCDE ", "State Forecast field is too long - check SR.CFG line 8 for errors!", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line) + " " + c.value);
    SimRun sim;
    sim.run.setup.title_text = title;
    // Colours apart from the one under test, so that none is equal to it.
    std::map<int, std::string> lines{{10, "14"}, {11, "2"}};
    lines[c.line] = c.value;
    sim.write_config(config_lines_with(lines));
    read_configuration(sim.run);
    std::vector<std::string> warnings;
    // The check judges the settings as they were read, before they are interpreted, so its warning
    // can quote the value from the file. A forecast field that is too long brings a status message
    // but no warning.
    for (const ConfigFinding& finding : judge_configuration(sim.run.settings, sim.run.setup, sim.platform.files()))
      warnings.push_back(finding.text);
    EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    interpret_configuration(sim.run);
    set_up_screen(sim.run);
    // The row without its trailing blanks, and one: every value ends in a blank.
    const std::string row = sim.platform.console().row_text(c.row) + " ";
    EXPECT_NE(row.find(c.shown), std::string::npos) << row;
    // Row 14 is the window's first row, so it is empty when the set-up had nothing to say.
    EXPECT_EQ(sim.platform.console().row_text(14), c.message);
    EXPECT_EQ(sim.run.settings.screen_type, "COLOR");
  }
}

}  // namespace
}  // namespace skyrelay
