/*
 * Runs the reading and interpreting of SR.CFG against a simulated platform and checks the
 * settings, flags, messages and files that result. Tests of the settings call read_configuration
 * directly on a prepared SR.CFG, and interpret_configuration follows where the log or the start
 * time matters; whole starts through run_program show a refusal's exit status 5. Tests with a
 * table of cases build a new SimRun for each case, so that no case sees the files or settings of
 * the one before. SR.CFG lines are counted from 1, vector indexes from 0.
 */
#include "config/configuration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/capture_names.h"
#include "console/phone_display.h"
#include "model/report.h"
#include "platform/text.h"
#include "tests/support/expected_title.h"
#include "tests/support/sim_run.h"

namespace skyrelay {
namespace {

using testing::config_lines_with;
using testing::SimRun;

// GoogleTest makes a new fixture for each test, so every test starts with its own sim and no files
// from another.
class ConfigurationTest : public ::testing::Test {
 protected:
  // The log header carries the title, and the tests that call interpret_configuration directly
  // compare that header with expected_title, so it is put in place by hand.
  void SetUp() override { sim.run.setup.title_text = expected_title; }

  // The keys are SR.CFG line numbers from 1; the lines not named are written empty and so take
  // their defaults.
  void read(const std::map<int, std::string>& lines) {
    sim.write_config(config_lines_with(lines));
    read_configuration(sim.run);
  }
  // Keeps the order the program needs: the collision check and the log opening in
  // interpret_configuration work on settings that read has already filled.
  void read_and_interpret(const std::map<int, std::string>& lines) {
    read(lines);
    interpret_configuration(sim.run);
    // Flushed before a test looks at SR.LOG, since nothing in this helper closes the channels.
    sim.channels.flush();
  }
  const Settings& settings() const { return sim.run.settings; }
  const RunSetup& setup() const { return sim.run.setup; }
  const CallState& call() const { return sim.run.call; }
  const EditState& edit() const { return sim.run.edit; }
  const RunOutcome& outcome() const { return sim.run.outcome; }
  const CheckFindings& check() const { return sim.run.check; }

  SimRun sim;
};

TEST_F(ConfigurationTest, EmptyLinesTakeTheDefaults) {
  read({});
  // Listed in the order of the lines in SR.CFG, because the loop below reports entry i as line i +
  // 1. An entry out of place would still pass but name the wrong line when it fails.
  const std::pair<std::string Settings::*, std::string> expected[] = {
      {&Settings::comm_port, "COM1:"},
      {&Settings::baud_rate, "2400"},
      {&Settings::forecast_area, "CMH"},
      {&Settings::local_file, "CMH2.DAT"},
      {&Settings::primary_phone, "18005550123"},
      {&Settings::dial_command, "ATDT"},
      {&Settings::init_string, "AT&M0"},
      {&Settings::state_code, "OH"},
      {&Settings::screen_type, "COLOR"},
      {&Settings::fg_color, "15"},
      {&Settings::bg_color, "3"},
      {&Settings::call_retries, "3"},
      {&Settings::log_mode, "LOG"},
      {&Settings::sound_mode, "BEEP"},
      {&Settings::secondary_phone, "18005550199"},
      {&Settings::edit_mode, "FULL"},
      {&Settings::state_file, "OH2.DAT"},
      {&Settings::offhook_mode, "YES"},
  };
  for (std::size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(settings().*expected[i].first, expected[i].second) << "line " << i + 1;
  // With nothing written, the as-written names are empty too, and apply_defaults copies the
  // default into them.
  EXPECT_EQ(settings().local_file_as_written, "CMH2.DAT");
  EXPECT_EQ(settings().state_file_as_written, "OH2.DAT");
  EXPECT_EQ(setup().area_tag, "CMH");
  EXPECT_EQ(setup().state_tag, "OH");
  // The sum of the two flags is 0 only when neither code was cut.
  EXPECT_EQ(setup().area_too_long + setup().state_too_long, 0);
  EXPECT_FALSE(code_held_blank(settings(), local_report) || code_held_blank(settings(), state_report));
  // read_lines closes the channel after the last line, so a successful read leaves it free for the
  // next file.
  EXPECT_FALSE(sim.channels.is_open(read_channel));
}

TEST_F(ConfigurationTest, LinesAreUpperCasedAndKeptAsWritten) {
  // The blank after \xe9 and the x after \x81 are no hex digits, so each escape ends where it
  // should. Neither high byte may change in the upper-casing.
  const std::string eight_bit = "caf\xe9 \x81x";
  // As long as a line is read whole.
  const std::string long_line(config_line_limit, 'q');
  read({{1, "com2:"}, {2, "  "}, {4, " weather.txt "}, {6, eight_bit}, {17, long_line}});
  EXPECT_EQ(settings().comm_port, "COM2:");
  EXPECT_EQ(settings().baud_rate, "  ") << "a line of blanks is not empty";
  EXPECT_EQ(settings().local_file, " WEATHER.TXT ");
  EXPECT_EQ(settings().dial_command, "CAF\xe9 \x81X") << "only ASCII letters change case";
  EXPECT_EQ(settings().state_file, std::string(config_line_limit, 'Q'));
  // The report names are kept as written too, for a file still to be made.
  EXPECT_EQ(settings().local_file_as_written, " weather.txt ");
  EXPECT_EQ(settings().state_file_as_written, long_line);
}

TEST_F(ConfigurationTest, NulBytesAreDroppedAndLinesPastTheLastAreNeverRead) {
  std::string bytes;
  // The length 5 is given because a string made from the bare literal would stop at the first NUL
  // and hold just "D". With the NULs dropped in reading, the line becomes DAY.
  for (int line = 1; line <= config_line_count; ++line)
    bytes += line == 3 ? std::string("D\0A\0Y", 5) + "\r\n" : "\r\n";
  // A nineteenth line and 5000 bytes without a line end follow the last setting. read_lines stops
  // after its eighteenth line and only asks whether more is there, so none of this may reach a
  // setting.
  bytes += "not a setting\r\n" + std::string(5000, '\xff');
  sim.platform.memory_files().write("SR.CFG", bytes);
  read_configuration(sim.run);
  EXPECT_EQ(settings().forecast_area, "DAY");
  EXPECT_EQ(settings().offhook_mode, "YES");
}

TEST_F(ConfigurationTest, CarriageReturnsAloneEndLines) {
  std::string bytes = "COM2:\r1200\rDAY";
  for (int line = 3; line <= config_line_count; ++line) bytes += "\r";
  sim.platform.memory_files().write("SR.CFG", bytes);
  read_configuration(sim.run);
  EXPECT_EQ(settings().comm_port, "COM2:");
  EXPECT_EQ(settings().baud_rate, "1200");
  EXPECT_EQ(settings().forecast_area, "DAY");
  EXPECT_EQ(settings().offhook_mode, "YES");
}

// Puts the settings into one list, in line order, so that two runs can be compared at once. The
// as-written names are not in it, and a setting added later is compared only once it is added
// here.
std::vector<std::string> all_fields(const Settings& s) {
  return {s.comm_port,   s.baud_rate,  s.forecast_area,   s.local_file, s.primary_phone, s.dial_command,
          s.init_string, s.state_code, s.screen_type,     s.fg_color,   s.bg_color,      s.call_retries,
          s.log_mode,    s.sound_mode, s.secondary_phone, s.edit_mode,  s.state_file,    s.offhook_mode};
}

TEST_F(ConfigurationTest, EveryKindOfLineEndGivesTheSameSettings) {
  const std::vector<std::string> lines =
      testing::with_lines(testing::demo_config_lines(), {{4, "wx local.txt"}, {9, ""}});
  auto joined = [&lines](const std::vector<std::string>& ends) {
    std::string bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + ends[i % ends.size()];
    return bytes;
  };
  const std::pair<const char*, std::string> files[] = {
      {"CR LF", joined({"\r\n"})},
      {"CR", joined({"\r"})},
      {"LF", joined({"\n"})},
      {"mixed", joined({"\r\n", "\n", "\r", "\n"})},
      {"LF, no last line end", joined({"\n"}).substr(0, joined({"\n"}).size() - 1)},
  };
  // The same lines written by write_config serve as the yardstick for every kind of line end.
  SimRun reference;
  reference.write_config(lines);
  read_configuration(reference.run);
  for (const auto& [kind, bytes] : files) {
    SimRun fresh;
    fresh.platform.memory_files().write("SR.CFG", bytes);
    read_configuration(fresh.run);
    EXPECT_EQ(all_fields(fresh.run.settings), all_fields(reference.run.settings)) << kind;
    EXPECT_EQ(fresh.run.settings.local_file, "WX LOCAL.TXT") << kind;
    EXPECT_EQ(fresh.run.settings.screen_type, "COLOR") << kind;
    EXPECT_FALSE(fresh.run.setup.config_has_more_lines) << kind;
  }
}

// A line past the bound is cut to it and noted, and the rest of it is
// skipped, never taken for the lines after it, whatever ends the lines.
TEST_F(ConfigurationTest, ALineLongerThanTheBoundIsCutNotedAndSkippedToItsEnd) {
  struct Case {
    const char* name;
    std::size_t length;
    const char* line_end;
    bool cut;
  };
  // The limit is 4096 and a piece is one byte more, 4097. A line one past the limit therefore
  // fills the first piece exactly, and only its line end is left to skip. ManyPieces has 3 * 4096
  // + 7 = 12295 characters: three full pieces and 4 characters more.
  const Case cases[] = {
      {"AtTheBound", config_line_limit, "\r\n", false},      {"OnePastCrLf", config_line_limit + 1, "\r\n", true},
      {"OnePastLf", config_line_limit + 1, "\n", true},      {"OnePastCr", config_line_limit + 1, "\r", true},
      {"ManyPieces", 3 * config_line_limit + 7, "\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = testing::demo_config_lines();
    lines[3] = "wx" + std::string(c.length - 2, 'x');
    lines[16] = "wx" + std::string(c.length - 2, 'y');
    std::string bytes;
    for (const std::string& line : lines) bytes += line + c.line_end;
    SimRun fresh;
    fresh.platform.memory_files().write("SR.CFG", bytes);
    read_configuration(fresh.run);
    const std::size_t kept = std::min(c.length, config_line_limit);
    EXPECT_EQ(fresh.run.settings.local_file, "WX" + std::string(kept - 2, 'X'));
    EXPECT_EQ(fresh.run.settings.local_file_as_written, "wx" + std::string(kept - 2, 'x'));
    EXPECT_EQ(fresh.run.settings.primary_phone, upper_text(lines[4]));
    EXPECT_EQ(fresh.run.settings.state_file, "WX" + std::string(kept - 2, 'Y'));
    EXPECT_EQ(fresh.run.settings.offhook_mode, upper_text(lines[17]));
    EXPECT_FALSE(fresh.run.setup.config_has_more_lines);
    // The numbers count from 1, and a long line is noted once however many pieces it takes to
    // skip.
    const std::vector<int> noted = c.cut ? std::vector<int>{4, 17} : std::vector<int>{};
    EXPECT_EQ(fresh.run.setup.config_long_lines, noted);
  }
}

TEST_F(ConfigurationTest, ShortMissingAndLongFilesAreToldWhereAndHowMany) {
  struct Case {
    std::string bytes;
    bool exists;
    std::string first_line;
    std::string second_line;
  };
  const std::string lf17 = std::string(17, '\n');
  // The texts cover the counts 17, 1 and 0, with "line" in the singular for 1 only. "COM1:" has no
  // line end and still counts as one line. The last case writes no file at all, so its detail
  // tells the path that was looked for instead of a count.
  const Case cases[] = {
      {lf17, true, "The SR.CFG file doesn't have all of its entries. Can't continue! See the docs.",
       "SR.CFG in /srv/bbs/weather has 17 lines; it needs 18"},
      {"COM1:", true, "The SR.CFG file doesn't have all of its entries. Can't continue! See the docs.",
       "SR.CFG in /srv/bbs/weather has 1 line; it needs 18"},
      {"", true, "The SR.CFG file doesn't have all of its entries. Can't continue! See the docs.",
       "SR.CFG in /srv/bbs/weather has 0 lines; it needs 18"},
      {"", false, "The SR.CFG file was not found. Can't continue! See the docs to create this file.",
       "Looked for /srv/bbs/weather/SR.CFG (skyrelay --new-config writes one)"},
  };
  for (const Case& c : cases) {
    SimRun fresh;
    // The directory appears in the message alone; the simulated file is still written as plain
    // SR.CFG.
    fresh.options.working_directory = "/srv/bbs/weather";
    if (c.exists) fresh.platform.memory_files().write("SR.CFG", c.bytes);
    EXPECT_EQ(fresh.run_program(), 5);
    const std::string text = fresh.platform.transcript_text();
    // Searches for both lines as one text, so the detail must stand directly below the message.
    const auto at = text.find(c.first_line + "\n" + c.second_line + "\n");
    EXPECT_NE(at, std::string::npos) << text;
    // These failures come while SR.CFG is being read, before interpret_configuration opens the
    // log, so no SR.LOG may appear.
    EXPECT_FALSE(fresh.platform.memory_files().exists("SR.LOG"));
    EXPECT_FALSE(fresh.platform.memory_files().exists("TEMP.DAT"));
  }
  // Too many lines are no failure: the first 18 are used, the flag is set, and only a check turns
  // it into a finding.
  SimRun long_file;
  long_file.platform.memory_files().write("SR.CFG", std::string(18, '\n') + "a nineteenth line\n");
  read_configuration(long_file.run);
  EXPECT_TRUE(long_file.run.setup.config_has_more_lines);
  EXPECT_EQ(long_file.run.settings.offhook_mode, "YES");
}

TEST_F(ConfigurationTest, ALastLineWithoutItsLineEndStillCounts) {
  struct Case {
    std::string last_bytes;
    std::string offhook_mode;
  };
  for (const Case& c : {Case{"no", "NO"}, Case{"YES\x1a", "YES"}, Case{"", "YES"}, Case{"\r\n", "YES"}}) {
    SimRun fresh;
    std::string bytes;
    for (int line = 1; line < config_line_count; ++line) bytes += "\r\n";
    fresh.platform.memory_files().write("SR.CFG", bytes + c.last_bytes);
    // read_configuration would leave by throwing ProgramExit here, so this case runs the whole
    // program, which returns the status instead.
    if (c.last_bytes.empty()) {
      EXPECT_EQ(fresh.run_program(), 5) << "seventeen lines";
      EXPECT_NE(fresh.platform.transcript_text().find("doesn't have all of its entries"), std::string::npos);
      continue;
    }
    read_configuration(fresh.run);
    EXPECT_EQ(fresh.run.settings.offhook_mode, c.offhook_mode) << c.last_bytes;
  }
}

TEST_F(ConfigurationTest, LongAreaAndStateAreCutAndTagged) {
  struct Case {
    std::string area, state;
    std::string cut_area, area_tag, cut_state, state_tag;
    // The two multi numbers are what code_held_blank must give: 1 when the code as kept has a
    // blank in it.
    int area_too_long, area_multi, state_too_long, state_multi;
  };
  // The limits are 7 characters for the area and 5 for the state; a code of exactly that length is
  // not cut. "new york" has 8, so it becomes "NEW YOR" with the tag NEW_YOR. The cut comes before
  // the tag: "CMH" with seven blanks keeps four of them and gives CMH____.
  const Case cases[] = {
      {"new york", "oh", "NEW YOR", "NEW_YOR", "OH", "OH", 1, 1, 0, 0},
      {"ABCDEFG", "ABCDE", "ABCDEFG", "ABCDEFG", "ABCDE", "ABCDE", 0, 0, 0, 0},
      {"ABCDEFGH", "ABCDEF", "ABCDEFG", "ABCDEFG", "ABCDE", "ABCDE", 1, 0, 1, 0},
      {" CMH", "N Y", " CMH", "_CMH", "N Y", "N_Y", 0, 1, 0, 1},
      {"CMH       ", "OH  X Y", "CMH    ", "CMH____", "OH  X", "OH__X", 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SimRun fresh;
    fresh.write_config(config_lines_with({{3, c.area}, {8, c.state}}));
    read_configuration(fresh.run);
    const RunSetup& s = fresh.run.setup;
    SCOPED_TRACE(c.area + "/" + c.state);
    EXPECT_EQ(fresh.run.settings.forecast_area, c.cut_area);
    EXPECT_EQ(s.area_tag, c.area_tag);
    EXPECT_EQ(fresh.run.settings.state_code, c.cut_state);
    EXPECT_EQ(s.state_tag, c.state_tag);
    EXPECT_EQ(s.area_too_long, c.area_too_long);
    EXPECT_EQ(code_held_blank(fresh.run.settings, local_report), c.area_multi);
    EXPECT_EQ(s.state_too_long, c.state_too_long);
    EXPECT_EQ(code_held_blank(fresh.run.settings, state_report), c.state_multi);
  }
}

TEST_F(ConfigurationTest, DefaultsGiveTheDerivedFlags) {
  read_and_interpret({});
  EXPECT_TRUE(sound_on(settings()));
  EXPECT_TRUE(has_secondary_number(settings()));
  EXPECT_FALSE(jet_edit_mode(settings()));
  EXPECT_TRUE(offhook_after_call(settings()));
  EXPECT_TRUE(logging_on(settings()));
  // The hour is padded to two places in this text, while the log header shows the same time as
  // 9:05 PM without the padding.
  EXPECT_EQ(setup().start_time_text, " 9:05 PM");
}

TEST_F(ConfigurationTest, LowerCaseKeywordsAreHonoured) {
  // The lines are upper-cased as they are read, so the later comparisons with NONE, MONO or JET
  // need not care how the user typed them.
  read_and_interpret({{7, "none"}, {9, "mono"}, {13, "nolog"}, {14, "beep"}, {15, "none"}, {16, "jet"}, {18, "yes"}});
  EXPECT_EQ(settings().init_string, "NONE");
  EXPECT_EQ(settings().screen_type, "MONO");
  EXPECT_FALSE(logging_on(settings()));
  EXPECT_TRUE(sound_on(settings()));
  EXPECT_FALSE(has_secondary_number(settings()));
  EXPECT_TRUE(jet_edit_mode(settings()));
  EXPECT_TRUE(offhook_after_call(settings()));
  EXPECT_FALSE(sim.platform.memory_files().exists("SR.LOG"));
}

TEST_F(ConfigurationTest, KeywordsAreComparedWithTheWholeLine) {
  // Each value is close to a keyword but not equal to it, and so counts as something else: "BEEP "
  // turns the sound off, and "NONE." is taken for a secondary number.
  read_and_interpret({{13, " NOLOG"}, {14, "BEEP "}, {15, "NONE."}, {16, "JETS"}, {18, "Y"}});
  EXPECT_TRUE(logging_on(settings())) << "a blank before NOLOG keeps logging on";
  EXPECT_FALSE(sound_on(settings()));
  EXPECT_TRUE(has_secondary_number(settings()));
  EXPECT_FALSE(jet_edit_mode(settings()));
  EXPECT_FALSE(offhook_after_call(settings()));
  EXPECT_TRUE(sim.platform.memory_files().exists("SR.LOG"));
}

TEST_F(ConfigurationTest, OpensTheLogWithItsHeaderAfterEarlierRuns) {
  sim.platform.memory_files().write("SR.LOG", "earlier run\r\n");
  read_and_interpret({});
  // The new block follows the earlier text, so the log is added to and not started afresh. The
  // header stands between two lines that hold a single blank.
  EXPECT_EQ(sim.file("SR.LOG"),
            "earlier run\r\n \r\n=== " + expected_title + " ran on 12-23-1994 at 9:05 PM ===\r\n \r\n");
}

TEST_F(ConfigurationTest, SecondaryDisplayIsNoneWithoutASecondaryNumber) {
  struct Case {
    std::string secondary_line;
    std::string secondary_display;
  };
  for (const Case& c : {Case{"none", "NONE"}, Case{"", "1-800-555-0199"}, Case{"5550199", "555-0199"}}) {
    SimRun fresh;
    fresh.write_config(config_lines_with({{5, "6145550123"}, {15, c.secondary_line}}));
    read_configuration(fresh.run);
    interpret_configuration(fresh.run);
    EXPECT_EQ(primary_phone_display(fresh.run.settings), "6145550123");
    EXPECT_EQ(secondary_phone_display(fresh.run.settings), c.secondary_display) << c.secondary_line;
  }
}

// Writes an SR.CFG of empty lines but the given ones.
std::function<void(SimRun&)> with_lines(const std::map<int, std::string>& lines) {
  // The map is captured by copy because the callers pass temporaries, and the returned function
  // runs only after those are gone.
  return [lines](SimRun& sim) { sim.write_config(config_lines_with(lines)); };
}

// A whole program start that fails on SR.CFG.
TEST(ConfigurationFailure, EndsWithTheMessageAndStatusFive) {
  const std::string not_found = "The SR.CFG file was not found. Can't continue! See the docs to create this file.";
  const std::string too_few = "The SR.CFG file doesn't have all of its entries. Can't continue! See the docs.";
  const std::string other = "Unknown error found in SR.CFG! Can't continue. See the docs.";
  const std::string area_outside = "The area code on SR.CFG line 3 points outside this directory. Can't continue!";
  const std::string state_outside = "The state code on SR.CFG line 8 points outside this directory. Can't continue!";
  struct Case {
    std::string name;
    std::function<void(SimRun&)> prepare;
    std::string message;
  };
  std::string seventeen;
  for (int line = 1; line < config_line_count; ++line) seventeen += "\r\n";
  // The Ctrl-Z case has 19 line ends, but the file counts as ended after the first two. A
  // directory and error 70 are neither a short nor a missing file, so both give the general
  // message. "ABCD/EF" is cut to "ABCD/", which still holds the slash. Where both codes are bad,
  // the area is named because it is checked first.
  const Case cases[] = {
      {"missing file", [](SimRun&) {}, not_found},
      {"17 lines", [&](SimRun& sim) { sim.platform.memory_files().write("SR.CFG", seventeen); }, too_few},
      {"empty file", [](SimRun& sim) { sim.platform.memory_files().write("SR.CFG", ""); }, too_few},
      {"seventeen line feeds", [](SimRun& sim) { sim.platform.memory_files().write("SR.CFG", std::string(17, '\n')); },
       too_few},
      {"Ctrl-Z before the end",
       [&](SimRun& sim) { sim.platform.memory_files().write("SR.CFG", "\r\n\r\n\x1a" + seventeen); }, too_few},
      {"directory", [](SimRun& sim) { sim.platform.memory_files().make_directory("SR.CFG"); }, other},
      {"permission denied", [](SimRun& sim) { sim.platform.memory_files().fail_open("SR.CFG", 70); }, other},
      // The capture files are named from the codes and must stay here.
      {"area climbing out", with_lines({{3, "../../X"}}), area_outside},
      {"area into a directory", with_lines({{3, "SUB/X"}}), area_outside},
      {"area of a slash", with_lines({{3, "/"}}), area_outside},
      {"state at the root", with_lines({{8, "/TMP/"}}), state_outside},
      {"state of a slash cut to five", with_lines({{8, "ABCD/EF"}}), state_outside},
      {"both: the area is named", with_lines({{3, "A/B"}, {8, "../"}}), area_outside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimRun sim;
    c.prepare(sim);
    EXPECT_EQ(sim.run_program(), 5);
    const Console& console = sim.platform.console();
    // Start-up prints this row before SR.CFG is read. The refusal then adds an empty row, a rule
    // of 79 characters, the message and the closing rule.
    EXPECT_EQ(console.row_text(4), "         Checking files and initializing - please wait");
    EXPECT_EQ(console.row_text(5), "");
    EXPECT_EQ(console.row_text(6), std::string(79, '='));
    EXPECT_EQ(console.row_text(7), c.message);
    // The file's own failures say what was found on the line below.
    const int rule_row = c.message == too_few || c.message == not_found ? 9 : 8;
    EXPECT_EQ(console.row_text(rule_row), std::string(79, '='));
    EXPECT_FALSE(sim.platform.memory_files().exists("TEMP.DAT"));
    EXPECT_FALSE(sim.platform.memory_files().exists("SR.LOG"));
    // The program must end before it touches the serial port.
    EXPECT_EQ(sim.platform.serial_opens(), 0);
    const std::vector<std::string> only_the_configuration{"SR.CFG"};
    // The guard is for the missing file, where there is no SR.CFG to list. Elsewhere SR.CFG must
    // be the only file left.
    if (sim.platform.memory_files().exists("SR.CFG")) {
      EXPECT_EQ(sim.platform.memory_files().names(), only_the_configuration);
    }
  }
}

TEST(CaptureNames, StayInTheCurrentDirectory) {
  // The code is followed by more characters, so an area of ".." gives "..L.DAT", a plain file name
  // that climbs nowhere. A backslash counts as an ordinary character; only "/" separates
  // directories here.
  for (const char* name : {"CMHL.DAT", "NEW_YORL.DAT", "..L.DAT", ".S.DAT", "A\\BS.DAT"})
    EXPECT_TRUE(names_a_file_here(name)) << name;
  for (const char* name : {"", ".", "..", "../XL.DAT", "/S.DAT", "SUB/XL.DAT"})
    EXPECT_FALSE(names_a_file_here(name)) << name;
}

TEST(ConfigurationFailure, AScratchFileThatCannotBeDeletedDoesNotChangeTheExit) {
  SimRun sim;
  // Makes sure the scratch file is missing, so that the remove in refuse_configuration has nothing
  // to delete. An error raised there must not replace the ProgramExit that follows.
  ASSERT_FALSE(sim.platform.memory_files().exists("TEMP.DAT"));
  // Starts at 0 so that the test fails if no ProgramExit arrives.
  int status = 0;
  try {
    config_abort(sim.run, ConfigFailure::too_few_lines);
  } catch (const ProgramExit& exit) {
    status = exit.status;
  }
  EXPECT_EQ(status, 5);
}

}  // namespace
}  // namespace skyrelay

namespace skyrelay {
namespace {

// A whole program start whose report file is one of the program's own
// files under another name.
TEST(ReportCollisionRefusal, EndsBeforeAnyCallWithTheMessageOnTheScreenAndInTheLog) {
  struct Case {
    std::map<int, std::string> lines;
    std::string message;
  };
  // The paths lead back to a program file by "./", by "SUB/.." or from the root, so comparing the
  // names as text would not find them. The messages show the upper-cased name. In the last case
  // the two reports meet each other, and the later line, 17, is the one blamed.
  const Case cases[] = {
      {{{4, "./temp.dat"}}, "SR.CFG line 4 names ./TEMP.DAT, which is TEMP.DAT, the scratch file."},
      {{{4, "SUB/../SR.LOG"}}, "SR.CFG line 4 names SUB/../SR.LOG, which is SR.LOG, the run log."},
      {{{17, "/BBS/OHS.DAT"}}, "SR.CFG line 17 names /BBS/OHS.DAT, which is OHS.DAT, the state capture file."},
      {{{4, "./SR.CFG"}}, "SR.CFG line 4 names ./SR.CFG, which is SR.CFG, the configuration file."},
      {{{4, "./CMHL.DAT"}, {16, "JET"}}, "SR.CFG line 4 names ./CMHL.DAT, which is CMHL.DAT, the local capture file."},
      {{{4, "X.DAT"}, {17, "./X.DAT"}},
       "SR.CFG line 17 names ./X.DAT, which is X.DAT, the local report file of line 4."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SimRun sim;
    sim.write_config(config_lines_with(c.lines));
    const std::string config = sim.file("SR.CFG");
    // The earlier log text and yesterday's capture are there to show that a refused run adds to
    // the one and leaves the other alone.
    sim.platform.memory_files().write("SR.LOG", "earlier run\r\n");
    sim.platform.memory_files().write("CMHL.DAT", "yesterday's capture");
    EXPECT_EQ(sim.run_program(), 5);
    const std::string line = c.message + " Can't continue! See the docs.";
    // The collision is found first, but the log is opened before the refusal, so the message
    // stands between the header and the end line. This holds even for the report that names SR.LOG
    // itself.
    EXPECT_EQ(sim.file("SR.LOG"),
              "earlier run\r\n \r\n=== " + expected_title +
                  " ran on 12-23-1994 at 9:05 PM ===\r\n"
                  " \r\n" +
                  line +
                  "\r\n"
                  "=== Ended on 12-23-1994 at 9:05:00 PM with exit status 5 (not obtained) ===\r\n");
    // The first 60 characters are enough here, as the whole line has just been compared in the
    // log.
    EXPECT_NE(sim.platform.transcript_text().find(line.substr(0, 60)), std::string::npos)
        << sim.platform.transcript_text();
    EXPECT_EQ(sim.platform.serial_opens(), 0);
    EXPECT_EQ(sim.file("SR.CFG"), config);
    EXPECT_EQ(sim.file("CMHL.DAT"), "yesterday's capture");
    // TEMP.DAT is missing because the refusal removes it, and the report X.DAT was never created.
    EXPECT_EQ(sim.platform.memory_files().names(), (std::vector<std::string>{"CMHL.DAT", "SR.CFG", "SR.LOG"}));
  }
}

// The program's other files under another name (a link, seen by the file
// system as one file): each is refused before it is written, the scratch
// file before start-up empties it, and a log that is SR.CFG is not written.
TEST(ProgramFileCollisionRefusal, EndsBeforeTheFileIsWritten) {
  struct Case {
    const char* name;
    const char* same_as;
    std::string message;
    bool logged;
  };
  // logged is false where the scratch file or the log is itself the other file: those runs end
  // before anything is written to the log. The two capture file cases are refused after the log is
  // open.
  const Case cases[] = {
      {"TEMP.DAT", "SR.CFG", "The scratch file TEMP.DAT is SR.CFG, the configuration file.", false},
      {"TEMP.DAT", "SR.LOG", "The scratch file TEMP.DAT is SR.LOG, the run log.", false},
      {"SR.LOG", "SR.CFG", "The run log SR.LOG is SR.CFG, the configuration file.", false},
      {"CMHL.DAT", "SR.CFG", "The local capture file CMHL.DAT (from SR.CFG line 3) is SR.CFG, the configuration file.",
       true},
      {"OHS.DAT", "CMHL.DAT",
       "The state capture file OHS.DAT (from SR.CFG line 8) is CMHL.DAT, the local capture file.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SimRun sim;
    sim.write_config(config_lines_with({}));
    const std::string config = sim.file("SR.CFG");
    sim.platform.memory_files().write("SR.LOG", "earlier run\r\n");
    sim.platform.memory_files().write("TEMP.DAT", "left by the last run");
    // Makes the file system take both names for one file. The checks below still expect each
    // name's own content: with SR.LOG as SR.CFG, the one keeps the earlier run and the other the
    // configuration.
    sim.platform.memory_files().alias(c.name, c.same_as);
    EXPECT_EQ(sim.run_program(), 5);
    const std::string line = c.message + " Can't continue! See the docs.";
    EXPECT_NE(sim.platform.transcript_text().find(line.substr(0, 60)), std::string::npos)
        << sim.platform.transcript_text();
    // The refusal is the block's last line before the end line.
    EXPECT_EQ(sim.file("SR.LOG").find(line + "\r\n=== Ended on ") != std::string::npos, c.logged) << sim.file("SR.LOG");
    // Without a logged refusal there may be no header either, so SR.LOG must be unchanged to the
    // byte.
    if (!c.logged) {
      EXPECT_EQ(sim.file("SR.LOG"), "earlier run\r\n");
    }
    // Would fail if start-up emptied TEMP.DAT, or the log were written, while that name stands for
    // SR.CFG.
    EXPECT_EQ(sim.file("SR.CFG"), config);
    EXPECT_EQ(sim.platform.serial_opens(), 0);
    EXPECT_FALSE(sim.platform.memory_files().exists("CMHL.DAT"));
  }
}

}  // namespace
}  // namespace skyrelay
