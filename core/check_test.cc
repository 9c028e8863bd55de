// Checks (--check) on the simulated machine: the configuration and the
// modem tried without a call, and nothing on disk touched but SR.LOG.

#include <gtest/gtest.h>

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
  bool logged(const std::string& line) { return log().find(line + "\r\n") != std::string::npos; }
  std::map<std::string, std::string> files_but_the_log() {
    auto files = sim.platform.memory_files().all();
    files.erase("SR.LOG");
    return files;
  }

  ScriptedModem modem;
  SimRun sim;
};

struct CheckCase {
  const char* name;
  std::string init_string;
  std::vector<ScriptedModem::Response> responses;
  int exit_status;
  std::string modem_bytes;
  // In this order in SR.LOG, right after the panel.
  std::vector<std::string> lines;
};

const std::vector<CheckCase> check_cases{
    {"ModemAnswersOk", "ATZ", {}, 0, "ATZ\r\rATH0\r\r",
     {"Opening the communications port", "Sending the init string to the modem", "The modem answered: ATZ / OK",
      "The modem reports OK", "Putting the phone on hook", "Check passed: the port opened and the modem answered OK",
      "Program ending"}},
    {"ErrorToTheInitString", "ATZ", {ScriptedModem::result("ERROR", 100)}, 5, "ATZ\r\rATH0\r\r",
     {"Sending the init string to the modem", "The modem answered: ATZ / ERROR",
      "The modem reports an ERROR in the init string", "Unable to initialize!", "Putting the phone on hook",
      "Check failed: the port or the modem is not ready", "Program ending"}},
    {"SilentModemIsWaitedForTenSeconds", "ATZ", {ScriptedModem::silence()}, 5, "ATZ\r\rATH0\r\r",
     {"Sending the init string to the modem", "The modem did not answer within 10 seconds", "Unable to initialize!",
      "Check failed: the port or the modem is not ready", "Program ending"}},
    {"NoInitStringOnlyOpensThePort", "NONE", {}, 0, "ATH0\r\r",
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
    at = text.find(line + "\r\n", at);
    ASSERT_NE(at, std::string::npos) << "missing or out of order in SR.LOG: " << line << "\n" << text;
  }
  EXPECT_EQ(text.find("Weather information"), std::string::npos) << "a check shows no weather banner";
}

INSTANTIATE_TEST_SUITE_P(Modems, CheckTable, ::testing::ValuesIn(check_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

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
  EXPECT_GE(modem.command_times()[1] - modem.command_times()[0], 10000);
  EXPECT_LT(modem.command_times()[1] - modem.command_times()[0], 11000);
}

// Another program has the port: worth a later try, as in a run.
TEST_F(CheckTest, ALockedPortIsRefusedWithItsHolderNothingIsSentAndTheStatusIsThree) {
  sim.platform.refuse_serial_open_in_use("/dev/ttyS0 is in use by process 4242 (lock file /var/lock/LCK..ttyS0)");
  EXPECT_EQ(sim.run_program(), 3);
  EXPECT_TRUE(logged("DEVICE UNAVAILABLE has been detected near program line :  900 ")) << log();
  EXPECT_TRUE(logged("/dev/ttyS0 is in use by process 4242 (lock file /var/lock/LCK..ttyS0)")) << log();
  EXPECT_TRUE(logged("Check failed: another program has the port; try again once it is free")) << log();
  EXPECT_EQ(sim.platform.line().received(), "");
}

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
  for (int send = 0; send < 8; ++send) modem.command_responses.push_back(ScriptedModem::raw("\x7f#@!\r\n", 50));
  EXPECT_EQ(sim.run_program(), 5);
  const auto& sends = modem.command_times();
  ASSERT_GE(sends.size(), 2u);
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

TEST_F(CheckTest, AMissingConfigurationLeavesTheScratchFile) {
  sim.platform.memory_files().remove("SR.CFG");
  const auto files_before = files_but_the_log();
  EXPECT_EQ(sim.run_program(), 5);
  EXPECT_EQ(files_but_the_log(), files_before);
}

}  // namespace
}  // namespace skyrelay
