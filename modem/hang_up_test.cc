#include "modem/hang_up.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/call_test.h"

namespace skyrelay::testing {
namespace {

class HangUpTest : public CallTest {
 protected:
  // Connected to the service, the greeting not yet read.
  void connect() {
    ASSERT_EQ(run_stage(Step::port), StageOutcome::proceed);
    ASSERT_EQ(run_stage(Step::dialling), StageOutcome::proceed);
    ASSERT_TRUE(call().online);
    sent_before = modem_received().size();
    lines_before = screen().size();
    started_at = sim.platform.now();
  }
  std::string sent() { return modem_received().substr(sent_before); }
  std::vector<std::string> lines() {
    const auto all = screen();
    return {all.begin() + static_cast<long>(lines_before), all.end()};
  }
  std::size_t sent_before = 0;
  std::size_t lines_before = 0;
  Millis started_at = 0;
};

struct HangUpCase {
  const char* name;
  // How the line behaves once the hang-up begins.
  void (*set_up)(ScriptedModem&, SimLine&);
  std::string sent;
  Millis took;
  // How often the modem heard the escape.
  int escapes;
};

void PrintTo(const HangUpCase& hang_up, std::ostream* out) { *out << hang_up.name; }

class HangUp : public HangUpTest, public ::testing::WithParamInterface<HangUpCase> {};

// Each step waits only for its own answer, within its bound; nothing more
// goes into a call that the modem did not leave.
TEST_P(HangUp, EscapesThenHangsUpAndEveryStepIsBounded) {
  const HangUpCase& c = GetParam();
  connect();
  c.set_up(modem, sim.platform.line());
  hang_up_call(sim.run);
  EXPECT_EQ(sent(), c.sent);
  EXPECT_EQ(sim.platform.now() - started_at, c.took);
  EXPECT_EQ(modem.escapes(), c.escapes);
  EXPECT_FALSE(call().online);
  EXPECT_EQ(lines(), std::vector<std::string>{"Hanging up the call"});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HangUp,
    ::testing::Values(
        // A second and a half of silence, the escape, its OK a second later,
        // ATH0 and its OK.
        HangUpCase{"TheModemAnswers", [](ScriptedModem&, SimLine&) {}, "+++ATH0\r", 2500, 1},
        // The far end hangs up during the guard time: nothing is left to end
        // (the line's 2400 bps have brought the whole result by 560 ms).
        HangUpCase{"TheFarEndHangsUpFirst", [](ScriptedModem&, SimLine& line) { line.send("\r\nNO CARRIER\r\n", 500); },
                   "", 560, 0},
        // A service that keeps talking does not stretch the guard time.
        HangUpCase{"AChattyFarEnd",
                   [](ScriptedModem&, SimLine& line) {
                     for (Millis at = 100; at < 1000; at += 100) line.send("WIND CHILL ", at);
                   },
                   "+++ATH0\r", 2500, 1},
        // A modem already out of the call (as after a carrier loss not
        // seen) gives no OK to the escape: its bound, and no ATH0 sent.
        HangUpCase{"NoAnswerToTheEscape", [](ScriptedModem& modem, SimLine& line) { modem.on_close(line); }, "+++",
                   4500, 0}),
    case_name);

TEST_F(HangUpTest, NoCallUpSendsNothing) {
  connect();
  call().online = false;
  hang_up_call(sim.run);
  EXPECT_EQ(sent(), "");
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(sim.platform.now(), started_at);
}

// A port that fails under the hang-up ends it quietly: the run is ending
// already, and closing the port drops DTR.
TEST_F(HangUpTest, APortThatFailsEndsTheHangUpQuietly) {
  connect();
  sim.platform.fail_serial_from(started_at, error_number::device_io_error);
  EXPECT_NO_THROW(hang_up_call(sim.run));
  EXPECT_FALSE(call().online);
}

}  // namespace
}  // namespace skyrelay::testing
