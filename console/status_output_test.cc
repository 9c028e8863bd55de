/*
 * Checks the clock texts, where each output operation writes, and the blocks that program starts
 * leave in SR.LOG. The first fixture opens the log channel directly, so its log has no header and
 * holds just what the test wrote. The second runs the real configuration and screen steps on a new
 * simulated machine per start and carries the log's text from one to the next, as a disk would.
 */
#include "console/status_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/configuration.h"
#include "console/screen_layout.h"
#include "tests/support/expected_title.h"
#include "tests/support/sim_run.h"

namespace skyrelay {
namespace {

using testing::SimRun;

const std::string title = expected_title;

TEST(StartTime, IsTheTwelveHourClockWithoutSecondsOrALeadingZero) {
  struct Case {
    const char* clock;
    const char* shown;
  };
  // Covers the turns of the 12-hour clock: the half hour after midnight is 12 AM, noon is 12 PM,
  // and 13 is the first hour to be reduced. Seconds are dropped, not rounded: 11:59:59 stays
  // 11:59.
  const Case cases[] = {
      {"00:30:10", " 12:30 AM"}, {"09:05:00", " 9:05 AM"}, {"11:59:59", " 11:59 AM"}, {"12:00:00", " 12:00 PM"},
      {"13:00:00", " 1:00 PM"},  {"21:05:59", " 9:05 PM"}, {"23:59:00", " 11:59 PM"}, {"01:07:30", " 1:07 AM"},
  };
  for (const Case& c : cases) EXPECT_EQ(start_time_from_clock(c.clock), c.shown) << c.clock;
}

TEST(StartTime, IsTakenFromThePlatformClock) {
  SimRun sim;
  // The fields are year, month, day, hour, minute and second. Single digits are chosen to show the
  // leading zeros that the date and clock texts keep.
  sim.platform.set_wall_time({2001, 7, 4, 0, 5, 9});
  EXPECT_EQ(start_time_text(sim.run), " 12:05 AM");
  EXPECT_EQ(clock_date(sim.run), "07-04-2001");
  EXPECT_EQ(clock_time(sim.run), "00:05:09");
}

class StatusOutputTest : public ::testing::Test {
 protected:
  // The default settings have logging on, so with the channel open both conditions for writing to
  // the log are met.
  void SetUp() override { sim.channels.open(log_channel, "SR.LOG", FileMode::append); }
  std::string log() {
    // Without the flush, lines still held by the channel would be missing from the file's text.
    sim.channels.flush();
    return sim.file("SR.LOG");
  }
  const Console& console() { return sim.platform.console(); }
  SimRun sim;
};

TEST_F(StatusOutputTest, EachOperationWritesWhereItSays) {
  status_line(sim.run, PrintList("Retrying the call - attempt #").number(2).text("of").number(3));
  screen_line(sim.run, " ");
  screen_text(sim.run, "Working...");
  screen_text(sim.run, "Working...");
  log_line(sim.run, "log only");
  status_line(sim.run, "Finished!");
  EXPECT_EQ(console().row_text(1), "Retrying the call - attempt # 2 of 3");
  EXPECT_EQ(console().row_text(2), "");
  // The cursor stayed after the two screen texts, so the status line continues their row, while in
  // the log it has a line of its own.
  EXPECT_EQ(console().row_text(3), "Working...Working...Finished!");
  // A number is printed with a blank on both sides; the one after the 3 shows in the log, but not
  // in the console row, which comes without trailing blanks.
  EXPECT_EQ(log(), "Retrying the call - attempt # 2 of 3 \r\nlog only\r\nFinished!\r\n");
}

TEST_F(StatusOutputTest, WithLoggingOffOnlyTheScreenIsWritten) {
  // The channel is still open, so this shows that the setting alone is enough to keep lines out of
  // the log.
  sim.run.settings.log_mode = "NOLOG";
  status_line(sim.run, "Program ending");
  log_line(sim.run, "banner");
  EXPECT_EQ(console().row_text(1), "Program ending");
  EXPECT_EQ(log(), "");
}

TEST_F(StatusOutputTest, ALongLineIsWrittenInFullToBoth) {
  const std::string reply(200, 'R');
  status_line(sim.run, reply);
  // The 200 characters wrap as 80, 80 and 40 on the screen, while the log gets one unbroken line.
  EXPECT_EQ(console().row_text(1) + console().row_text(2) + console().row_text(3), reply);
  EXPECT_EQ(log(), reply + "\r\n");
}

// Program starts that read SR.CFG and draw the working screen.
class LogBlocksTest : public ::testing::Test {
 protected:
  // One start as far as the status window; the log is closed after it.
  void start(const WallTime& clock, const WallTime& clock_at_screen, const std::string& log_mode = "") {
    SimRun sim;
    // An empty text creates no file, so that log_written can tell whether the start itself made
    // one.
    if (!disk_log.empty()) sim.platform.memory_files().write("SR.LOG", disk_log);
    sim.platform.set_wall_time(clock);
    std::vector<std::string> lines(config_line_count);
    lines[12] = log_mode;
    sim.write_config(lines);
    sim.run.setup.title_text = title;
    read_configuration(sim.run);
    interpret_configuration(sim.run);
    // The clock moves on after the configuration was read and interpreted but before the screen is
    // drawn, so a start time read anew while drawing would differ from the header's.
    sim.platform.set_wall_time(clock_at_screen);
    set_up_screen(sim.run);
    status_line(sim.run, "Opening the communications port");
    // Closing brings the pending log lines into the file before its text is kept for the next
    // start.
    sim.channels.close_all();
    first_row = sim.platform.console().row_text(1);
    log_written = sim.platform.memory_files().exists("SR.LOG");
    disk_log = sim.file("SR.LOG");
  }
  std::string disk_log;
  std::string first_row;
  bool log_written = false;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Text without a CR LF after it is not returned, so a block cut off in its last line gives a
  // wrong line count.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Text already in the log must stay in front, and the second start must add to the first one's
// block, not replace it.
TEST_F(LogBlocksTest, TwoStartsAppendTwoCompleteBlocks) {
  disk_log = "an older run\r\n";
  start({1994, 12, 23, 21, 5, 0}, {1994, 12, 23, 21, 5, 0});
  start({1994, 12, 24, 9, 15, 0}, {1994, 12, 24, 9, 15, 0});
  const std::vector<std::string> lines = lines_of(disk_log);
  const std::vector<std::string> first_header = {" ", "=== " + title + " ran on 12-23-1994 at 9:05 PM ===", " ",
                                                 "Configuration File Settings :"};
  const std::vector<std::string> second_header = {" ", "=== " + title + " ran on 12-24-1994 at 9:15 AM ===", " ",
                                                  "Configuration File Settings :"};
  // The older run, then each block: header, eleven panel lines, one status line.
  ASSERT_EQ(lines.size(), 1u + 2 * (3 + 11 + 1));
  EXPECT_EQ(lines[0], "an older run");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 5), first_header);
  // The older run is at index 0 and a block is 15 lines, so the first block ends at 15 and the
  // second runs from 16 to 30.
  EXPECT_EQ(lines[15], "Opening the communications port");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 16, lines.begin() + 20), second_header);
  EXPECT_EQ(lines[30], "Opening the communications port");
}

TEST_F(LogBlocksTest, TheStartTimeStaysWhileTheClockMovesOn) {
  struct Case {
    WallTime at_start;
    WallTime at_screen;
    std::string header;
    std::string first_row_time;
  };
  // In the first case the minute changes between start and drawing, in the second the year does.
  // The header and the first row must both keep the earlier time.
  const Case cases[] = {
      {{1994, 12, 23, 21, 5, 59}, {1994, 12, 23, 21, 6, 1}, "ran on 12-23-1994 at 9:05 PM ===", " 9:05 PM"},
      {{1994, 12, 31, 23, 59, 59}, {1995, 1, 1, 0, 0, 2}, "ran on 12-31-1994 at 11:59 PM ===", " 11:59 PM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    disk_log.clear();
    start(c.at_start, c.at_screen);
    EXPECT_NE(disk_log.find(c.header + "\r\n"), std::string::npos) << disk_log;
    // The time text starts at offset 69 of the first row, with its leading blank.
    EXPECT_EQ(first_row.substr(69), c.first_row_time);
  }
}

TEST_F(LogBlocksTest, NologNeitherCreatesNorChangesTheLog) {
  start({1994, 12, 23, 21, 5, 0}, {1994, 12, 23, 21, 5, 0}, "NOLOG");
  EXPECT_FALSE(log_written);
  // The second start finds an existing log and has the mode in small letters; the file must come
  // out unchanged, without even a header.
  disk_log = "kept as it was\r\n";
  start({1994, 12, 23, 21, 5, 0}, {1994, 12, 23, 21, 5, 0}, "nolog");
  EXPECT_EQ(disk_log, "kept as it was\r\n");
}

}  // namespace
}  // namespace skyrelay
