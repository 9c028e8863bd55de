/*
 * Drives the error trap and its detail line against a simulated run, then compares the screen row,
 * the log file and the run's outcome with exact text. A test first sets the current section with
 * run.at, then calls error_trap, which must read that section before it enters its own. The log is
 * opened before each test and read back through the same simulated files.
 */
#include "core/error_trap.h"

#include <gtest/gtest.h>

#include "tests/support/sim_run.h"

namespace skyrelay {
namespace {

using testing::SimRun;

class ErrorTrapTest : public ::testing::Test {
 protected:
  void SetUp() override { sim.channels.open(log_channel, "SR.LOG", FileMode::append); }
  // Flushes first, because logged text may still be buffered; error_trap itself flushes only while
  // logging is on.
  std::string log() {
    sim.channels.flush();
    return sim.file("SR.LOG");
  }
  SimRun sim;
};

TEST_F(ErrorTrapTest, KnownErrorNamesTheSection) {
  sim.run.at(2390);
  EXPECT_EQ(error_trap(sim.run, 53), StageOutcome::end_run);
  const std::string line = "FILE NOT FOUND has been detected near program line :  2390 ";
  // The number prints with a blank on either side, so 2390 ends the logged line with a blank that
  // the screen row does not show.
  EXPECT_EQ(sim.platform.console().row_text(1), line.substr(0, line.size() - 1));
  EXPECT_EQ(log(), line + "\r\n");
  EXPECT_TRUE(sim.run.outcome.error_trapped);
}

TEST_F(ErrorTrapTest, UnknownErrorShowsItsNumber) {
  sim.run.at(2300);
  error_trap(sim.run, 9);
  EXPECT_EQ(log(), "Unknown Error # 9 has been detected near program line :  2300 \r\n");
}

TEST_F(ErrorTrapTest, NothingIsLoggedWithLoggingOff) {
  // SR.LOG is already open here, so the empty log shows that the setting, not a closed channel,
  // holds the line back.
  sim.run.settings.log_mode = "NOLOG";
  sim.run.at(2310);
  error_trap(sim.run, 69);
  EXPECT_EQ(log(), "");
  EXPECT_EQ(sim.platform.console().row_text(1), "COMM-BUFFER OVERFLOW has been detected near program line :  2310");
}

// The detail of a file error names the setting that gave the file its
// name; the report and the detail stay for the banner.
TEST_F(ErrorTrapTest, TheDetailNamesTheSettingOfTheFile) {
  struct Case {
    std::string name;
    std::string origin;
  };
  sim.run.settings.local_file = "/SRV/BBS/CMH2.DAT";
  sim.run.settings.state_file = "OH2.DAT";
  sim.run.setup.area_tag = "CMH";
  sim.run.setup.state_tag = "OH";
  for (const Case& c : {Case{"/SRV/BBS/CMH2.DAT", " (SR.CFG line 4)"}, Case{"OH2.DAT", " (SR.CFG line 17)"},
                        Case{"CMHL.DAT", " (the local capture, named after SR.CFG line 3)"},
                        Case{"SR.LOG", " (the run log)"}, Case{"ELSEWHERE.DAT", ""}}) {
    RuntimeError error(error_number::disk_full);
    // The origin starts empty, which makes failure_detail_line look it up by the short name, while
    // the printed line carries the full path.
    error.detail() = {"Writing", "/full/" + c.name, c.name, {}, "No space left on device", {}};
    EXPECT_EQ(failure_detail_line(sim.run, error), "Writing /full/" + c.name + c.origin + ": No space left on device.");
  }
  RuntimeError held(error_number::device_unavailable);
  held.set_notice("/dev/ttyS0 is in use by process 1234 (lock file /var/lock/LCK..ttyS0)");
  // A notice wins over any detail and is returned unchanged.
  EXPECT_EQ(failure_detail_line(sim.run, held), held.notice());
  EXPECT_EQ(failure_detail_line(sim.run, RuntimeError(error_number::overflow)), "");
}

TEST_F(ErrorTrapTest, TheReportAndItsDetailFollowEachOtherAndStayForTheBanner) {
  sim.run.at(900);
  error_trap(sim.run, 68, "Opening /dev/ttyUSB9 (SR.CFG line 1 COM1: with SKYRELAY_COM1): No such file or directory.");
  const std::string report = "DEVICE UNAVAILABLE has been detected near program line :  900 ";
  const std::string detail =
      "Opening /dev/ttyUSB9 (SR.CFG line 1 COM1: with SKYRELAY_COM1): No such file or directory.";
  EXPECT_EQ(log(), report + "\r\n" + detail + "\r\n");
  EXPECT_EQ(sim.run.outcome.ending_cause, (std::vector<std::string>{report, detail}));
}

TEST(ErrorTable, HoldsTwentyEightUniqueNumbersInOrder) {
  const auto table = error_table();
  ASSERT_EQ(table.size(), 28u);
  // Strictly rising numbers prove both the order and that none occurs twice.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].number, table[i].number);
  EXPECT_EQ(error_message(75), "PATH/NAME ACCESS ERROR");
  EXPECT_EQ(error_message(69), "COMM-BUFFER OVERFLOW");
  // 14 falls in the gap between 13 and 24, so the lookup returns empty.
  EXPECT_EQ(error_message(14), "");
}

}  // namespace
}  // namespace skyrelay
