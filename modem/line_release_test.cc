/*
 * Runs the release stage against a scripted modem on a simulated clock and checks what is sent,
 * what is shown and when the stage ends. The port is opened without an init string, so the clock
 * still stands at zero and the modem has received nothing when the release begins. Expected times
 * follow from there: ten seconds of disconnect wait, the off-hook command at 10'000, and a reply
 * deadline at 15'000. Tests that also ask for the ending status go on to see whether the phone is
 * put back on hook.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/line_release.h"
#include "platform/runtime_error.h"
#include "tests/support/call_test.h"

namespace skyrelay::testing {
namespace {

using Response = ScriptedModem::Response;

// Settings and modem responses are set first, then after_the_dialogue() opens the port, then the
// release stage runs.
class LineReleaseTest : public CallTest {
 protected:
  // The port is open and the service has just been signed off.
  void after_the_dialogue() {
    // With "NONE" the port stage returns right after opening, so no scripted response is used up
    // before ATH1 and modem_received() starts empty.
    settings().init_string = "NONE";
    ASSERT_EQ(run_stage(Step::port), StageOutcome::proceed);
    lines_before = screen().size();
  }
  // Leaves out what the port stage showed; it needs lines_before from after_the_dialogue().
  std::vector<std::string> stage_lines() {
    const auto lines = screen();
    return {lines.begin() + static_cast<long>(lines_before), lines.end()};
  }
  std::size_t lines_before = 0;
};

struct ReleaseCase {
  const char* name;
  bool off_hook;
  std::vector<Response> responses;
  std::vector<std::string> lines;
  std::string sent;
  Millis ends_at;
};

class ReleaseLine : public LineReleaseTest, public ::testing::WithParamInterface<ReleaseCase> {};

// These two lists must stay above release_cases, which copies them: objects in one source file are
// initialised in the order they are defined.
const std::vector<std::string> off_hook_lines{"Awaiting modem disconnect", "Taking the phone off hook"};
const std::vector<std::string> off_hook_ok_lines{"Awaiting modem disconnect", "Taking the phone off hook",
                                                 "The modem reports OK"};

// An empty response list means an OK at the moment of the command. In OkAfterItsEcho the echo ends
// the first wait without an OK, and the loop waits again until 10'400. In OkSplitOverTwoReads each
// read replaces modem_reply, so "O" and "K" never stand together and the wait runs to 15'000. With
// 255 spaces in front, OK starts at position 256, one past the last start that is tried.
const std::vector<ReleaseCase> release_cases{
    {"NotAskedFor", false, {}, {}, "", 0},
    {"ModemAnswersOk", true, {}, off_hook_ok_lines, "ATH1\r\r", 10'000},
    {"OkAfterItsEcho", true, {Response{true, {{"\r\nOK\r\n", 400}}}}, off_hook_ok_lines, "ATH1\r\r", 10'400},
    {"ModemSilent", true, {ScriptedModem::silence()}, off_hook_lines, "ATH1\r\r", 15'000},
    {"OkSplitOverTwoReads", true, {Response{false, {{"O", 100}, {"K\r\n", 100}}}}, off_hook_lines, "ATH1\r\r", 15'000},
    {"OkBeyondPosition255",
     true,
     {ScriptedModem::raw(std::string(255, ' ') + "OK")},
     off_hook_lines,
     "ATH1\r\r",
     15'000},
    {"ErrorIsNoOk", true, {ScriptedModem::result("ERROR", 100)}, off_hook_lines, "ATH1\r\r", 15'000},
};

TEST_P(ReleaseLine, TakesThePhoneOffHookWhenAskedTo) {
  const ReleaseCase& c = GetParam();
  configure({{18, c.off_hook ? "YES" : "NO"}});
  modem.command_responses.assign(c.responses.begin(), c.responses.end());
  after_the_dialogue();
  EXPECT_EQ(run_stage(Step::release), StageOutcome::proceed);
  EXPECT_EQ(stage_lines(), c.lines);
  EXPECT_EQ(modem_received(), c.sent);
  EXPECT_EQ(sim.platform.now(), c.ends_at);
  if (c.off_hook) {
    // The two carriage returns still make one command, and neither an error nor silence makes the
    // stage send it again.
    ASSERT_EQ(modem.command_times().size(), 1u);
    EXPECT_EQ(modem.command_times()[0], 10'000);
  }
  // Nothing is pending any more: a later wait runs its full length.
  sim.events.pause(1);
  EXPECT_EQ(sim.platform.now(), c.ends_at + 1000);
  // The stage leaves the port open, because the ending may still have to send ATH0 through it.
  EXPECT_TRUE(sim.channels.is_open(serial_channel));
}

INSTANTIATE_TEST_SUITE_P(Replies, ReleaseLine, ::testing::ValuesIn(release_cases), case_name);

// The report arrives during the disconnect wait and stays queued, so the first wait after the
// command ends at once. That read holds no OK; the next one, at 10'300, replaces modem_reply with
// the OK alone.
TEST_F(LineReleaseTest, TheCarrierLossReportIsTakenWithTheFirstReadAfterTheCommand) {
  modem.command_responses = {Response{true, {{"\r\nOK\r\n", 300}}}};
  after_the_dialogue();
  sim.platform.line().send("\r\nNO CARRIER\r\n", 1000);
  EXPECT_EQ(run_stage(Step::release), StageOutcome::proceed);
  EXPECT_EQ(stage_lines(), off_hook_ok_lines);
  EXPECT_EQ(call().modem_reply, "\r\nOK\r\n");
  EXPECT_EQ(sim.platform.now(), 10'300);
}

// The key falls two seconds into the wait for OK, when ATH1 is already out; the ending then sends
// no ATH0.
TEST_F(LineReleaseTest, F1AfterThePhoneWasTakenOffHookLeavesItOffHook) {
  modem.command_responses = {ScriptedModem::silence()};
  after_the_dialogue();
  sim.platform.press_at(12'000, Key::f1);
  EXPECT_EQ(run_stage(Step::release), StageOutcome::end_run);
  EXPECT_EQ(ending_status(), 5);
  EXPECT_FALSE(screen_shows("Putting the phone on hook"));
  EXPECT_EQ(modem_received(), "ATH1\r\r");
}

// release_line itself returns nothing but proceed, so end_run comes from the interrupted wait,
// before the command is reached.
TEST_F(LineReleaseTest, F1DuringTheDisconnectWaitSendsNoCommand) {
  after_the_dialogue();
  sim.platform.press_at(4000, Key::f1);
  EXPECT_EQ(run_stage(Step::release), StageOutcome::end_run);
  EXPECT_EQ(ending_status(), 5);
  EXPECT_EQ(modem_received(), "");
  EXPECT_EQ(stage_lines().front(), "Awaiting modem disconnect");
  EXPECT_EQ(stage_lines()[1], "F1 key pressed - User Abort!");
}

TEST_F(LineReleaseTest, F4DuringTheWaitForOkRestarts) {
  modem.command_responses = {ScriptedModem::silence()};
  after_the_dialogue();
  sim.platform.press_at(11'000, Key::f4);
  // The key at 11'000 and a two-second pause give 13'000, well before the reply deadline of
  // 15'000.
  EXPECT_EQ(run_stage(Step::release), StageOutcome::restart_program);
  // The F4 pause replaced the five-second one.
  EXPECT_EQ(sim.platform.now(), 13'000);
  EXPECT_FALSE(screen_shows("The modem reports OK"));
}

// The settings are left as the fixture gives them, and those ask for off hook; compare the next
// test, which turns it off.
TEST_F(LineReleaseTest, TheEndingPutsThePhoneBackOnHook) {
  after_the_dialogue();
  EXPECT_EQ(run_stage(Step::release), StageOutcome::proceed);
  EXPECT_EQ(ending_status(), 5);
  EXPECT_TRUE(screen_shows("Putting the phone on hook"));
  EXPECT_EQ(modem_received(), "ATH1\r\rATH0\r\r");
}

TEST_F(LineReleaseTest, WithoutTheOffHookModeTheEndingSendsNoOnHookCommand) {
  configure({{18, "NO"}});
  after_the_dialogue();
  EXPECT_EQ(run_stage(Step::release), StageOutcome::proceed);
  // The stage returns before its ten-second wait, so no time passes.
  EXPECT_EQ(sim.platform.now(), 0);
  EXPECT_EQ(ending_status(), 5);
  EXPECT_FALSE(screen_shows("Putting the phone on hook"));
  EXPECT_EQ(modem_received(), "");
}

TEST_F(LineReleaseTest, ADevicePulledOutIsTrappedInTheReleaseSection) {
  after_the_dialogue();
  sim.platform.fail_serial_from(5000, error_number::device_io_error);
  EXPECT_EQ(run_stage(Step::release), StageOutcome::end_run);
  EXPECT_EQ(ending_status(), 5);
  // release_line sets one section, at its start, and the report shows it as 2350 wherever in the
  // stage the failure is met.
  EXPECT_TRUE(screen_shows("DEVICE I/O ERROR has been detected near program line :  2350"));
  // After a trapped error the phone is left as it is.
  EXPECT_FALSE(screen_shows("Putting the phone on hook"));
}

}  // namespace
}  // namespace skyrelay::testing
