#include "edit/finish_report.h"

#include <gtest/gtest.h>

#include "tests/support/expected_title.h"
#include "tests/support/sim_run.h"

namespace skyrelay {
namespace {

using testing::SimRun;

class FinishReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.run.setup.title_text = expected_title;
    sim.run.setup.credit_line = "credit";
    sim.platform.memory_files().write("TEMP.DAT", "");
    sim.channels.open(log_channel, "SR.LOG", FileMode::append);
  }
  SimRun sim;
};

TEST_F(FinishReportTest, AppendsTheTrailerAndClosesBothFiles) {
  sim.channels.open(write_channel, "CMH2.DAT", FileMode::output);
  sim.channels.open(read_channel, "TEMP.DAT", FileMode::input);
  sim.channels.write_line(write_channel, "Report");
  EXPECT_EQ(finish_report(sim.run, local_report), StageOutcome::proceed);
  EXPECT_EQ(sim.file("CMH2.DAT"), "Report\r\n \r\n" + expected_title + " - credit\r\n");
  EXPECT_FALSE(sim.channels.is_open(write_channel));
  EXPECT_FALSE(sim.channels.is_open(read_channel));
}

TEST_F(FinishReportTest, FinishingTheStateReportMeansTheWeatherWasObtained) {
  sim.channels.open(write_channel, "OH2.DAT", FileMode::output);
  EXPECT_EQ(finish_report(sim.run, state_report), StageOutcome::end_run);
  EXPECT_TRUE(sim.run.outcome.weather_obtained);
  sim.channels.flush();
  EXPECT_EQ(sim.file("SR.LOG"), "Finished!\r\n");
}

}  // namespace
}  // namespace skyrelay
