// Checks (--check) on the simulated machine: the configuration and the
// modem tried without a call, and nothing on disk touched but SR.LOG.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "console/status_output.h"
#include "platform/runtime_error.h"
#include "tests/support/scripted_modem.h"
#include "tests/support/sim_run.h"

namespace skyrelay {
namespace {

using testing::ScriptedModem;
using testing::SimRun;

std::vector<std::string> config_lines(const std::string& init_string = "ATZ") {
  return testing::config_lines_with({{5, "18005550100"}, {7, init_string}});
}

// Each test gets its own machine with check_only set, a scripted modem on the line and the base
// SR.CFG written. A test that needs other lines writes SR.CFG again before it calls run_program.
class CheckTest : public ::testing::Test {
 protected:
  CheckTest() {
    sim.options.check_only = true;
    sim.platform.set_peer(&modem);
    sim.write_config(config_lines());
    // What earlier runs left: a check must leave every byte of it.
    for (const char* name : {"TEMP.DAT", "CMHL.DAT", "OHS.DAT", "CMH2.DAT", "OH2.DAT"})
      sim.platform.memory_files().write(name, std::string("left by the last run: ") + name);
  }

  std::string log() { return sim.file("SR.LOG"); }
  // The CR LF must follow the text at once, so a line that goes on after it does not count. The
  // front is not anchored: other text may stand before the match.
  bool logged(const std::string& line) { return log().find(line + "\r\n") != std::string::npos; }
  // SR.LOG is taken out because a check writes to it. Comparing two of these maps compares names
  // as well as contents, so a file created, deleted or altered between the two calls shows as a
  // difference.
  std::map<std::string, std::string> files_but_the_log() {
    auto files = sim.platform.memory_files().all();
    files.erase("SR.LOG");
    return files;
  }

  ScriptedModem modem;
  SimRun sim;
};

// One row: the init string for SR.CFG, the modem's answers in the order they are used, and what
// must come of them. An empty list leaves the modem to its own answer, which the first row expects
// to be OK.
struct CheckCase {
  const char* name;
  std::string init_string;
  std::vector<ScriptedModem::Response> responses;
  int exit_status;
  std::string modem_bytes;
  // In this order in SR.LOG, right after the panel.
  std::vector<std::string> lines;
};

// Each command is followed by two carriage returns. ATH0 is expected after a failed init string
// too, since end_check still puts the modem on hook then. A row need not list every log line: the
// silent one omits the line about the hook although its bytes show the command.
const std::vector<CheckCase> check_cases{
    {"ModemAnswersOk",
     "ATZ",
     {},
     0,
     "ATZ\r\rATH0\r\r",
     {"Opening the communications port", "Sending the init string to the modem", "The modem answered: ATZ / OK",
      "The modem reports OK", "Putting the phone on hook", "Check passed: the port opened and the modem answered OK",
      "Program ending"}},
    {"ErrorToTheInitString",
     "ATZ",
     {ScriptedModem::result("ERROR", 100)},
     5,
     "ATZ\r\rATH0\r\r",
     {"Sending the init string to the modem", "The modem answered: ATZ / ERROR",
      "The modem reports an ERROR in the init string", "Unable to initialize!", "Putting the phone on hook",
      "Check failed: the port or the modem is not ready", "Program ending"}},
    {"SilentModemIsWaitedForTenSeconds",
     "ATZ",
     {ScriptedModem::silence()},
     5,
     "ATZ\r\rATH0\r\r",
     {"Sending the init string to the modem", "The modem did not answer within 10 seconds", "Unable to initialize!",
      "Check failed: the port or the modem is not ready", "Program ending"}},
    {"NoInitStringOnlyOpensThePort",
     "NONE",
     {},
     0,
     "ATH0\r\r",
     {"Opening the communications port", "Putting the phone on hook",
      "Check passed: the port opened (no init string is sent)", "Program ending"}},
};

class CheckTable : public CheckTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckTable, TriesTheModemAndTouchesNothingButTheLog) {
  const CheckCase& c = GetParam();
  sim.write_config(config_lines(c.init_string));
  modem.command_responses.assign(c.responses.begin(), c.responses.end());
  const auto files_before = files_but_the_log();
  EXPECT_EQ(sim.run_program(), c.exit_status);
  EXPECT_EQ(sim.platform.line().received(), c.modem_bytes);
  EXPECT_EQ(modem.dials(), 0);
  EXPECT_FALSE(sim.platform.line().port_open());
  EXPECT_EQ(files_but_the_log(), files_before);
  const std::string text = log();
  std::size_t at = text.find("Call Progress");
  ASSERT_NE(at, std::string::npos) << text;
  for (const auto& line : c.lines) {
    // Searching on from the last match enforces the order and lets unlisted lines lie between. The
    // assertion below stops at the first miss, because a search from npos would report every later
    // line as well.
    at = text.find(line + "\r\n", at);
    ASSERT_NE(at, std::string::npos) << "missing or out of order in SR.LOG: " << line << "\n" << text;
  }
  EXPECT_EQ(text.find("Weather information"), std::string::npos) << "a check shows no weather banner";
}

INSTANTIATE_TEST_SUITE_P(Modems, CheckTable, ::testing::ValuesIn(check_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// One bad line each: what the check says of it, and whether the check
// still passes.
struct BadLine {
  int line;
  std::string value;
  std::string finding;
  int exit_status;
};

const std::vector<BadLine> bad_lines{
    {1, "COM3:", "SR.CFG line 1 is COM3:, not COM1: or COM2: (with the colon): no run can open a port by that name", 5},
    {1, "com1", "SR.CFG line 1 is COM1, not COM1: or COM2: (with the colon): no run can open a port by that name", 5},
    {2, "14400",
     "SR.CFG line 2 is 14400, not a rate the port takes (75 to 19200, as 2400 or 9600): no run can open the port at it",
     5},
    {5, "1-800-WEATHER", "SR.CFG line 5 is 1-800-WEATHER, not a telephone number: it is dialled as written", 0},
    {6, "ATDX", "SR.CFG line 6 is ATDX, not ATDT or ATDP: it is sent before the number as written", 0},
    {7, "Z", "SR.CFG line 7 is Z, not an AT command or NONE: it is sent to the modem as written", 0},
    {9, "COLOUR", "SR.CFG line 9 is COLOUR, not COLOR or MONO: the screen is in colour", 0},
    {10, "20", "SR.CFG line 10 is 20, not a number from 0 to 15: the screen uses 15", 0},
    {10, "WHITE", "SR.CFG line 10 is WHITE, not a number from 0 to 15: it is read as 0", 0},
    {11, "9", "SR.CFG line 11 is 9, not a number from 0 to 7: the screen uses 1", 0},
    {11, "BLUE", "SR.CFG line 11 is BLUE, not a number from 0 to 7: it is read as 0", 0},
    {12, "three", "SR.CFG line 12 is THREE, not a number of retries: a busy line is retried 0 times", 0},
    {12, "2x", "SR.CFG line 12 is 2X, not a number of retries: a busy line is retried 2 times", 0},
    {13, "LOGG", "SR.CFG line 13 is LOGG, not NOLOG: the log stays on", 0},
    {13, " NOLOG", "SR.CFG line 13 is  NOLOG, not NOLOG: the log stays on", 0},
    {14, "BEPP", "SR.CFG line 14 is BEPP, not BEEP or NOBEEP: the result banner does not beep", 0},
    {15, "NON", "SR.CFG line 15 is NON, not a telephone number or NONE: it is dialled as written", 0},
    {16, "FULLL", "SR.CFG line 16 is FULLL, not FULL or JET: the reports get the full edit", 0},
    {18, "Y", "SR.CFG line 18 is Y, not YES or NO: the phone is not taken off hook after the call", 0},
};

class CheckOfABadLine : public CheckTest, public ::testing::WithParamInterface<BadLine> {};

// One line is altered, so there is one finding. When it is no failure, verdict works out 1 - 0 = 1
// warning; when it stops the run, the count of serial opens shows that the check ended before the
// port.
TEST_P(CheckOfABadLine, NamesTheLineAndWhatTheRunMakesOfIt) {
  const BadLine& c = GetParam();
  sim.write_config(testing::with_lines(config_lines(), {{c.line, c.value}}));
  EXPECT_EQ(sim.run_program(), c.exit_status);
  EXPECT_TRUE(logged(c.finding)) << log();
  if (c.exit_status == 0) {
    EXPECT_TRUE(logged("Check passed with 1 warning: the port opened and the modem answered OK")) << log();
  } else {
    EXPECT_TRUE(logged("The port is not tried: no run gets past SR.CFG as it is")) << log();
    EXPECT_TRUE(logged("Check failed: SR.CFG holds a value no run can get past")) << log();
    EXPECT_EQ(sim.platform.serial_opens(), 0);
  }
  // The second search starts one character into the finding, so it cannot meet the same text again
  // and a hit means another finding for that line. Were the finding absent, npos + 1 would wrap to
  // 0 and the whole log be searched.
  EXPECT_EQ(log().find("SR.CFG line " + std::to_string(c.line), log().find(c.finding) + 1), std::string::npos)
      << "one finding for the line";
}

INSTANTIATE_TEST_SUITE_P(Lines, CheckOfABadLine, ::testing::ValuesIn(bad_lines), [](const auto& case_info) {
  std::string name = "Line" + std::to_string(case_info.param.line) + "_";
  for (char c : case_info.param.value) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
});

TEST_F(CheckTest, ACleanFileGivesNoWarningAndWarningsAreCounted) {
  EXPECT_EQ(sim.run_program(), 0);
  EXPECT_EQ(log().find("SR.CFG line"), std::string::npos) << log();
  EXPECT_TRUE(logged("Check passed: the port opened and the modem answered OK"));

  SimRun again;
  again.options.check_only = true;
  ScriptedModem other;
  again.platform.set_peer(&other);
  again.write_config(testing::with_lines(config_lines(), {{6, "ATDX"}, {13, "LOGG"}, {18, "Y"}}));
  EXPECT_EQ(again.run_program(), 0);
  EXPECT_NE(again.file("SR.LOG").find("Check passed with 3 warnings: the port opened and the modem answered OK\r\n"),
            std::string::npos)
      << again.file("SR.LOG");
}

// A sysop mends SR.CFG from the top: the findings come in the order of
// the lines, whatever kind of judgement each line gets.
TEST_F(CheckTest, FindingsComeInTheOrderOfTheLines) {
  sim.write_config(
      testing::with_lines(config_lines(), {{18, "Y"}, {16, "FULLL"}, {15, "NON"}, {12, "x"}, {6, "ATDX"}}));
  EXPECT_EQ(sim.run_program(), 0);
  std::vector<int> lines;
  const std::string text = log();
  // The text searched for is 12 characters long, so adding 12 to the match lands on the number,
  // and atoi stops at the blank behind it.
  for (std::size_t at = text.find("SR.CFG line "); at != std::string::npos; at = text.find("SR.CFG line ", at + 1))
    lines.push_back(std::atoi(text.c_str() + at + 12));
  EXPECT_EQ(lines, (std::vector<int>{6, 12, 15, 16, 18})) << text;
}

// The check judges the port settings as the port itself does: a rate the
// port opens at, written with a leading zero, is no finding.
TEST_F(CheckTest, ARateThePortTakesInAnotherSpellingPasses) {
  sim.write_config(testing::with_lines(config_lines(), {{2, "02400"}}));
  EXPECT_EQ(sim.run_program(), 0);
  EXPECT_EQ(log().find("SR.CFG line"), std::string::npos) << log();
  EXPECT_TRUE(logged("Check passed: the port opened and the modem answered OK")) << log();
}

TEST_F(CheckTest, MonochromeLooksAtNoColorNumberAndKeywordsMayBeLowerCase) {
  sim.write_config(testing::with_lines(
      config_lines(),
      {{9, "mono"}, {10, "white"}, {11, "99"}, {13, "nolog"}, {14, "nobeep"}, {15, "none"}, {16, "jet"}, {18, "no"}}));
  EXPECT_EQ(sim.run_program(), 0);
  EXPECT_EQ(sim.platform.transcript_text().find("SR.CFG line"), std::string::npos) << sim.platform.transcript_text();
  EXPECT_NE(sim.platform.transcript_text().find("Check passed: the port opened"), std::string::npos);
}

// A run would make the call and then fail at the write: the check fails
// (the modem is still tried), while lines past the last are a warning.
TEST_F(CheckTest, AReportFileThatCannotBeWrittenFailsTheCheckAndLinesPastTheLastAreAWarning) {
  sim.platform.memory_files().refuse_writing("CMH2.DAT", "/bbs: Permission denied");
  sim.platform.memory_files().write(
      "SR.CFG", testing::config_file_bytes(testing::with_lines(config_lines(), {{4, "cmh2.dat"}})) + "EXTRA\r\n");
  EXPECT_EQ(sim.run_program(), 5);
  EXPECT_TRUE(
      logged("SR.CFG line 4 names cmh2.dat (cmh2.dat), which cannot be written (/bbs: Permission denied): a run "
             "makes the call and then fails to write the report"))
      << log();
  EXPECT_TRUE(logged("SR.CFG has more than 18 lines: the lines after line 18 are never read")) << log();
  EXPECT_TRUE(logged("The modem reports OK")) << log();
  EXPECT_TRUE(
      logged("Check failed with 1 warning: SR.CFG holds a value a run fails on after the call (the port opened)"))
      << log();
}

// The port names its device as it opens, and a modem that fails the check
// is named by it: the user looks where the program looked.
TEST_F(CheckTest, TheDeviceIsNamedWhenThePortOpensAndInEveryFailure) {
  struct Case {
    const char* name;
    ScriptedModem::Response response;
    std::string failure;
  };
  const Case cases[] = {
      {"Silent", ScriptedModem::silence(), "The modem on /dev/ttyUSB0 did not answer within 10 seconds"},
      {"Error", ScriptedModem::result("ERROR", 100), "The modem reports an ERROR in the init string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedModem named_modem;
    named_modem.command_responses.push_back(c.response);
    SimRun named;
    named.options.check_only = true;
    named.platform.set_peer(&named_modem);
    named.write_config(config_lines());
    named.platform.name_serial_device("/dev/ttyUSB0", "COM1: is /dev/ttyUSB0, from SKYRELAY_COM1");
    EXPECT_EQ(named.run_program(), 5);
    const std::string named_log = named.file("SR.LOG");
    std::size_t at = 0;
    for (const std::string& line :
         {std::string("Opening the communications port"), std::string("COM1: is /dev/ttyUSB0, from SKYRELAY_COM1"),
          std::string("Sending the init string to the modem"), c.failure,
          std::string("Check failed: the modem on /dev/ttyUSB0 is not ready")}) {
      at = named_log.find(line + "\r\n", at);
      EXPECT_NE(at, std::string::npos) << line << "\n" << named_log;
      // Leaves this case only; an assertion that returned from the test would skip the cases after
      // it.
      if (at == std::string::npos) break;
    }
  }
}

// The 5000 digits are cut to 4096, and what is left still reads as a telephone number, so the
// length is the only finding.
TEST_F(CheckTest, ALineLongerThanTheBoundIsAWarningThatNamesIt) {
  sim.write_config(testing::with_lines(config_lines(), {{15, std::string(5000, '1')}}));
  EXPECT_EQ(sim.run_program(), 0);
  EXPECT_TRUE(logged("SR.CFG line 15 is longer than 4096 characters: a run takes its first 4096")) << log();
  EXPECT_TRUE(logged("Check passed with 1 warning: the port opened and the modem answered OK")) << log();
}

// SR.CFG cannot be mended by trying again later: 5, not the 3 of a port in use.
TEST_F(CheckTest, AReportFileThatCannotBeWrittenIsFiveEvenWhileThePortIsInUse) {
  // check_status looks at config_failures before restart_possible, so the unwritable file decides
  // and the 3 of a held port is not reached.
  sim.platform.memory_files().refuse_writing("OH2.DAT", "/bbs: Permission denied");
  sim.platform.refuse_serial_open_in_use("/dev/ttyS0 is in use by process 4242 (lock file /var/lock/LCK..ttyS0)");
  EXPECT_EQ(sim.run_program(), 5);
  EXPECT_TRUE(logged("Check failed: SR.CFG holds a value a run fails on, and the port or the modem is not ready"))
      << log();
}

TEST_F(CheckTest, TheLogSaysThatTheStartIsACheck) {
  EXPECT_EQ(sim.run_program(), 0);
  const std::string header_end = " ===\r\n";
  const auto at = log().find(header_end);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(log().substr(at + header_end.size(), check_log_line.size() + 2), std::string(check_log_line) + "\r\n");
}

TEST_F(CheckTest, ASilentModemIsGivenUpTenSecondsAfterTheInitString) {
  modem.command_responses.push_back(ScriptedModem::silence());
  EXPECT_EQ(sim.run_program(), 5);
  ASSERT_EQ(modem.command_times().size(), 2u);  // the init string, then ATH0
  // Times are in milliseconds: ATH0 must come no sooner than 10 seconds after the init string and
  // less than 11, which leaves a second for the steps in between.
  EXPECT_GE(modem.command_times()[1] - modem.command_times()[0], 10000);
  EXPECT_LT(modem.command_times()[1] - modem.command_times()[0], 11000);
}

// Another program has the port: worth a later try, as in a run.
TEST_F(CheckTest, ALockedPortIsRefusedWithItsHolderNothingIsSentAndTheStatusIsThree) {
  // With no configuration failure and restart_possible set, check_status gives 3. The empty line
  // at the end means that not even ATH0 went to a port another program holds.
  sim.platform.refuse_serial_open_in_use("/dev/ttyS0 is in use by process 4242 (lock file /var/lock/LCK..ttyS0)");
  EXPECT_EQ(sim.run_program(), 3);
  EXPECT_TRUE(logged("DEVICE UNAVAILABLE has been detected near program line :  900 ")) << log();
  EXPECT_TRUE(logged("/dev/ttyS0 is in use by process 4242 (lock file /var/lock/LCK..ttyS0)")) << log();
  EXPECT_TRUE(logged("Check failed: another program has the port; try again once it is free")) << log();
  EXPECT_EQ(sim.platform.line().received(), "");
}

// A held port is logged as DEVICE UNAVAILABLE too, so that error by itself does not decide the
// status. Here restart_possible is left unset, and check_status falls to 5.
TEST_F(CheckTest, AnyOtherPortFailureIsFive) {
  sim.platform.fail_serial_open(error_number::device_unavailable, "/dev/ttyS0: No such file or directory");
  EXPECT_EQ(sim.run_program(), 5);
  EXPECT_TRUE(logged("Check failed: the port or the modem is not ready")) << log();
}

// A modem that answers junk at once is sent the init string again, as in
// a run, but only while a whole pause still fits: the check's wait for the
// modem, every re-send included, is over within the 10 seconds --help
// promises, and the modem is put on hook right then.
TEST_F(CheckTest, AModemAnsweringJunkIsGivenUpWithinTenSecondsReSendsIncluded) {
  // Eight answers are queued so that the junk does not run out and let the modem's own OK pass the
  // check. Each comes 50 ms after its command, which leaves time for a re-send.
  for (int send = 0; send < 8; ++send) modem.command_responses.push_back(ScriptedModem::raw("\x7f#@!\r\n", 50));
  EXPECT_EQ(sim.run_program(), 5);
  const auto& sends = modem.command_times();
  ASSERT_GE(sends.size(), 2u);
  // ATH0 with its two returns is 6 bytes. As it is the last command, back() minus front() spans
  // the time from the first init string to the hook.
  EXPECT_EQ(sim.platform.line().received().substr(sim.platform.line().received().size() - 6), "ATH0\r\r");
  EXPECT_LE(sends.back() - sends.front(), 10000) << "the check waited past its bound";
  EXPECT_TRUE(logged("The modem did not respond as expected")) << log();
  EXPECT_TRUE(logged("Check failed: the port or the modem is not ready"));
}

// Junk that comes late leaves no time for a whole pause: no re-send.
TEST_F(CheckTest, ALateJunkAnswerIsNotSentAgainPastTheBound) {
  modem.command_responses.push_back(ScriptedModem::raw("junk\r\n", 7000));
  EXPECT_EQ(sim.run_program(), 5);
  ASSERT_EQ(modem.command_times().size(), 2u);  // the init string, then ATH0
  EXPECT_LE(modem.command_times()[1] - modem.command_times()[0], 10000);
  EXPECT_TRUE(logged("The modem did not respond as expected")) << log();
}

// The key falls at 6000 ms, while the check still waits for the silent modem. user_abort makes
// end_check skip the hook, so the line has received the init string and nothing after it.
TEST_F(CheckTest, F1EndsTheCheckWithoutPuttingThePhoneOnHook) {
  modem.command_responses.push_back(ScriptedModem::silence());
  sim.platform.press_at(6000, Key::f1);
  EXPECT_EQ(sim.run_program(), 5);
  EXPECT_TRUE(logged("F1 key pressed - User Abort!"));
  EXPECT_EQ(sim.platform.line().received(), "ATZ\r\r");
}

TEST_F(CheckTest, F4RestartsNothing) {
  sim.platform.press_at(2000, Key::f4);
  EXPECT_EQ(sim.run_program(), 0);
  EXPECT_FALSE(logged("F4 key pressed"));
  EXPECT_EQ(sim.platform.serial_opens(), 1);
}

// SR.CFG is removed before the files are recorded, so equality afterwards means that the check
// neither wrote a new one nor deleted TEMP.DAT on its way out.
TEST_F(CheckTest, AMissingConfigurationLeavesTheScratchFile) {
  sim.platform.memory_files().remove("SR.CFG");
  const auto files_before = files_but_the_log();
  EXPECT_EQ(sim.run_program(), 5);
  EXPECT_EQ(files_but_the_log(), files_before);
}

}  // namespace
}  // namespace skyrelay
