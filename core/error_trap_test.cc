#include "core/error_trap.h"

#include <gtest/gtest.h>

#include "tests/support/sim_run.h"

namespace skyrelay {
namespace {

using testing::SimRun;

class ErrorTrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.channels.open(log_channel, "SR.LOG", FileMode::append);
  }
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
  EXPECT_EQ(sim.platform.console().row_text(1), line.substr(0, line.size() - 1));
  EXPECT_EQ(log(), line + "\r\n");
  EXPECT_EQ(sim.run.state.error_trapped, 1);
}

TEST_F(ErrorTrapTest, UnknownErrorShowsItsNumber) {
  sim.run.at(2300);
  error_trap(sim.run, 9);
  EXPECT_EQ(log(), "Unknown Error # 9 has been detected near program line :  2300 \r\n");
}

TEST_F(ErrorTrapTest, NothingIsLoggedWithLoggingOff) {
  sim.run.state.logging_on = 0;
  sim.run.at(2310);
  error_trap(sim.run, 69);
  EXPECT_EQ(log(), "");
  EXPECT_EQ(sim.platform.console().row_text(1), "COMM-BUFFER OVERFLOW has been detected near program line :  2310");
}

TEST(ErrorTable, HoldsTwentyEightUniqueNumbersInOrder) {
  const auto table = error_table();
  ASSERT_EQ(table.size(), 28u);
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].number, table[i].number);
  EXPECT_EQ(error_message(75), "PATH/NAME ACCESS ERROR");
  EXPECT_EQ(error_message(69), "COMM-BUFFER OVERFLOW");
  EXPECT_EQ(error_message(14), "");
}

}  // namespace
}  // namespace skyrelay
