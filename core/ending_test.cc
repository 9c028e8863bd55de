/*
 * Runs the two ending functions on a simulated machine, with no program start before them. The
 * fixture lays down what they would otherwise find ready, such as an open log and a scratch file.
 * Each test sets the outcome and settings it needs, turns the thrown ProgramExit into a status and
 * then reads the screen, the log, the beeps or the files. An ending closes its channels as it
 * leaves, so a test calls one ending and checks afterwards.
 */
#include "core/ending.h"

#include <gtest/gtest.h>

#include "tests/support/expected_title.h"
#include "tests/support/sim_run.h"

namespace skyrelay {
namespace {

using testing::SimRun;

class EndingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.run.setup.title_text = expected_title;
    sim.run.setup.credit_line = "credit";
    sim.platform.memory_files().write("TEMP.DAT", "");
    // Opened here because show_result writes to the log and no program start has done so.
    sim.channels.open(log_channel, "SR.LOG", FileMode::append);
  }
  // Turns the exception that ends the program into a plain value. An ending that returned would
  // give -1, which is no exit status, and so fail the comparison.
  int exit_status_of(void (*ending)(RunContext&)) {
    try {
      ending(sim.run);
    } catch (const ProgramExit& exit) {
      return exit.status;
    }
    return -1;
  }
  SimRun sim;
};

struct BannerCase {
  std::int16_t obtained;
  std::int16_t restart_possible;
  int status;
  int beeps;
  const char* second_screen_line;
  const char* second_log_line;
};

class BannerTest : public EndingTest, public ::testing::WithParamInterface<BannerCase> {};

TEST_P(BannerTest, ShowsTheBannerBeepsAndExits) {
  const BannerCase& c = GetParam();
  sim.run.outcome.weather_obtained = c.obtained;
  sim.run.outcome.restart_possible = c.restart_possible;
  sim.run.settings.sound_mode = "BEEP";
  EXPECT_EQ(exit_status_of(show_result), c.status);
  EXPECT_EQ(sim.platform.beeps(), c.beeps);
  // Row 2 tells the banners apart, and for status 5 it differs between screen and log.
  EXPECT_EQ(sim.platform.console().row_text(2), c.second_screen_line);
  EXPECT_EQ(sim.platform.console().foreground(), 7);
  EXPECT_NE(sim.file("SR.LOG").find(std::string(c.second_log_line) + "\r\n"), std::string::npos);
  EXPECT_FALSE(sim.channels.is_open(log_channel));
}

// The lines that said why the run ends are shown again under the banner,
// after a blank row: the banner's clearing of the screen would lose them.
// The log has them already, before "Program ending".
TEST_F(EndingTest, TheCauseStaysUnderTheBanner) {
  sim.run.outcome.ending_cause = {"BAD FILENAME has been detected near program line :  900 ",
                                  "SR.CFG line 1 is COM3:; the port must be COM1: or COM2:"};
  EXPECT_EQ(exit_status_of(show_result), 5);
  const Console& console = sim.platform.console();
  EXPECT_EQ(console.row_text(5), "****************************************");
  EXPECT_EQ(console.row_text(6), "");
  // The message ends in a blank; row_text gives the row without it.
  EXPECT_EQ(console.row_text(7), "BAD FILENAME has been detected near program line :  900");
  EXPECT_EQ(console.row_text(8), "SR.CFG line 1 is COM3:; the port must be COM1: or COM2:");
  EXPECT_EQ(console.row_text(9), "");
  // In the log only the end line follows the banner.
  const std::string log = sim.file("SR.LOG");
  const auto banner_end = log.rfind("****************************************\r\n");
  ASSERT_NE(banner_end, std::string::npos) << log;
  // 40 stars and the CR LF make 42, so the rest starts behind the banner. That its first CR LF is
  // also its last two bytes proves a single line.
  const std::string after_banner = log.substr(banner_end + 42);
  EXPECT_TRUE(after_banner.starts_with("=== Ended on ")) << log;
  EXPECT_EQ(after_banner.find("\r\n"), after_banner.size() - 2) << log;
}

TEST_F(EndingTest, AnObtainedRunShowsNoCause) {
  sim.run.outcome.weather_obtained = true;
  sim.run.outcome.ending_cause = {"The service stopped sending: nothing received for 180 seconds"};
  EXPECT_EQ(exit_status_of(show_result), 0);
  // This banner fills three rows, so a cause would leave row 4 blank and put its text in row 5.
  EXPECT_EQ(sim.platform.console().row_text(4), "");
  EXPECT_EQ(sim.platform.console().row_text(5), "");
}

INSTANTIATE_TEST_SUITE_P(Banners, BannerTest,
                         ::testing::Values(BannerCase{1, 0, 0, 1, "* Weather information was obtained *",
                                                      "* Weather information was obtained *"},
                                           BannerCase{0, 0, 5, 5, "*           E R R O R  # 5             *",
                                                      "*            E R R O R  # 5            *"},
                                           BannerCase{0, 1, 3, 3, "*            E R R O R  # 3            *",
                                                      "*            E R R O R  # 3            *"}));

TEST_F(EndingTest, NoBeepsWithoutSound) {
  // The fixture sets no sound_mode, so the five beeps of this banner are left out.
  EXPECT_EQ(exit_status_of(show_result), 5);
  EXPECT_EQ(sim.platform.beeps(), 0);
}

TEST_F(EndingTest, EndRunDeletesTheScratchFileAndPausesOneSecond) {
  EXPECT_EQ(exit_status_of(end_run), 5);
  EXPECT_FALSE(sim.platform.memory_files().exists("TEMP.DAT"));
  // The simulated clock counts milliseconds from 0, so the pause is all the time the ending takes.
  EXPECT_EQ(sim.platform.now(), 1000);
  EXPECT_NE(sim.file("SR.LOG").find("Program ending\r\n"), std::string::npos);
}

TEST_F(EndingTest, AfterATrappedErrorTheFilesAreLeftAlone) {
  sim.run.outcome.error_trapped = true;
  sim.run.settings.offhook_mode = "YES";
  sim.channels.open(write_channel, "CAP.DAT", FileMode::output);
  sim.channels.write_bytes(write_channel, "partial");
  // The clean-up is skipped, so TEMP.DAT survives, and CAP.DAT keeps its bytes when close_all
  // closes its channel.
  EXPECT_EQ(exit_status_of(end_run), 5);
  EXPECT_TRUE(sim.platform.memory_files().exists("TEMP.DAT"));
  EXPECT_EQ(sim.file("SR.LOG").find("Putting the phone on hook"), std::string::npos);
  EXPECT_EQ(sim.file("CAP.DAT"), "partial");
}

}  // namespace
}  // namespace skyrelay
