/*
 * Checks how the port specification is built, how a reply is searched, and how the port stage
 * opens the port and judges the modem's answers on a simulated clock. Each command uses up one
 * scripted response; when none is left the modem echoes and answers OK, so a case scripts only the
 * replies that differ. run_stage gives the outcome of the port stage alone, while run_call also
 * goes through the ending and gives an exit status. An answer that is there by the end of the
 * five-second pause is judged at that moment, and a re-send follows at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/modem_exchange.h"
#include "modem/modem_port.h"
#include "platform/runtime_error.h"
#include "tests/support/call_test.h"

namespace skyrelay::testing {
namespace {

using Response = ScriptedModem::Response;

// The parts are joined as they stand: the colon comes from the setting, so "COM2" and "9600" run
// together as "COM29600". Building the text refuses nothing; that is left to the opening of the
// port.
TEST(PortSpec, JoinsPortRateAndLineOptions) {
  Settings settings;
  settings.comm_port = "COM1:";
  settings.baud_rate = "2400";
  EXPECT_EQ(build_port_spec(settings), "COM1:2400,N,8,1,CD0,CS0,DS0,OP");
  settings.comm_port = "COM2";
  settings.baud_rate = "9600";
  EXPECT_EQ(build_port_spec(settings), "COM29600,N,8,1,CD0,CS0,DS0,OP");
}

// The two limits reach the same end of the reply: a two-letter word starting at 255 and a
// four-letter one starting at 253 both finish at character 256. So 254 letters before OK still
// match and 255 do not; for ERRO the step lies between 252 and 253. Case counts, and a word cut
// off by the end of the reply is no match.
TEST(ReplyContains, MatchesOnlyWholeWordsUpToTheLastStart) {
  struct Case {
    std::string reply;
    std::string word;
    int last_start;
    bool expected;
  };
  const std::vector<Case> cases{
      {"OK", "OK", 255, true},
      {"\r\nOK\r\n", "OK", 255, true},
      {std::string(254, 'x') + "OK", "OK", 255, true},
      {std::string(255, 'x') + "OK", "OK", 255, false},
      {std::string(252, 'x') + "ERROR", "ERRO", 253, true},
      {std::string(253, 'x') + "ERROR", "ERRO", 253, false},
      {"ok", "OK", 255, false},
      {"O", "OK", 255, false},
      {"ERR", "ERRO", 253, false},
      {"", "OK", 255, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reply_contains(c.reply, c.word, c.last_start), c.expected)
        << c.word << " in a reply of " << c.reply.size();
  }
}

class ModemPortTest : public CallTest {};

// init_attempts counts unexpected replies, not sends: one such reply followed by OK gives 1
// attempt and 2 sends, while giving up after four gives 4 and 4. call_failed is 0 or 1.
struct InitCase {
  const char* name;
  std::vector<Response> responses;
  StageOutcome outcome;
  std::vector<std::string> lines;
  int init_attempts;
  int call_failed;
  int sends;
};

class InitialiseModem : public ModemPortTest, public ::testing::WithParamInterface<InitCase> {};

// Must stay above init_cases, whose rows call lines_after_opening() while they are being
// initialised and so read this list.
const std::vector<std::string> opening{"Opening the communications port", "Sending the init string to the modem"};

// The opening already holds the first "Sending" line, so rest starts with the verdict on the first
// reply; each re-send adds its own "Unexpected" and "Sending" lines.
std::vector<std::string> lines_after_opening(std::vector<std::string> rest) {
  std::vector<std::string> lines = opening;
  lines.insert(lines.end(), rest.begin(), rest.end());
  return lines;
}

// An OK is looked for before an error, so a reply with both proceeds. An echo alone counts as an
// answer, though an unexpected one, and leads to a re-send instead of the ending for silence. In
// FourUnexpectedReplies the counter goes 1, 2, 3, 4, and only 4 exceeds the limit of 3; the stage
// gives up there before showing a fourth "Unexpected response" line, which is why only three are
// listed.
const std::vector<InitCase> init_cases{
    {"EchoThenOk", {}, StageOutcome::proceed, lines_after_opening({"The modem reports OK"}), 0, 0, 1},
    {"OkAtPosition255",
     {ScriptedModem::raw(std::string(254, 'x') + "OK")},
     StageOutcome::proceed,
     lines_after_opening({"The modem reports OK"}),
     0,
     0,
     1},
    {"OkAtPosition256IsUnexpected",
     {ScriptedModem::raw(std::string(255, 'x') + "OK")},
     StageOutcome::proceed,
     lines_after_opening({"Unexpected response received from the modem", "Sending the init string to the modem",
                          "The modem reports OK"}),
     1,
     0,
     2},
    {"ErrorAtPosition253",
     {ScriptedModem::raw(std::string(252, 'x') + "ERROR")},
     StageOutcome::end_run,
     lines_after_opening({"The modem reports an ERROR in the init string", "Unable to initialize!"}),
     0,
     1,
     1},
    {"ErrorAfterPosition253IsUnexpected",
     {ScriptedModem::raw(std::string(253, 'x') + "ERROR")},
     StageOutcome::proceed,
     lines_after_opening({"Unexpected response received from the modem", "Sending the init string to the modem",
                          "The modem reports OK"}),
     1,
     0,
     2},
    {"ErrorAndOkCountsAsOk",
     {ScriptedModem::raw("\r\nERROR\r\nOK\r\n")},
     StageOutcome::proceed,
     lines_after_opening({"The modem reports OK"}),
     0,
     0,
     1},
    {"ErrorResult",
     {ScriptedModem::result("ERROR", 100)},
     StageOutcome::end_run,
     lines_after_opening({"The modem reports an ERROR in the init string", "Unable to initialize!"}),
     0,
     1,
     1},
    {"LowerCaseOkIsUnexpected",
     {ScriptedModem::raw("\r\nok\r\n")},
     StageOutcome::proceed,
     lines_after_opening({"Unexpected response received from the modem", "Sending the init string to the modem",
                          "The modem reports OK"}),
     1,
     0,
     2},
    {"EchoOnlyIsUnexpected",
     {ScriptedModem::echo_only()},
     StageOutcome::proceed,
     lines_after_opening({"Unexpected response received from the modem", "Sending the init string to the modem",
                          "The modem reports OK"}),
     1,
     0,
     2},
    {"FourUnexpectedReplies",
     {ScriptedModem::raw("garbage"), ScriptedModem::raw("garbage"), ScriptedModem::raw("garbage"),
      ScriptedModem::raw("garbage")},
     StageOutcome::end_run,
     lines_after_opening({"Unexpected response received from the modem", "Sending the init string to the modem",
                          "Unexpected response received from the modem", "Sending the init string to the modem",
                          "Unexpected response received from the modem", "Sending the init string to the modem",
                          "The modem did not respond as expected", "The modem response was garbage",
                          "Unable to initialize!"}),
     4,
     1,
     4},
};

TEST_P(InitialiseModem, JudgesTheReply) {
  const InitCase& c = GetParam();
  modem.command_responses.assign(c.responses.begin(), c.responses.end());
  EXPECT_EQ(run_stage(Step::port), c.outcome);
  EXPECT_EQ(screen(), c.lines);
  EXPECT_EQ(call().init_attempts, c.init_attempts);
  EXPECT_EQ(outcome().call_failed, c.call_failed);
  // Every send is the init string and two carriage returns.
  std::string sent;
  // One carriage return is added to the init string by the port stage and the second by
  // send_modem_line; the modem still counts the pair as one command.
  for (int send = 0; send < c.sends; ++send) sent += "AT&M0\r\r";
  EXPECT_EQ(modem_received(), sent);
  EXPECT_EQ(modem.commands().size(), static_cast<std::size_t>(c.sends));
}

INSTANTIATE_TEST_SUITE_P(Replies, InitialiseModem, ::testing::ValuesIn(init_cases), case_name);

TEST_F(ModemPortTest, OpensThePortFromTheSettings) {
  settings().comm_port = "COM2:";
  settings().baud_rate = "9600";
  EXPECT_EQ(run_stage(Step::port), StageOutcome::proceed);
  EXPECT_EQ(call().port_spec, "COM2:9600,N,8,1,CD0,CS0,DS0,OP");
  // Stops the test here when no port was opened, since the next two lines read through the
  // optional.
  ASSERT_TRUE(sim.platform.last_serial_settings().has_value());
  EXPECT_EQ(sim.platform.last_serial_settings()->port, 2);
  EXPECT_EQ(sim.platform.last_serial_settings()->baud, 9600);
  EXPECT_TRUE(sim.channels.is_open(serial_channel));
}

TEST_F(ModemPortTest, NoneOpensThePortAndSendsNothing) {
  settings().init_string = "NONE";
  EXPECT_EQ(run_stage(Step::port), StageOutcome::proceed);
  EXPECT_EQ(screen(), std::vector<std::string>{"Opening the communications port"});
  EXPECT_EQ(modem_received(), "");
  // The stage returns straight after the opening, before any pause for a reply.
  EXPECT_EQ(sim.platform.now(), 0);
  EXPECT_TRUE(sim.channels.is_open(serial_channel));
}

// No lock file could be written: the operator is told, and the run goes on.
TEST_F(ModemPortTest, AWarningOfTheOpenIsShownAndLoggedAndTheModemInitialised) {
  const std::string warning = "Warning: no lock file in /var/lock (Permission denied)";
  sim.platform.warn_on_serial_open(warning);
  EXPECT_EQ(run_stage(Step::port), StageOutcome::proceed);
  EXPECT_EQ(screen(), (std::vector<std::string>{"Opening the communications port", warning,
                                                "Sending the init string to the modem", "The modem reports OK"}));
  EXPECT_NE(log().find(warning + "\r\n"), std::string::npos);
}

TEST_F(ModemPortTest, TheReplyIsReadOnlyAfterTheFiveSecondPause) {
  EXPECT_EQ(run_stage(Step::port), StageOutcome::proceed);
  // The echo and OK came after 100 ms and were taken together.
  EXPECT_EQ(call().modem_reply, "AT&M0\r\r\nOK\r\n");
  // The pause is not cut short by input: the answer is there after 100 ms, but the stage ends at
  // 5000.
  EXPECT_EQ(sim.platform.now(), 5000);
}

// At 5000 only "\r\nO" has come, which is neither OK nor an error, so it counts as unexpected and
// the init string goes out again at once. The "K" follows 5900 ms after the first piece, too late
// to complete the word.
TEST_F(ModemPortTest, APartlyArrivedReplyIsJudgedOnWhatHasArrived) {
  modem.command_responses = {Response{false, {{"\r\nO", 100}, {"K\r\n", 5900}}}};
  EXPECT_EQ(run_stage(Step::port), StageOutcome::proceed);
  EXPECT_EQ(call().init_attempts, 1);
  ASSERT_EQ(modem.command_times().size(), 2u);
  EXPECT_EQ(modem.command_times()[1], 5000);
}

// Nothing is there when the pause ends at 5000, so the stage waits on. The first input at 8000
// ends that wait and is judged without another pause: the "O" alone is unexpected, and the second
// send has the same time.
TEST_F(ModemPortTest, AReplyBegunAfterThePauseIsTakenAtItsFirstCharacter) {
  modem.command_responses = {Response{false, {{"\r\nO", 8000}, {"K\r\n", 1000}}}};
  EXPECT_EQ(run_stage(Step::port), StageOutcome::proceed);
  EXPECT_EQ(call().init_attempts, 1);
  ASSERT_EQ(modem.command_times().size(), 2u);
  EXPECT_EQ(modem.command_times()[1], 8000);
}

TEST_F(ModemPortTest, TheFourthUnexpectedReplyGoesToScreenAndLogWithTheirOwnTexts) {
  modem.command_responses.assign(4, ScriptedModem::raw("\r\nHUH?\r\n"));
  EXPECT_EQ(run_stage(Step::port), StageOutcome::end_run);
  // The reply is logged with its own line ends, so its closing "\r\n" is followed by that of the
  // log line.
  EXPECT_NE(log().find("The modem did not respond as expected\r\n"
                       "The moem response was \r\nHUH?\r\n\r\n"
                       "Unable to initialize!\r\n"),
            std::string::npos)
      << log();
  // The screen's wording of the reply must not reach the log as well.
  EXPECT_EQ(log().find("The modem response was "), std::string::npos);
}

TEST_F(ModemPortTest, WithoutLoggingTheReplyIsOnlyShown) {
  settings().log_mode = "NOLOG";
  modem.command_responses.assign(4, ScriptedModem::raw("garbage"));
  EXPECT_EQ(run_stage(Step::port), StageOutcome::end_run);
  EXPECT_TRUE(screen_shows("The modem response was garbage"));
  EXPECT_EQ(log(), "");
}

TEST_F(ModemPortTest, UnexpectedRepliesAreCountedOverTheWholeRun) {
  // Stands for three unexpected replies earlier in the run. The next one makes 4, past the limit
  // of 3, so the stage ends after a single send.
  call().init_attempts = 3;
  modem.command_responses = {ScriptedModem::raw("garbage")};
  EXPECT_EQ(run_stage(Step::port), StageOutcome::end_run);
  EXPECT_EQ(modem.commands().size(), 1u);
  EXPECT_TRUE(screen_shows("Unable to initialize!"));
}

TEST_F(ModemPortTest, ASilentModemWaitsWithoutSpinningUntilF1) {
  modem.command_responses = {ScriptedModem::silence()};
  // Still within the five seconds of pause and thirty of further waiting, so the key ends the run
  // and not the time limit.
  sim.platform.press_at(34'000, Key::f1);
  const CallEnd end = run_call();
  EXPECT_EQ(end.outcome, StageOutcome::end_run);
  EXPECT_EQ(end.exit_status, 5);
  EXPECT_TRUE(outcome().user_abort);
  EXPECT_TRUE(sim.platform.abort_was_taken());
  EXPECT_TRUE(screen_shows("F1 key pressed - User Abort!"));
  // Half a minute of waiting in rounds that block until the next deadline.
  EXPECT_LT(sim.platform.waits(), 100);
  // After F1 the phone is not put on hook.
  EXPECT_EQ(modem_received(), "AT&M0\r\r");
}

// A modem switched off or unplugged: thirty seconds after the pause the
// run ends, with the status a later run may overcome.
TEST_F(ModemPortTest, AModemThatNeverAnswersEndsTheRunAfterThirtySecondsWithStatus3) {
  modem.command_responses = {ScriptedModem::silence()};
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 3);
  const std::string silence = "The modem did not answer within 30 seconds: is it switched on and connected?";
  const std::vector<std::string> expected{"Sending the init string to the modem", silence, "Unable to initialize!"};
  const auto lines = screen();
  // A whole call shows other lines too, so the three expected ones are looked for from the first
  // send onwards and compared as a block.
  const auto first = std::find(lines.begin(), lines.end(), expected.front());
  ASSERT_NE(first, lines.end());
  EXPECT_EQ(std::vector<std::string>(first, first + 3), expected);
  EXPECT_NE(log().find(silence + "\r\nUnable to initialize!\r\n"), std::string::npos) << log();
  EXPECT_TRUE(outcome().call_failed);
  // The cause kept for the ending is the very text that was shown and logged.
  EXPECT_EQ(outcome().ending_cause, std::vector<std::string>{silence});
  // The pause of 5 seconds, the 30 of the bound and the second of the ending.
  EXPECT_EQ(sim.platform.now() - modem.command_times().front(), 36'000);
}

// The bound is a pause like the others: F4 is live throughout it.
TEST_F(ModemPortTest, F4DuringTheBoundOnTheInitReplyRestarts) {
  modem.command_responses = {ScriptedModem::silence()};
  // Later than the five-second pause, so the key has to be noticed by the wait for the first
  // character.
  sim.platform.press_at(25'000, Key::f4);
  EXPECT_EQ(run_call().outcome, StageOutcome::restart_program);
  EXPECT_TRUE(screen_shows("F4 key pressed"));
}

TEST_F(ModemPortTest, F4DuringThePauseRestartsOnTheSecondaryNumber) {
  sim.platform.press_at(2000, Key::f4);
  const CallEnd end = run_call();
  EXPECT_EQ(end.outcome, StageOutcome::restart_program);
  EXPECT_TRUE(screen_shows("F4 key pressed"));
  // The key at 2000 and its two-second pause end the call at 4000; the rest of the init pause is
  // dropped.
  EXPECT_EQ(sim.platform.now(), 4000);
}

// fail_from counts only when fail_open is false: the port then opens normally and fails from that
// time on.
struct PortFaultCase {
  const char* name;
  bool fail_open;
  Millis fail_from;
  int error;
  std::string report;
};

class ModemPortFault : public ModemPortTest, public ::testing::WithParamInterface<PortFaultCase> {};

// The report names the section that was current when the error came up. A failed opening happens
// under port_opening and shows 900; a device lost at 2000 is met in the init pause, after
// init_reply_wait was set, and shows 1000. A change to where the stage sets its sections therefore
// shows up here.
TEST_P(ModemPortFault, IsTrappedWithItsSection) {
  const PortFaultCase& c = GetParam();
  if (c.fail_open) {
    sim.platform.fail_serial_open(c.error);
  } else {
    sim.platform.fail_serial_from(c.fail_from, c.error);
  }
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 5);
  EXPECT_TRUE(outcome().error_trapped);
  EXPECT_TRUE(screen_shows(c.report)) << ::testing::PrintToString(screen());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ModemPortFault,
    ::testing::Values(PortFaultCase{"DeviceMissing", true, 0, 68,
                                    "DEVICE UNAVAILABLE has been detected near program line :  900"},
                      PortFaultCase{"PulledOutDuringThePause", false, 2000, 57,
                                    "DEVICE I/O ERROR has been detected near program line :  1000"}),
    case_name);

// The rate is joined straight on to "COM1" and the result is refused during the opening. The
// section is the same 900 as for a missing device; only the error's name tells the two apart.
TEST_F(ModemPortTest, AComPortWithoutItsColonIsABadFileName) {
  settings().comm_port = "COM1";
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 5);
  EXPECT_TRUE(screen_shows("BAD FILENAME has been detected near program line :  900"));
}

TEST_F(ModemPortTest, PutOnHookSendsAth0AndTwoCarriageReturns) {
  // Keeps the init string out of modem_received(), so that the comparison sees the on-hook command
  // alone.
  settings().init_string = "NONE";
  ASSERT_EQ(run_stage(Step::port), StageOutcome::proceed);
  put_on_hook(sim.run);
  EXPECT_EQ(modem_received(), "ATH0\r\r");
  // put_on_hook shows nothing itself; a message to the operator is up to its caller.
  EXPECT_EQ(screen(), std::vector<std::string>{"Opening the communications port"});
}

TEST_F(ModemPortTest, SendModemLineAddsOneCarriageReturnAndNoLineFeed) {
  settings().init_string = "NONE";
  ASSERT_EQ(run_stage(Step::port), StageOutcome::proceed);
  // The text has no carriage return of its own here, so exactly one goes out, unlike the commands
  // that bring one along.
  send_modem_line(sim.run, "METRO CMH");
  EXPECT_EQ(modem_received(), "METRO CMH\r");
}

}  // namespace
}  // namespace skyrelay::testing
