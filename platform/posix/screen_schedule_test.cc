/*
 * Checks which moments bring the terminal up to date, by reading what arrives at the master side
 * of a pseudo-terminal. The fixture draws the first picture and drains it, so each test starts
 * from a terminal that matches the console; a test then changes something, reports a moment to the
 * schedule and looks with shown(). The step interval sets the case: a day keeps steps and
 * transfers from becoming due, zero makes them due at once.
 */
#include "platform/posix/screen_schedule.h"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "platform/console.h"
#include "platform/posix/console_output.h"
#include "platform/posix/scaled_clock.h"
#include "tests/support/pty_pair.h"

namespace skyrelay {
namespace {

constexpr std::int64_t a_day = std::int64_t{86'400} * 1'000'000'000;

// The console drawn on a pseudo-terminal whose master side the test reads.
class ScreenScheduleTest : public ::testing::Test {
 protected:
  explicit ScreenScheduleTest(std::int64_t step_interval = a_day) : schedule_(output_, clock_, step_interval) {
    console_.text_mode();
    schedule_.at(ScreenMoment::blocking);
    shown();
  }

  // What reached the terminal since the last look.
  std::string shown() const {
    std::string received;
    char buffer[4096];
    for (;;) {
      pollfd ready{pty_.master, POLLIN, 0};
      // 50 ms of silence end a look, so output that comes later than that falls to the next one; a
      // look that finds nothing takes the whole 50 ms.
      if (poll(&ready, 1, 50) <= 0) return received;
      ssize_t got = read(pty_.master, buffer, sizeof buffer);
      if (got <= 0) return received;
      received.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // Members are built in the order they stand: output_ takes console_, the slave of pty_ and
  // clock_, so it comes after them.
  pty_testing::PtyPair pty_{{.master_nonblocking = true, .open_slave = true, .rows = 25, .columns = 80}};
  Console console_;
  ScaledClock clock_{1};
  ConsoleOutput output_{console_, pty_.slave, clock_};
  ScreenSchedule schedule_;
};

struct MomentCase {
  const char* name;
  ScreenMoment moment;
  bool shows_a_change;
};
void PrintTo(const MomentCase& moment, std::ostream* out) { *out << moment.name; }

class EachMoment : public ScreenScheduleTest, public ::testing::WithParamInterface<MomentCase> {};

// A step or a transfer is never due here (their interval is a day), and no
// wait ends with the terminal asking for a picture: only what may keep the
// program waiting long, the bell and the end show a change at once.
TEST_P(EachMoment, ShowsWhatChangedOnlyWhenItMust) {
  console_.print("Dialing the weather service", Ending::line_end);
  schedule_.at(GetParam().moment);
  EXPECT_EQ(shown().find("Dialing the weather service") != std::string::npos, GetParam().shows_a_change);
}

INSTANTIATE_TEST_SUITE_P(Moments, EachMoment,
                         ::testing::Values(MomentCase{"Blocking", ScreenMoment::blocking, true},
                                           MomentCase{"Bell", ScreenMoment::bell, true},
                                           MomentCase{"Ending", ScreenMoment::ending, true},
                                           MomentCase{"Step", ScreenMoment::step, false},
                                           MomentCase{"Transfer", ScreenMoment::transfer, false},
                                           MomentCase{"Woken", ScreenMoment::woken, false}),
                         [](const ::testing::TestParamInfo<MomentCase>& moment) {
                           return std::string(moment.param.name);
                         });

class EveryStep : public ScreenScheduleTest {
 protected:
  // With 0 the time since the last picture is long enough at once, and whether the console has
  // changed decides alone.
  EveryStep() : ScreenScheduleTest(0) {}
};

TEST_F(EveryStep, AStepOrATransferDueShowsAChangeAndSendsNothingWithoutOne) {
  for (ScreenMoment moment : {ScreenMoment::step, ScreenMoment::transfer}) {
    console_.print("Working...", Ending::line_end);
    schedule_.at(moment);
    EXPECT_NE(shown().find("Working..."), std::string::npos);
    // Nothing was printed since the last picture, so even with the interval at 0 no byte may
    // follow, not so much as a cursor move.
    schedule_.at(moment);
    EXPECT_EQ(shown(), "");
  }
}

TEST_F(ScreenScheduleTest, AWaitThatEndsResizedDrawsTheScreenWhole) {
  schedule_.at(ScreenMoment::woken);
  EXPECT_EQ(shown(), "") << "nothing asked for a picture";
  output_.note_resized();
  schedule_.at(ScreenMoment::woken);
  // The console's text has not changed, so the erase sequence shows a full repaint rather than a
  // draw of single cells.
  EXPECT_NE(shown().find("\x1b[2J"), std::string::npos);
}

TEST_F(ScreenScheduleTest, NothingIsDrawnOnceTheTerminalIsGivenBack) {
  output_.finish(false);
  // Takes away what finish() itself sent, so that the last look sees the moments alone.
  shown();
  console_.print("After the end", Ending::line_end);
  output_.note_resized();
  for (ScreenMoment moment : {ScreenMoment::blocking, ScreenMoment::transfer, ScreenMoment::bell, ScreenMoment::ending,
                              ScreenMoment::step, ScreenMoment::woken})
    schedule_.at(moment);
  EXPECT_EQ(shown(), "");
}

}  // namespace
}  // namespace skyrelay
