// Whole runs of the program on the simulated machine, from start-up to the
// exit status, with a scripted modem and service on the line.

#include "core/run.h"

#include <gtest/gtest.h>

#include "platform/runtime_error.h"
#include "tests/support/scripted_modem.h"
#include "tests/support/sim_run.h"

namespace skyrelay {
namespace {

using testing::ScriptedModem;
using testing::SimRun;

// A reply long enough to count as complete: the echo, twelve report lines
// and the prompt.
std::string report_reply(const std::string& request, const std::string& heading) {
  std::string reply = request + "\r\n" + heading + "\r\n";
  for (int line = 1; line <= 12; ++line)
    reply += "TONIGHT...CLOUDY WITH SNOW LIKELY. LOW " + std::to_string(20 + line) + ".\r\n";
  return reply + " >";
}

std::vector<std::string> config_lines() {
  std::vector<std::string> lines(18, "");
  lines[4] = "18005550100";
  lines[6] = "ATZ";
  return lines;
}

class WholeRunTest : public ::testing::Test {
 protected:
  WholeRunTest() {
    modem.local_reply = report_reply("METRO CMH", "ZONE FORECAST FOR CENTRAL OHIO");
    modem.state_reply = report_reply("FP OH", "STATE FORECAST SUMMARY FOR OHIO");
    sim.platform.set_peer(&modem);
    sim.write_config(config_lines());
  }
  std::string log() { return sim.file("SR.LOG"); }
  bool logged(const std::string& line) { return log().find(line + "\r\n") != std::string::npos; }
  int count_in_log(const std::string& text) {
    const std::string all = log();
    int found = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++found;
    return found;
  }

  ScriptedModem modem;
  SimRun sim;
};

TEST_F(WholeRunTest, AGoodCallEndsWithBothReportsAndTheObtainedBanner) {
  EXPECT_EQ(sim.run_program(), 0);
  EXPECT_EQ(sim.platform.line().received(),
            "ATZ\r\rATDT18005550100\r\rMETRO CMH\rFP OH\rBYE\rATH1\r\rATH0\r\r");
  EXPECT_EQ(sim.platform.beeps(), 1);
  EXPECT_FALSE(sim.platform.memory_files().exists("TEMP.DAT"));
  const std::string trailer = " \r\nSkyrelay [Dos] (R) 1.35 - Unattended weather reports for bulletin boards\r\n";
  for (const char* report : {"CMH2.DAT", "OH2.DAT"}) {
    const std::string text = sim.file(report);
    ASSERT_GE(text.size(), trailer.size()) << report;
    EXPECT_EQ(text.substr(text.size() - trailer.size()), trailer) << report;
  }
  EXPECT_EQ(log().substr(0, 5), " \r\n==");
  const std::vector<std::string> ending{"Finished!", "Putting the phone on hook", "Program ending",
                                        "************************************",
                                        "* Weather information was obtained *",
                                        "************************************"};
  std::string tail;
  for (const auto& line : ending) tail += line + "\r\n";
  EXPECT_EQ(log().substr(log().size() - tail.size()), tail);
}

TEST_F(WholeRunTest, NologLeavesNoTraceOnDisk) {
  auto lines = config_lines();
  lines[12] = "NOLOG";
  sim.write_config(lines);
  EXPECT_EQ(sim.run_program(), 0);
  EXPECT_FALSE(sim.platform.memory_files().exists("SR.LOG"));
}

TEST_F(WholeRunTest, F4RestartsOnTheSecondaryNumberOnceAndKeepsBothHeaders) {
  modem.dial_responses.push_back(ScriptedModem::silence());
  sim.platform.press_at(20000, Key::f4);
  sim.platform.press_at(60000, Key::f4);
  EXPECT_EQ(sim.run_program(), 0);
  EXPECT_EQ(count_in_log("=== Skyrelay [Dos] (R) 1.35 ran on "), 2);
  EXPECT_EQ(count_in_log("F4 key pressed"), 1);
  const std::string& received = sim.platform.line().received();
  EXPECT_NE(received.find("ATDT18005550100\r\r"), std::string::npos);
  EXPECT_NE(received.find("ATDT18005550199\r\r"), std::string::npos);
  EXPECT_EQ(sim.platform.serial_opens(), 2);
}

TEST_F(WholeRunTest, F1EndsTheRunOnceWithoutPuttingThePhoneOnHook) {
  modem.dial_responses.push_back(ScriptedModem::result("BUSY"));
  sim.platform.press_at(15000, Key::f1);
  sim.platform.press_at(15500, Key::f1);
  EXPECT_EQ(sim.run_program(), 5);
  EXPECT_EQ(count_in_log("F1 key pressed - User Abort!"), 1);
  EXPECT_FALSE(logged("Putting the phone on hook"));
  EXPECT_EQ(sim.platform.line().received().find("ATH0"), std::string::npos);
  EXPECT_TRUE(sim.platform.abort_was_taken());
}

TEST_F(WholeRunTest, ATrappedErrorLeavesTheScratchFileAndTheModemAlone) {
  sim.platform.memory_files().fail_open("CMHL.DAT", error_number::permission_denied);
  EXPECT_EQ(sim.run_program(), 5);
  EXPECT_TRUE(logged("PERMISSION DENIED has been detected near program line :  2310 ")) << log();
  EXPECT_TRUE(sim.platform.memory_files().exists("TEMP.DAT"));
  EXPECT_EQ(sim.platform.line().received().find("ATH0"), std::string::npos);
  EXPECT_TRUE(logged("Program ending"));
}

TEST_F(WholeRunTest, AReportFileNamedLikeTheScratchFileIsAnErrorNotASuccess) {
  auto lines = config_lines();
  lines[3] = "temp.dat";
  sim.write_config(lines);
  EXPECT_EQ(sim.run_program(), 5);
  EXPECT_TRUE(logged("FILE ALREADY OPEN has been detected near program line :  2500 ")) << log();
  EXPECT_NE(sim.file("TEMP.DAT"), "");
}

TEST_F(WholeRunTest, AnErrorBeforeAnyTrapStopsTheProgramAtOnce) {
  sim.platform.memory_files().fail_open("TEMP.DAT", error_number::permission_denied);
  EXPECT_EQ(sim.run_program(), 5);
  EXPECT_FALSE(sim.platform.memory_files().exists("SR.LOG"));
  EXPECT_NE(sim.platform.transcript_text().find("PERMISSION DENIED"), std::string::npos);
  EXPECT_EQ(sim.platform.serial_opens(), 0);
}

TEST_F(WholeRunTest, EditOnlyCallsNobody) {
  ASSERT_EQ(sim.run_program(), 0);
  const std::string first_local = sim.file("CMH2.DAT");
  sim.platform.memory_files().remove("CMH2.DAT");
  SimRun again;
  again.options.edit_only = true;
  for (const char* name : {"SR.CFG", "CMHL.DAT", "OHS.DAT"}) again.platform.memory_files().write(name, sim.file(name));
  EXPECT_EQ(again.run_program(), 0);
  EXPECT_EQ(again.file("CMH2.DAT"), first_local);
  EXPECT_EQ(again.platform.serial_opens(), 0);
  EXPECT_TRUE(again.platform.line().received().empty());
}

}  // namespace
}  // namespace skyrelay
