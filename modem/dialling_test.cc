/*
 * Runs the dial stage and the switch to the secondary number against a scripted modem and a
 * simulated clock, and checks the outcome, the counters, the screen and log lines, and the exact
 * bytes the modem received. A test scripts the modem's replies first, then either opens the port
 * and runs single stages, or runs the whole call and looks at how it ended. The port stage leaves
 * the clock at 5 seconds, where the dial line goes out, and the dial stage looks for a reply every
 * 3 seconds after that; the times in the tests are chosen to fall between those points. Keys,
 * signals and serial faults are planted at fixed times before the run starts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modem/dialling.h"
#include "platform/runtime_error.h"
#include "tests/support/call_test.h"

namespace skyrelay::testing {
namespace {

using Response = ScriptedModem::Response;

// These strings are joined and compared with the whole of what the modem received, so one command
// too many, too few or out of order fails the test. Modem commands end in two carriage returns,
// the dialogue's answers in one.
const std::string init_bytes = "AT&M0\r\r";
const std::string primary_dial = std::string("ATDT") + primary_number + "\r\r";
const std::string secondary_dial = std::string("ATDT") + secondary_number + "\r\r";
const std::string on_hook = "ATH0\r\r";
const std::string dialogue_bytes = "METRO CMH\rFP OH\rBYE\r";
const std::string off_hook = "ATH1\r\r";

class DiallingTest : public CallTest {
 protected:
  // A fatal assertion in a helper leaves only the helper: if the port stage fails, the failure is
  // recorded but the calling test still goes on. On success the modem has received the init string
  // and nothing else.
  void open_port() { ASSERT_EQ(run_stage(Step::port), StageOutcome::proceed); }
  // The lines shown from the announcement of the call on.
  std::vector<std::string> lines_from_call() {
    std::vector<std::string> lines = screen();
    // Matches on the beginning of the line, so it finds the call to either number. Without such a
    // line the search stops at the end and the result is empty.
    auto call = std::find_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.rfind("Calling the", 0) == 0; });
    return {call, lines.end()};
  }
  // The send times of the dial lines, in order. Commands and times are read with the same index,
  // so the two lists must run in parallel; the prefix ATD leaves out the init string and the hook
  // commands.
  std::vector<Millis> dial_times() {
    std::vector<Millis> times;
    for (std::size_t i = 0; i < modem.commands().size(); ++i) {
      if (modem.commands()[i].rfind("ATD", 0) == 0) times.push_back(modem.command_times()[i]);
    }
    return times;
  }
};

// Must stay above the case tables that copy it: variables in one source file are initialised in
// the order of their definitions, and a table built earlier would copy a string that does not
// exist yet.
const std::string primary_call = "Calling the Primary telephone number - 1-800-555-0100";
const std::string secondary_call = "Calling the Secondary telephone number - 1-800-555-0199";

// One reply of the modem and what must follow from it. In the failing rows a possible restart goes
// with end_run and exit status 3, and no restart with the request for the secondary number and
// exit status 5.
struct ResultCase {
  const char* name;
  Response response;
  StageOutcome outcome;
  std::vector<std::string> lines;
  int call_failed;
  int restart_possible;
  int exit_status;  // without a secondary number, after the ending
};

class DialResult : public DiallingTest, public ::testing::WithParamInterface<ResultCase> {};

// The rows with two words show that the word standing first in the reply decides, not a fixed
// ranking: BUSY and NO CARRIER are tried in both orders, and RING wins over a CONNECT behind it.
// In the last row 252 dots put the V of VOICE at position 253, counted from 1, the last place
// where a word may begin; the rest of the word may reach beyond it.
const std::vector<ResultCase> result_cases{
    {"Connect", ScriptedModem::result("CONNECT 2400"), StageOutcome::proceed, {primary_call}, 0, 0, 0},
    {"ConnectWithoutSpeed", ScriptedModem::result("CONNECT"), StageOutcome::proceed, {primary_call}, 0, 0, 0},
    {"Busy",
     ScriptedModem::result("BUSY"),
     StageOutcome::switch_to_secondary,
     {primary_call, "Unable to connect!"},
     1,
     0,
     5},
    {"NoDialtone",
     ScriptedModem::result("NO DIALTONE"),
     StageOutcome::end_run,
     {primary_call, "The modem reports No Dial Tone", "Unable to connect!"},
     1,
     1,
     3},
    {"NoCarrier",
     ScriptedModem::result("NO CARRIER"),
     StageOutcome::switch_to_secondary,
     {primary_call, "There was no answer", "Unable to connect!"},
     1,
     0,
     5},
    {"NoAnswer",
     ScriptedModem::result("NO ANSWER"),
     StageOutcome::switch_to_secondary,
     {primary_call, "There was no answer", "Unable to connect!"},
     1,
     0,
     5},
    {"Voice",
     ScriptedModem::result("VOICE"),
     StageOutcome::switch_to_secondary,
     {primary_call, "The modem reports a VOICE answered", "Terminating Connection!"},
     1,
     0,
     5},
    {"Ring",
     ScriptedModem::result("RING"),
     StageOutcome::end_run,
     {primary_call, "The modem reports an incomming RING", "Terminating Connection Attempt!"},
     1,
     1,
     3},
    {"BusyBeforeNoCarrierIsBusy",
     ScriptedModem::raw("\r\nBUSY\r\nNO CARRIER\r\n", 1000),
     StageOutcome::switch_to_secondary,
     {primary_call, "Unable to connect!"},
     1,
     0,
     5},
    {"NoCarrierBeforeBusyIsNoCarrier",
     ScriptedModem::raw("\r\nNO CARRIER\r\nBUSY\r\n", 1000),
     StageOutcome::switch_to_secondary,
     {primary_call, "There was no answer", "Unable to connect!"},
     1,
     0,
     5},
    {"RingBeforeConnectIsRing",
     ScriptedModem::raw("\r\nRING\r\nCONNECT 2400\r\n", 1000),
     StageOutcome::end_run,
     {primary_call, "The modem reports an incomming RING", "Terminating Connection Attempt!"},
     1,
     1,
     3},
    {"WordAtPosition253",
     ScriptedModem::raw(std::string(252, '.') + "VOICE", 1000),
     StageOutcome::switch_to_secondary,
     {primary_call, "The modem reports a VOICE answered", "Terminating Connection!"},
     1,
     0,
     5},
};

TEST_P(DialResult, IsActedOnAsItsWordSays) {
  const ResultCase& c = GetParam();
  // With no secondary number the run cannot go on after a failure, so the rows that ask for the
  // switch reach an exit status too.
  without_secondary();
  // Zero retries make the first BUSY final; otherwise the stage would wait and dial again, and the
  // single dial line expected below would not hold.
  set_call_retries("0");
  modem.dial_responses = {c.response};
  open_port();
  EXPECT_EQ(run_stage(Step::dialling), c.outcome);
  EXPECT_EQ(lines_from_call(), c.lines);
  EXPECT_EQ(outcome().call_failed, c.call_failed);
  EXPECT_EQ(outcome().restart_possible, c.restart_possible);
  // The dial stage itself does not hang up after a failure: the on-hook command belongs to the
  // switch or to the ending, neither of which has run yet.
  EXPECT_EQ(modem_received(), init_bytes + primary_dial);
  if (c.outcome == StageOutcome::proceed) {
    EXPECT_EQ(handover.service_text, "");
    return;
  }
  // The dial stage asks for the switch without regard to whether a secondary number exists. It is
  // the switch stage that refuses, and it has to run before the exit status is read.
  if (c.outcome == StageOutcome::switch_to_secondary) {
    EXPECT_EQ(run_stage(Step::in_place_switch), StageOutcome::end_run);
  }
  EXPECT_EQ(ending_status(), c.exit_status);
  EXPECT_FALSE(screen_shows("*** Switching to Secondary phone number ***"));
}

INSTANTIATE_TEST_SUITE_P(Words, DialResult, ::testing::ValuesIn(result_cases), case_name);

struct FinalResultCase {
  const char* name;
  std::string word;
};

class ResultEndingTheRun : public DiallingTest, public ::testing::WithParamInterface<FinalResultCase> {};

// The secondary number stays configured here, which is what sets this apart from the table above:
// after these two words the run ends with status 3 and leaves the other number untried. The port
// is opened once, and the ending adds the on-hook command.
TEST_P(ResultEndingTheRun, IsNotFollowedByASwitchEvenWithASecondaryNumber) {
  modem.dial_responses = {ScriptedModem::result(GetParam().word)};
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 3);
  EXPECT_EQ(modem.dials(), 1);
  EXPECT_EQ(sim.platform.serial_opens(), 1);
  EXPECT_FALSE(call().use_secondary);
  EXPECT_FALSE(screen_shows("*** Switching to Secondary phone number ***"));
  EXPECT_EQ(modem_received(), init_bytes + primary_dial + on_hook);
}

INSTANTIATE_TEST_SUITE_P(RestartPossible, ResultEndingTheRun,
                         ::testing::Values(FinalResultCase{"NoDialtone", "NO DIALTONE"},
                                           FinalResultCase{"Ring", "RING"}),
                         case_name);

TEST_F(DiallingTest, AWordBeginningAfterPosition253IsNotSeen) {
  // After 253 dots BUSY begins at position 254, one too far. The read at 8 seconds therefore
  // counts as a reply without a result, and the stage keeps waiting. A piece's delay runs from the
  // piece before it, so CONNECT arrives at 9 seconds and is taken at the 11-second look, still on
  // the first dial.
  modem.dial_responses = {Response{true, {{std::string(253, '.') + "BUSY", 1000}, {"\r\nCONNECT 2400\r\n", 3000}}}};
  open_port();
  EXPECT_EQ(run_stage(Step::dialling), StageOutcome::proceed);
  EXPECT_EQ(call().reply_polls, 1);
  EXPECT_EQ(call().call_attempts, 1);
}

TEST_F(DiallingTest, AnEchoOnlyReadCountsAPollAndTheStageLooksAgain) {
  // Four seconds after the dial is 9 seconds on the clock, just after the first look at 8, so that
  // look cannot find the result.
  modem.dial_responses = {ScriptedModem::result("CONNECT 2400", 4000)};
  open_port();
  EXPECT_EQ(run_stage(Step::dialling), StageOutcome::proceed);
  EXPECT_EQ(call().reply_polls, 1);
  // Dialled at 5 s; looked at 8 s (echo only) and at 11 s.
  EXPECT_EQ(sim.platform.now(), 11000);
}

TEST_F(DiallingTest, AResultSplitOverTwoReadsIsNotRecognised) {
  // Holds the service's greeting back for a minute, so that it cannot land in the same read as
  // CONNECT and change the reply compared below.
  modem.greeting_delay_ms = 60'000;
  // The pieces arrive at 6, 9 and 12 seconds and are read one by one at 8, 11 and 14. Reads are
  // not joined, so neither half of the split word counts as CONNECT; both add to the polls, and
  // only the third piece, which is whole, ends the wait.
  modem.dial_responses = {Response{true, {{"\r\nCO", 1000}, {"NNECT 2400\r\n", 3000}, {"\r\nCONNECT 2400\r\n", 3000}}}};
  open_port();
  EXPECT_EQ(run_stage(Step::dialling), StageOutcome::proceed);
  EXPECT_EQ(call().reply_polls, 2);
  // The reply holds the last read alone; text from earlier reads is replaced, not added to.
  EXPECT_EQ(call().modem_reply, "\r\nCONNECT 2400\r\n");
}

TEST_F(DiallingTest, TextAfterConnectInTheSameReadIsTakenWithIt) {
  modem.greeting_delay_ms = 60'000;
  modem.dial_responses = {ScriptedModem::raw("\r\nCONNECT 2400\r\nWEATHER", 1000)};
  open_port();
  EXPECT_EQ(run_stage(Step::dialling), StageOutcome::proceed);
  // The stored reply keeps the full read, while the text handed on starts after the line end that
  // closes the CONNECT line. The next stage thus gets output that has already been taken from the
  // port and could not be read again.
  EXPECT_EQ(call().modem_reply, "\r\nCONNECT 2400\r\nWEATHER");
  EXPECT_EQ(handover.service_text, "WEATHER");
}

TEST_F(DiallingTest, ASilentModemKeepsTheStageWaitingUntilF1) {
  modem.dial_responses = {ScriptedModem::silence()};
  // 250 seconds is 245 after the dial, short of the 300 at which the stage would give up by
  // itself, so it is the key that ends the wait.
  sim.platform.press_at(250'000, Key::f1);
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 5);
  // A look that finds nothing is not counted as a poll; only text without a result word is.
  EXPECT_EQ(call().reply_polls, 0);
  // Shows that the stage sleeps between looks and does not spin: 245 seconds at one look every 3
  // seconds is some 82 looks, far below the bound.
  EXPECT_LT(sim.platform.waits(), 1000);
}

// Five minutes after the dial line without a result word the call goes the
// way of NO ANSWER: its two lines, and the switch to the secondary number.
TEST_F(DiallingTest, NoResultWordWithinFiveMinutesIsTakenAsNoAnswer) {
  // The first entry answers the primary number, the second the secondary number, so the call can
  // succeed after the switch.
  modem.dial_responses = {ScriptedModem::silence(), ScriptedModem::result("CONNECT 2400")};
  const CallEnd end = run_call();
  const std::string silence = "The modem gave no result within 300 seconds of the dial";
  const std::vector<std::string> expected{primary_call, silence, "There was no answer", "Unable to connect!",
                                          "*** Switching to Secondary phone number ***"};
  const auto lines = lines_from_call();
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), expected);
  // The log must hold the three lines directly after one another, each closed by a carriage return
  // and line feed.
  EXPECT_NE(log().find(silence + "\r\nThere was no answer\r\nUnable to connect!\r\n"), std::string::npos);
  // The secondary number was dialled, 300 seconds after the first dial.
  const auto dials = dial_times();
  ASSERT_EQ(dials.size(), 2u);
  EXPECT_GE(dials[1] - dials[0], 300'000);
  // The 10 seconds of slack cover what lies between giving up and the second dial: hanging up,
  // opening the port again and sending the init string.
  EXPECT_LT(dials[1] - dials[0], 310'000);
  EXPECT_EQ(end.outcome, StageOutcome::proceed);
  // The cause of the first number's failure does not outlive the switch.
  EXPECT_TRUE(outcome().ending_cause.empty());
}

// A modem that sends a status line every two seconds and never a result
// word: the five minutes are counted from the dial line all the same.
TEST_F(DiallingTest, AChattyModemCannotStretchTheBoundOfTheDial) {
  without_secondary();
  Response chatter{true, {}};
  for (int line = 0; line < 200; ++line) chatter.pieces.push_back({"\r\n+CSQ: 17,99\r\n", 2000});
  modem.dial_responses = {chatter};
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 5);
  EXPECT_EQ(outcome().ending_cause,
            std::vector<std::string>{"The modem gave no result within 300 seconds of the dial"});
  const auto dials = dial_times();
  ASSERT_EQ(dials.size(), 1u);
  // Every look found text, and still the wait ended at the bound.
  EXPECT_EQ(call().reply_polls, 100);
  EXPECT_LT(sim.platform.now() - dials[0], 310'000);
}

// The recorded cause is only the line about the missing result; the two NO ANSWER lines that
// follow it on the screen are not part of it.
TEST_F(DiallingTest, NoResultWordWithoutASecondaryNumberEndsTheRunWithTheCause) {
  without_secondary();
  modem.dial_responses = {ScriptedModem::silence()};
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 5);
  EXPECT_TRUE(outcome().call_failed);
  EXPECT_EQ(outcome().ending_cause,
            std::vector<std::string>{"The modem gave no result within 300 seconds of the dial"});
}

// The dial count is 16 bits wide: a dial past its top is the overflow
// error, trapped before the dial line is sent.
TEST_F(DiallingTest, ADialPastTheTopOfTheCountIsTheOverflowError) {
  set_call_retries("32767");
  open_port();
  // One more dial would make 32768, which a signed 16-bit count cannot hold. The count has to stay
  // at 32767 and not wrap to a negative number.
  call().call_attempts = 32767;
  EXPECT_EQ(run_stage(Step::dialling), StageOutcome::end_run);
  EXPECT_TRUE(outcome().error_trapped);
  EXPECT_EQ(call().call_attempts, 32767);
  EXPECT_EQ(modem_received(), init_bytes);
}

TEST_F(DiallingTest, GivesUpWhenTheRepliesWithoutAResultPassTheirLimit) {
  // Starts the count just below its limit, as reaching it by replies would take far too many
  // looks. The first reply makes 32760 and the stage looks again; the second makes 32761 and it
  // gives up. Starting the run does not clear this count.
  call().reply_polls = 32759;
  modem.dial_responses = {Response{false, {{"garbage", 1000}, {"more garbage", 3000}}}};
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 5);
  EXPECT_EQ(call().reply_polls, 32761);
  // The response quoted is the latest read, not the first. Giving up in this way ends the run
  // directly, with no move to the secondary number although one is configured.
  const std::vector<std::string> expected{primary_call, "The modem did not respond as expected",
                                          "The modem response was more garbage", "Unable to continue!",
                                          "Putting the phone on hook"};
  const auto lines = lines_from_call();
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5), expected);
  // Screen and log word this line differently by one letter. Both checks pin that: the log has its
  // own wording, and the screen's wording must not appear there.
  EXPECT_NE(log().find("The moem response was more garbage\r\n"), std::string::npos);
  EXPECT_EQ(log().find("The modem response was"), std::string::npos);
}

// The number of busy replies may exceed the number of dials; the surplus is simply not used. Once
// the scripted replies run out, the modem connects.
struct BusyCase {
  const char* name;
  std::string call_retries;
  int busy_replies;
  StageOutcome outcome;
  int dials;
  std::vector<std::string> retry_lines;
};

class BusyRetry : public DiallingTest, public ::testing::WithParamInterface<BusyCase> {};

// The limit counts retries, not dials: a limit of 3 allows 4 dials. With two busy replies the
// third dial connects, after two retry lines. Text that is not a number and a negative number both
// act like 0: one dial and no retry.
const std::vector<BusyCase> busy_cases{
    {"ThreeRetriesAlwaysBusy",
     "3",
     9,
     StageOutcome::switch_to_secondary,
     4,
     {"Retrying the call - attempt # 1 of 3", "Retrying the call - attempt # 2 of 3",
      "Retrying the call - attempt # 3 of 3"}},
    {"ThreeRetriesThenConnect",
     "3",
     2,
     StageOutcome::proceed,
     3,
     {"Retrying the call - attempt # 1 of 3", "Retrying the call - attempt # 2 of 3"}},
    {"NoRetries", "0", 9, StageOutcome::switch_to_secondary, 1, {}},
    {"RetriesNotANumber", "ABC", 9, StageOutcome::switch_to_secondary, 1, {}},
    {"NegativeRetries", "-2", 9, StageOutcome::switch_to_secondary, 1, {}},
};

TEST_P(BusyRetry, RetriesWithTheSameDialLine) {
  const BusyCase& c = GetParam();
  set_call_retries(c.call_retries);
  modem.dial_responses.assign(static_cast<std::size_t>(c.busy_replies), ScriptedModem::result("BUSY"));
  open_port();
  EXPECT_EQ(run_stage(Step::dialling), c.outcome);
  std::string expected_bytes = init_bytes;
  for (int dial = 0; dial < c.dials; ++dial) expected_bytes += primary_dial;
  EXPECT_EQ(modem_received(), expected_bytes);
  // The counter takes in the first dial as well, so it is one more than the number of retry lines.
  EXPECT_EQ(call().call_attempts, c.dials);
  std::vector<std::string> retry_lines;
  for (const auto& line : screen()) {
    if (line.rfind("Retrying", 0) == 0) retry_lines.push_back(line);
  }
  EXPECT_EQ(retry_lines, c.retry_lines);
  // The promise to retry is shown only when a retry follows, so the last BUSY, the one that uses
  // up the limit, does not bring it. The announcement of the call is shown once however often the
  // number is dialled.
  EXPECT_EQ(screen_count("The line is busy - will retry in about 30 seconds"), static_cast<int>(c.retry_lines.size()));
  EXPECT_EQ(screen_count(primary_call), 1);
  // Busy comes 1 s after the dial and is seen at the 3-second look; the
  // retry follows 30 seconds later.
  std::vector<Millis> expected_times;
  // Each round adds 3 seconds to the look and 30 of waiting, so four dials fall at 5, 38, 71 and
  // 104 seconds.
  for (int dial = 0; dial < c.dials; ++dial) expected_times.push_back(5000 + dial * 33000);
  EXPECT_EQ(dial_times(), expected_times);
  if (c.outcome == StageOutcome::switch_to_secondary) {
    EXPECT_TRUE(outcome().call_failed);
    EXPECT_EQ(screen().back(), "Unable to connect!");
  }
}

INSTANTIATE_TEST_SUITE_P(Retries, BusyRetry, ::testing::ValuesIn(busy_cases), case_name);

TEST_F(DiallingTest, TheRetryLineIsLoggedWithItsBlanks) {
  set_call_retries("3");
  modem.dial_responses = {ScriptedModem::result("BUSY")};
  open_port();
  EXPECT_EQ(run_stage(Step::dialling), StageOutcome::proceed);
  // The logged line ends in a blank before its line end, while the retry lines read from the
  // screen in the test above have none.
  EXPECT_NE(log().find("\r\nRetrying the call - attempt # 1 of 3 \r\n"), std::string::npos) << log();
}

// The in-place switch.

TEST_F(DiallingTest, AFailedCallMovesToTheSecondaryNumberInPlace) {
  // Only the first dial has a scripted reply; the second, to the secondary number, connects by
  // default and the dialogue runs.
  modem.dial_responses = {ScriptedModem::result("NO CARRIER")};
  const CallEnd end = run_call();
  EXPECT_EQ(end.outcome, StageOutcome::proceed);
  // The order of the bytes is the order of the switch: the failed call is put on hook, the port is
  // opened a second time, and the init string goes out again before the secondary number is
  // dialled.
  EXPECT_EQ(modem_received(),
            init_bytes + primary_dial + on_hook + init_bytes + secondary_dial + dialogue_bytes + off_hook);
  EXPECT_EQ(sim.platform.serial_opens(), 2);
  EXPECT_TRUE(call().use_secondary);
  // The count was reset by the switch, so it holds the secondary number's one dial and not the sum
  // of both.
  EXPECT_EQ(call().call_attempts, 1);
  const std::vector<std::string> expected{primary_call,
                                          "There was no answer",
                                          "Unable to connect!",
                                          "*** Switching to Secondary phone number ***",
                                          "Opening the communications port",
                                          "Sending the init string to the modem",
                                          "The modem reports OK",
                                          secondary_call,
                                          "Connected!"};
  const auto lines = lines_from_call();
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9), expected);
}

TEST_F(DiallingTest, TheSwitchResetsTheCallAndKeepsTheRunCounters) {
  open_port();
  // Four values are set by hand to tell apart what the switch resets and what it keeps. The dial
  // count and the failure flag belong to one number and are cleared; the init attempts and reply
  // polls belong to the run and must come through unchanged.
  call().call_attempts = 4;
  outcome().call_failed = true;
  call().init_attempts = 2;
  call().reply_polls = 7;
  // Leaves an output and an input file open, as a call broken off midway might, so that the test
  // can see the switch close them. The input file is written first so that there is something to
  // open.
  sim.channels.open(write_channel, "TEMP.DAT", FileMode::output);
  sim.platform.memory_files().write("CMHL.DAT", "METRO CMH\r\n");
  sim.channels.open(read_channel, "CMHL.DAT", FileMode::input);
  EXPECT_EQ(run_stage(Step::in_place_switch), StageOutcome::proceed);
  EXPECT_TRUE(call().use_secondary);
  EXPECT_EQ(call().call_attempts, 0);
  EXPECT_FALSE(outcome().call_failed);
  EXPECT_EQ(call().init_attempts, 2);
  EXPECT_EQ(call().reply_polls, 7);
  // The on-hook command did reach the modem although the port ends up closed, so the switch has to
  // send it before closing.
  EXPECT_EQ(modem_received(), init_bytes + on_hook);
  EXPECT_FALSE(sim.channels.is_open(serial_channel));
  EXPECT_FALSE(sim.channels.is_open(write_channel));
  EXPECT_FALSE(sim.channels.is_open(read_channel));
  // The log is the one channel checked here that must stay open, since the run continues and goes
  // on writing to it.
  EXPECT_TRUE(sim.channels.is_open(log_channel));
  EXPECT_EQ(screen().back(), "*** Switching to Secondary phone number ***");
}

// The two conditions that forbid a switch, each tested without the other: no secondary number to
// go to, or the secondary number already being the one in use.
struct RefusedSwitchCase {
  const char* name;
  bool has_secondary;
  bool use_secondary;
};

class RefusedSwitch : public DiallingTest, public ::testing::WithParamInterface<RefusedSwitchCase> {};

TEST_P(RefusedSwitch, EndsTheRunWithoutAMessage) {
  const RefusedSwitchCase& c = GetParam();
  if (!c.has_secondary) without_secondary();
  // A restarted run starts out on the secondary number, so its first dial line is already the
  // secondary one.
  if (c.use_secondary) start_restarted();
  modem.dial_responses = {ScriptedModem::result("NO ANSWER")};
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 5);
  // A single opening of the port shows that the run did not go back to the port stage.
  EXPECT_EQ(sim.platform.serial_opens(), 1);
  EXPECT_FALSE(screen_shows("*** Switching to Secondary phone number ***"));
  const std::string& dialled = c.use_secondary ? secondary_dial : primary_dial;
  // The ending puts the phone on hook.
  EXPECT_EQ(modem_received(), init_bytes + dialled + on_hook);
}

INSTANTIATE_TEST_SUITE_P(Bounds, RefusedSwitch,
                         ::testing::Values(RefusedSwitchCase{"NoSecondaryNumber", false, false},
                                           RefusedSwitchCase{"SecondaryAlreadyInUse", true, true}),
                         case_name);

// VOICE on the primary number leads to the switch; NO CARRIER on the secondary then finds that
// number already in use, and the second request is refused. This is what keeps a run from going
// back and forth between the numbers.
TEST_F(DiallingTest, ASecondFailureAfterTheSwitchEndsTheRun) {
  modem.dial_responses = {ScriptedModem::result("VOICE"), ScriptedModem::result("NO CARRIER")};
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 5);
  EXPECT_EQ(modem.dials(), 2);
  EXPECT_EQ(screen_count("*** Switching to Secondary phone number ***"), 1);
  EXPECT_EQ(modem_received(), init_bytes + primary_dial + on_hook + init_bytes + secondary_dial + on_hook);
}

TEST_F(DiallingTest, BusyOnTheSecondaryNumberGetsAFreshCountOfAttempts) {
  set_call_retries("1");
  // With one retry allowed, the primary number takes the first two BUSY replies and fails. The
  // secondary takes the third, retries and connects on the fourth dial. Its count ends at 2, and
  // the line for attempt 1 of 1 appears once for each number.
  modem.dial_responses = {ScriptedModem::result("BUSY"), ScriptedModem::result("BUSY"), ScriptedModem::result("BUSY")};
  const CallEnd end = run_call();
  EXPECT_EQ(end.outcome, StageOutcome::proceed);
  EXPECT_EQ(modem.dials(), 4);
  EXPECT_EQ(call().call_attempts, 2);
  EXPECT_EQ(screen_count("Retrying the call - attempt # 1 of 1"), 2);
}

TEST_F(DiallingTest, UnexpectedInitRepliesBeforeTheSwitchUseUpResendsAfterIt) {
  const Response garbage = ScriptedModem::raw("garbage");
  const Response ok = ScriptedModem::result("OK", 0);
  // The replies go to the commands other than the dial, in order. Three unexpected ones and an OK
  // answer the init strings for the primary number, the second OK answers the switch's on-hook
  // command, and the last one meets the init string sent after the switch. That makes the fourth
  // unexpected init reply of the run, and the run ends before a second dial.
  modem.command_responses = {garbage, garbage, garbage, ok, ok, garbage};
  modem.dial_responses = {ScriptedModem::result("NO CARRIER")};
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 5);
  EXPECT_EQ(call().init_attempts, 4);
  EXPECT_EQ(modem.dials(), 1);
  EXPECT_EQ(screen_count("Unable to initialize!"), 1);
}

TEST_F(DiallingTest, RepliesWithoutAResultBeforeTheSwitchCountAfterIt) {
  modem.dial_responses = {Response{true, {{"\r\n", 100}, {"\r\nNO CARRIER\r\n", 3000}}},
                          Response{false, {{"static", 1000}}}};
  // The blank line end read on the primary number makes 32760, which is still allowed, and NO
  // CARRIER is a result and adds nothing. After the switch one more reply without a result makes
  // 32761 and ends the run; a count reset by the switch would have let it go on.
  call().reply_polls = 32759;
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 5);
  EXPECT_EQ(call().reply_polls, 32761);
  EXPECT_TRUE(screen_shows("Unable to continue!"));
}

// The keys.

TEST_F(DiallingTest, F1DuringTheBusyWaitEndsTheRunAtOnce) {
  modem.dial_responses = {ScriptedModem::result("BUSY")};
  // BUSY is seen at 8 seconds and the redial is due at 38, so 20 seconds falls well inside the
  // wait. The other key tests that script a first BUSY use the same moment.
  sim.platform.press_at(20'000, Key::f1);
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 5);
  EXPECT_TRUE(outcome().user_abort);
  EXPECT_TRUE(sim.platform.abort_was_taken());
  EXPECT_EQ(modem.dials(), 1);
  // F1 was taken at once, and the ending paused one second.
  EXPECT_EQ(sim.platform.now(), 21'000);
  // No on-hook command after F1.
  EXPECT_EQ(modem_received(), init_bytes + primary_dial);
  const std::vector<std::string> expected{"The line is busy - will retry in about 30 seconds",
                                          "F1 key pressed - User Abort!", "Program ending"};
  const auto lines = screen();
  const auto busy = std::find(lines.begin(), lines.end(), expected[0]);
  ASSERT_NE(busy, lines.end());
  EXPECT_EQ(std::vector<std::string>(busy, busy + 3), expected);
}

// A signal, the key it is delivered as, and the screen lines it must produce.
struct SignalCase {
  const char* name;
  Key key;
  const char* signal;
  // The lines from the signal's on.
  std::vector<std::string> lines;
  // Of those, the ones kept under the banner.
  long cause_lines;
  // 5 where the signal stands in for a key press, 3 where it stops the run and a later one may
  // succeed.
  int exit_status;
};

// GoogleTest finds this function by the type of its argument and uses it to print the parameter,
// so it has to stay in the same namespace as the struct. Without it the parameter would be printed
// as raw bytes.
void PrintTo(const SignalCase& signal, std::ostream* out) { *out << signal.name; }

class SignalTaken : public DiallingTest, public ::testing::WithParamInterface<SignalCase> {};

// A signal taken as a key names itself first, then the key's own lines
// follow as for the key. A supervisor's stop (SIGTERM, SIGHUP) ends the run
// as F1 does, but is no user's abort: a later run may succeed.
TEST_P(SignalTaken, NamesItselfBeforeTheKeysLines) {
  const SignalCase& signal = GetParam();
  // Without a secondary number the signal taken as F4 ends the run instead of restarting it, so
  // every case has an exit status to compare.
  without_secondary();
  modem.dial_responses = {ScriptedModem::result("BUSY")};
  sim.platform.signal_at(20'000, signal.key, signal.signal);
  EXPECT_EQ(run_call().exit_status, signal.exit_status);
  const auto lines = screen();
  const auto first = std::find(lines.begin(), lines.end(), signal.lines.front());
  ASSERT_NE(first, lines.end()) << signal.lines.front();
  // Has to come before the next line, which copies that many lines from the first match and would
  // run past the end of the screen if fewer were there.
  ASSERT_GE(lines.end() - first, static_cast<long>(signal.lines.size()));
  EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(signal.lines.size())), signal.lines);
  std::string logged;
  for (const std::string& line : signal.lines) logged += line + "\r\n";
  EXPECT_NE(log().find(logged), std::string::npos) << log();
  // The recorded cause is the leading part of the expected lines. For SIGINT that is the signal's
  // line and the key's line, without the closing line of the program.
  EXPECT_EQ(outcome().ending_cause,
            std::vector<std::string>(signal.lines.begin(), signal.lines.begin() + signal.cause_lines));
}

// SIGTERM and SIGHUP are delivered as F1 too, but the line about a user abort must be missing from
// their output, and the changed exit status follows from the same distinction.
INSTANTIATE_TEST_SUITE_P(
    Signals, SignalTaken,
    ::testing::Values(SignalCase{"SigintAsF1",
                                 Key::f1,
                                 "SIGINT",
                                 {"SIGINT received: taken as F1", "F1 key pressed - User Abort!", "Program ending"},
                                 2,
                                 5},
                      SignalCase{"SigtermStopsTheRun",
                                 Key::f1,
                                 "SIGTERM",
                                 {"SIGTERM received: the run is stopped; a later run may succeed", "Program ending"},
                                 1,
                                 3},
                      SignalCase{"SighupStopsTheRun",
                                 Key::f1,
                                 "SIGHUP",
                                 {"SIGHUP received: the run is stopped; a later run may succeed", "Program ending"},
                                 1,
                                 3},
                      SignalCase{"Sigusr1AsF4",
                                 Key::f4,
                                 "SIGUSR1",
                                 {"SIGUSR1 received: taken as F4", "F4 key pressed",
                                  "* No Secondary phone number! Switch not allowed *"},
                                 2,
                                 5}),
    case_name);

TEST_F(DiallingTest, AKeyPressedItselfIsNotTakenForASignal) {
  modem.dial_responses = {ScriptedModem::result("BUSY")};
  sim.platform.press_at(20'000, Key::f1);
  run_call();
  for (const std::string& line : screen()) EXPECT_EQ(line.find("received: taken as"), std::string::npos) << line;
  // A pressed key leaves no recorded cause, whereas the same key brought by a signal does.
  EXPECT_TRUE(outcome().ending_cause.empty());
}

TEST_F(DiallingTest, F1PressedTwiceActsOnce) {
  modem.dial_responses = {ScriptedModem::result("BUSY")};
  sim.platform.press_at(20'000, Key::f1);
  // Half a second later the run is in the one-second pause of its ending, from 20 to 21 seconds,
  // where a second press must not start another ending.
  sim.platform.press_at(20'500, Key::f1);
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 5);
  EXPECT_EQ(screen_count("F1 key pressed - User Abort!"), 1);
  EXPECT_EQ(screen_count("Program ending"), 1);
}

TEST_F(DiallingTest, F4WithASecondaryNumberRestartsAfterTwoSeconds) {
  modem.dial_responses = {ScriptedModem::result("BUSY")};
  sim.platform.press_at(20'000, Key::f4);
  const CallEnd end = run_call();
  EXPECT_EQ(end.outcome, StageOutcome::restart_program);
  // The key acts at 20 seconds, inside the busy wait, and a pause of two seconds follows before
  // the restart.
  EXPECT_EQ(sim.platform.now(), 22'000);
  EXPECT_EQ(sim.events.key_state(Key::f4), TrapState::off);
  // Leaving by restart sends no on-hook command, unlike the switch in place.
  EXPECT_EQ(modem_received(), init_bytes + primary_dial);
  EXPECT_EQ(screen().back(), "*** Switching to Secondary phone number ***");
  EXPECT_EQ(screen()[screen().size() - 2], "F4 key pressed");
}

TEST_F(DiallingTest, F4WithoutASecondaryNumberEndsTheRun) {
  without_secondary();
  modem.dial_responses = {ScriptedModem::result("BUSY")};
  sim.platform.press_at(20'000, Key::f4);
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 5);
  const auto lines = screen();
  // The two lines after this one are checked by position, because the refusal must come directly
  // after the key's line and before the phone is put on hook.
  const auto f4 = std::find(lines.begin(), lines.end(), "F4 key pressed");
  ASSERT_NE(f4, lines.end());
  EXPECT_EQ(*(f4 + 1), "* No Secondary phone number! Switch not allowed *");
  EXPECT_EQ(*(f4 + 2), "Putting the phone on hook");
  // Not an abort: the ending puts the phone on hook.
  EXPECT_EQ(modem_received(), init_bytes + primary_dial + on_hook);
}

TEST_F(DiallingTest, F4PressedTwiceActsOnce) {
  sim.platform.press_at(20'000, Key::f4);
  // 21 seconds lies inside the two-second pause. The second press neither repeats the message nor
  // lengthens the pause, which still ends at 22.
  sim.platform.press_at(21'000, Key::f4);
  modem.dial_responses = {ScriptedModem::result("BUSY")};
  const CallEnd end = run_call();
  EXPECT_EQ(end.outcome, StageOutcome::restart_program);
  EXPECT_EQ(screen_count("F4 key pressed"), 1);
  EXPECT_EQ(sim.platform.now(), 22'000);
}

TEST_F(DiallingTest, F4WithoutSecondaryPressedAgainDuringTheEndingDoesNothing) {
  without_secondary();
  sim.platform.press_at(20'000, Key::f4);
  // The first press has been refused and the run is already ending, so the second must not bring
  // the messages again.
  sim.platform.press_at(20'500, Key::f4);
  modem.dial_responses = {ScriptedModem::result("BUSY")};
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 5);
  EXPECT_EQ(screen_count("F4 key pressed"), 1);
}

TEST_F(DiallingTest, F1StaysLiveDuringTheF4Pause) {
  sim.platform.press_at(20'000, Key::f4);
  // Comes halfway through the pause before the restart. F1 overrides the restart already decided
  // on, and the run ends as a user's abort with status 5.
  sim.platform.press_at(21'000, Key::f1);
  modem.dial_responses = {ScriptedModem::result("BUSY")};
  const CallEnd end = run_call();
  EXPECT_EQ(end.exit_status, 5);
  EXPECT_TRUE(outcome().user_abort);
}

TEST_F(DiallingTest, F4AfterAnInPlaceSwitchStillRestarts) {
  modem.dial_responses = {ScriptedModem::result("NO CARRIER")};
  // The switch happens at 8 s; the secondary's init pause runs to 13 s.
  sim.platform.press_at(10'000, Key::f4);
  const CallEnd end = run_call();
  EXPECT_EQ(end.outcome, StageOutcome::restart_program);
  // The secondary number is already in use when F4 is pressed, and the key still restarts the
  // program: a switch in place does not disarm it, as a restart does. The press comes before the
  // second dial line, hence the single dial.
  EXPECT_TRUE(call().use_secondary);
  EXPECT_EQ(modem.dials(), 1);
}

TEST_F(DiallingTest, AfterARestartF4IsNotArmedAndTheSecondaryNumberIsDialled) {
  start_restarted();
  // The result is held back until 10 seconds, so the press at 6 seconds falls while the stage is
  // waiting for it. An armed F4 would have been acted on there.
  modem.dial_responses = {ScriptedModem::result("CONNECT 2400", 5000)};
  sim.platform.press_at(6000, Key::f4);
  const CallEnd end = run_call();
  EXPECT_EQ(end.outcome, StageOutcome::proceed);
  EXPECT_FALSE(screen_shows("F4 key pressed"));
  EXPECT_TRUE(screen_shows(secondary_call));
}

// The time from which the serial port fails, and the report that names the section of the program
// where the fault was noticed.
struct DialFaultCase {
  const char* name;
  Millis fail_from;
  std::string report;
};

class DialFault : public DiallingTest, public ::testing::WithParamInterface<DialFaultCase> {};

TEST_P(DialFault, IsTrappedWithItsSectionAndNothingHangs) {
  const DialFaultCase& c = GetParam();
  modem.dial_responses = {ScriptedModem::result("BUSY")};
  sim.platform.fail_serial_from(c.fail_from, error_number::device_io_error);
  const CallEnd end = run_call();
  // That the run returns at all is part of the test: with the port dead, the ending must still
  // finish and not wait on the modem.
  EXPECT_EQ(end.exit_status, 5);
  EXPECT_TRUE(outcome().error_trapped);
  EXPECT_TRUE(screen_shows(c.report)) << ::testing::PrintToString(screen());
}

// A fault is noticed when the port is next used, not when it happens. From 6 seconds on, the look
// at 8 meets it and reports section 1400. From 20 seconds on, the stage is in its busy wait and
// leaves the port alone until the redial, so section 1300 is reported.
INSTANTIATE_TEST_SUITE_P(
    PulledOut, DialFault,
    ::testing::Values(DialFaultCase{"DuringTheLook", 6000,
                                    "DEVICE I/O ERROR has been detected near program line :  1400"},
                      DialFaultCase{"DuringTheBusyWaitSeenAtTheRedial", 20'000,
                                    "DEVICE I/O ERROR has been detected near program line :  1300"}),
    case_name);

}  // namespace
}  // namespace skyrelay::testing
