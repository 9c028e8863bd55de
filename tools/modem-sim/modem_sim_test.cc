/*
 * Checks the simulated modem at three levels: the state machine under a virtual clock, the helpers
 * that read options and report files, and the built program run as a child process. The state
 * machine tests hand bytes in at the driver's current time, move that time forward and compare
 * what comes out, so delays of seconds cost no real time and can be checked to the nanosecond.
 * Output is removed as it is read, so a step sees just what arrived since the read before it. The
 * pty tests learn the terminal's path from the child's first line of stdout and shrink the delays
 * with a time scale of 0.02. Expected texts are mostly exact, echo and line ends included, so a
 * change of wording in the simulator has to be made here too.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/modem-sim/modem_sim.h"
#include "tools/modem-sim/report_directory.h"
#include "tools/modem-sim/sim_options.h"

namespace modem_sim {
namespace {

using namespace std::chrono_literals;

// Kept without the " >" prompt, which the tests append themselves, because with no_prompt the same
// text has to arrive bare.
const std::string greeting_text =
    "\r\n"
    "WEATHERMATION WEATHER INFORMATION SERVICE\r\n"
    "Forecasts of the National Weather Service, updated hourly\r\n"
    "\r\n"
    "Requests: METRO area, FP state, BYE\r\n";

// A modem result as it appears on the line: "OK" becomes CR LF, OK, CR LF. The echo of the command
// ends in a bare CR, so "AT\r" is answered in total by "AT\r\r\nOK\r\n".
std::string framed(const std::string& word) { return "\r\n" + word + "\r\n"; }

// Takes away the pacing but not the delays: a dial still needs 1000 ms and the greeting 3000 ms
// more. The CONNECT line still reads 2400 with bps at 0, which the dial tests rely on.
SimConfig unpaced_config() {
  SimConfig config;
  config.bps = 0;
  return config;
}

// Drives a ModemSim with a virtual clock and a fixed set of report files.
class Line {
 public:
  // The lookup captures this and reads reports_ whenever the simulator asks for a file, so the
  // Line has to stay where it was built. ModemSim's deleted copy constructor sees to that, as it
  // keeps a Line from being copied or moved too.
  explicit Line(SimConfig config = unpaced_config(), std::map<std::string, std::string> reports = {})
      : config_(config),
        reports_(std::move(reports)),
        sim_(config, [this](const std::string& name) -> std::optional<std::string> {
          // A miss is an ordinary outcome, not a failure of the test: the service turns it into
          // its "unavailable" reply.
          auto found = reports_.find(name);
          if (found == reports_.end()) return std::nullopt;
          return found->second;
        }) {}

  // Does not move the clock, so several sends in a row arrive at the same virtual instant.
  void send(std::string_view bytes) { sim_.receive(bytes, now_); }

  // Moves the clock by the full duration even when nothing is due, which is how tests produce
  // silence on the line. What is due at exactly the new time is included: after a dial, 1000 ms
  // brings the CONNECT and 999 ms does not.
  std::string run_for(Nanos duration) {
    now_ += duration;
    sim_.advance(now_);
    return sim_.take_output();
  }

  // Jumps from one due time to the next until no output is waiting, and leaves the clock at the
  // last of them. It adds no silence after that, so a test that needs a quiet line has to follow
  // it with run_for.
  std::string run_until_quiet() {
    std::string output;
    while (auto due = sim_.next_due()) {
      // A due time may already lie behind the clock; max keeps the virtual time from running
      // backwards.
      now_ = std::max(now_, *due);
      sim_.advance(now_);
      output += sim_.take_output();
    }
    return output;
  }

  // Dials and waits for the CONNECT line; returns everything up to it.
  std::string dial_and_connect(const std::string& dial_line = "ATDT5551234\r\r") {
    // The second CR of the default dial line arrives while the modem is dialling and is dropped,
    // so it shows up neither in the echo nor at the service.
    send(dial_line);
    // Waits for the unscaled delay, which is exact at a time scale of 1. A test with a smaller
    // scale has to send its dial line itself, since waiting 1000 ms would run on into the
    // greeting.
    return run_for(std::chrono::milliseconds(config_.dial_delay_ms));
  }

  // Drops the echo and the CONNECT line and returns what the service says first: the greeting, or
  // the request for the access code when the challenge is on.
  std::string connect_and_greet() {
    dial_and_connect();
    return run_until_quiet();
  }

  // Gives tests the state queries and the TCP side, which have no wrapper here.
  ModemSim& sim() { return sim_; }
  // For the simulator calls that take a time: passing this value keeps them on the same clock as
  // send and run_for.
  Nanos now() const { return now_; }

 private:
  // A copy kept for dial_and_connect, which reads the dial delay from it after the simulator has
  // been given its own configuration.
  SimConfig config_;
  // Declared before sim_ so that it is built first and destroyed last, as the simulator's lookup
  // reads it.
  std::map<std::string, std::string> reports_;
  ModemSim sim_;
  Nanos now_{0};
};

// The expected text starts with the echo of the input, then the result.
struct CommandCase {
  std::string input;
  std::string expected;
};

class CommandStateTest : public ::testing::TestWithParam<CommandCase> {};

// A fresh Line per case, so echo is on at the start and no setting carries over from another case.
TEST_P(CommandStateTest, EchoesAndAnswers) {
  Line line;
  line.send(GetParam().input);
  EXPECT_EQ(line.run_until_quiet(), GetParam().expected);
  EXPECT_EQ(line.sim().line_state(), LineState::command);
}

// Some rules these cases pin down: an empty line is echoed but gets no result, as after "ATZ\r\r";
// characters in front of AT do not spoil the command, as in "+++ATH0"; a line without AT is an
// ERROR; a backspace is echoed as typed; and an LF after the CR is echoed without disturbing the
// command that follows it.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandStateTest,
    ::testing::Values(
        CommandCase{"AT\r", "AT\r" + framed("OK")}, CommandCase{"at\r", "at\r" + framed("OK")},
        CommandCase{"ATZ&F E1 V1\r", "ATZ&F E1 V1\r" + framed("OK")},
        CommandCase{"ATZ\r\r", "ATZ\r" + framed("OK") + "\r"}, CommandCase{"ATH0\r", "ATH0\r" + framed("OK")},
        CommandCase{"ATH1\r", "ATH1\r" + framed("OK")}, CommandCase{"ATS0=0S7=60\r", "ATS0=0S7=60\r" + framed("OK")},
        CommandCase{"ATM1L0X4Q0\r", "ATM1L0X4Q0\r" + framed("OK")},
        CommandCase{"  AT E1\r", "  AT E1\r" + framed("OK")}, CommandCase{"ATY\r", "ATY\r" + framed("ERROR")},
        CommandCase{"AT&\r", "AT&\r" + framed("ERROR")}, CommandCase{"ATZ+\r", "ATZ+\r" + framed("ERROR")},
        CommandCase{"HELLO\r", "HELLO\r" + framed("ERROR")}, CommandCase{"\r", "\r"},
        CommandCase{"+++ATH0\r", "+++ATH0\r" + framed("OK")}, CommandCase{"A+ATH0\r", "A+ATH0\r" + framed("OK")},
        CommandCase{"ATX\bZ\r", "ATX\bZ\r" + framed("OK")},
        CommandCase{"AT\r\nAT\r", "AT\r" + framed("OK") + "\nAT\r" + framed("OK")}));

// The line that switches echo off is itself still echoed, because its characters came in before
// its CR ran it. For the same reason ATE1 is not echoed, but the line after it is.
TEST(ModemSimTest, EchoFollowsE0E1AndReset) {
  Line line;
  line.send("ATE0\r");
  // Sent before any output has been read, and yet not echoed: the switch takes effect when the
  // command runs, not when its OK goes out.
  line.send("AT\r");
  EXPECT_EQ(line.run_until_quiet(), "ATE0\r" + framed("OK") + framed("OK"));
  EXPECT_FALSE(line.sim().echo_on());
  line.send("ATE1\r");
  EXPECT_EQ(line.run_until_quiet(), framed("OK"));
  line.send("AT\r");
  EXPECT_EQ(line.run_until_quiet(), "AT\r" + framed("OK"));
  line.send("ATE0\r");
  line.send("ATZ\r");
  line.send("AT\r");
  // ATZ turns echo back on. The ATZ itself is still silent, so the text holds two results in a row
  // and then an echoed AT.
  EXPECT_EQ(line.run_until_quiet(), "ATE0\r" + framed("OK") + framed("OK") + "AT\r" + framed("OK"));
}

// Mute covers the echo as well as the results, for plain commands and for dialling alike.
TEST(ModemSimTest, MuteModemSendsNothing) {
  SimConfig config = unpaced_config();
  config.mute = true;
  Line line(config);
  line.send("ATZ\r\r");
  line.send("ATDT5551234\r\r");
  EXPECT_EQ(line.run_until_quiet(), "");
}

// The state is the one found at the moment the dial delay has run out, before the service has said
// anything.
struct DialCase {
  std::string outcome;
  std::string result_line;  // empty: no reply at all
  LineState state_after;
};

class DialOutcomeTest : public ::testing::TestWithParam<DialCase> {};

// The number is configured as bare digits and dialled with a hyphen, so each case also passes
// through the reduction to digits.
TEST_P(DialOutcomeTest, ConfiguredNumberGivesItsOutcome) {
  SimConfig config = unpaced_config();
  // The outcome is dereferenced unchecked, so a new case needs a text that parse_outcome accepts.
  config.numbers["5551234"] = *parse_outcome(GetParam().outcome);
  Line line(config);
  std::string expected = "ATDT555-1234\r";
  if (!GetParam().result_line.empty()) expected += framed(GetParam().result_line);
  EXPECT_EQ(line.dial_and_connect("ATDT555-1234\r\r"), expected);
  EXPECT_EQ(line.sim().line_state(), GetParam().state_after);
}

// "connect" names no speed and so shows the line's; "connect:9600" shows its own. "silent" leaves
// the echo alone on the line, yet the modem is back in command state like after the failed dials.
INSTANTIATE_TEST_SUITE_P(Outcomes, DialOutcomeTest,
                         ::testing::Values(DialCase{"connect", "CONNECT 2400", LineState::online},
                                           DialCase{"connect:9600", "CONNECT 9600", LineState::online},
                                           DialCase{"busy", "BUSY", LineState::command},
                                           DialCase{"nocarrier", "NO CARRIER", LineState::command},
                                           DialCase{"nodialtone", "NO DIALTONE", LineState::command},
                                           DialCase{"noanswer", "NO ANSWER", LineState::command},
                                           DialCase{"voice", "VOICE", LineState::command},
                                           DialCase{"ring", "RING", LineState::command},
                                           DialCase{"silent", "", LineState::command}));

// Blanks, brackets and hyphens go, so "1 (513) 555-1234" matches the key 15135551234. The digits
// must match as a whole: 5551234 is merely the tail of that key, so it gets the default outcome,
// which is to connect.
TEST(ModemSimTest, NumbersAreComparedByTheirDigits) {
  SimConfig config = unpaced_config();
  config.numbers["15135551234"] = *parse_outcome("nocarrier");
  Line line(config);
  EXPECT_EQ(line.dial_and_connect("ATDT 1 (513) 555-1234\r"), "ATDT 1 (513) 555-1234\r" + framed("NO CARRIER"));
  EXPECT_EQ(line.dial_and_connect("ATDP5551234\r"), "ATDP5551234\r" + framed("CONNECT 2400"));
}

// Also covers ATD with neither T nor P before the number.
TEST(ModemSimTest, UnconfiguredNumberGetsTheDefaultOutcome) {
  SimConfig config = unpaced_config();
  config.default_outcome = *parse_outcome("noanswer");
  Line line(config);
  EXPECT_EQ(line.dial_and_connect("ATD5550000\r"), "ATD5550000\r" + framed("NO ANSWER"));
}

// The three dials have to share one Line, because the simulator counts the busy answers it has
// given per number: calls 0 and 1 use up the 2, call 2 connects.
TEST(ModemSimTest, BusyTwiceThenConnects) {
  SimConfig config = unpaced_config();
  config.numbers["5551234"] = *parse_outcome("busy:2");
  Line line(config);
  std::vector<std::string> results;
  for (int call = 0; call < 3; ++call) results.push_back(line.dial_and_connect());
  EXPECT_EQ(results, (std::vector<std::string>{"ATDT5551234\r" + framed("BUSY"), "ATDT5551234\r" + framed("BUSY"),
                                               "ATDT5551234\r" + framed("CONNECT 2400")}));
}

// Without a count busy_times is -1, which must not run down to a connection however often the
// number is dialled.
TEST(ModemSimTest, AlwaysBusyNeverConnects) {
  SimConfig config = unpaced_config();
  config.numbers["5551234"] = *parse_outcome("busy");
  Line line(config);
  for (int call = 0; call < 6; ++call) {
    EXPECT_EQ(line.dial_and_connect(), "ATDT5551234\r" + framed("BUSY")) << "call " << call;
  }
}

TEST(ModemSimTest, GreetingComesWellAfterConnectNotWithIt) {
  Line line;
  EXPECT_EQ(line.dial_and_connect(), "ATDT5551234\r" + framed("CONNECT 2400"));
  ASSERT_TRUE(line.sim().next_due());
  // The clock stands at the CONNECT here, so the difference is the greeting delay alone. With
  // pacing on, one character time would be added to it.
  EXPECT_EQ(*line.sim().next_due() - line.now(), 3000ms);
  EXPECT_EQ(line.run_for(2999ms), "");
  EXPECT_EQ(line.run_until_quiet(), greeting_text + " >");
}

// At zero delay the first words share the instant of the CONNECT and come out whole, with or
// without the challenge. The configuration is left at 2400 bps on purpose: at the usual pace a
// single instant could not deliver the complete greeting.
TEST(ModemSimTest, AGreetingDelayOfZeroGoesOutWithTheConnect) {
  for (bool challenge : {false, true}) {
    SimConfig config;
    config.greeting_delay_ms = 0;
    config.challenge = challenge;
    Line line(config);
    const std::string first_words = challenge ? "\r\nWEATHERMATION\r\nACCESS CODE>" : greeting_text + " >";
    EXPECT_EQ(line.dial_and_connect(), "ATDT5551234\r" + framed("CONNECT 2400") + first_words) << challenge;
    EXPECT_FALSE(line.sim().next_due()) << challenge;
  }
}

// find gives the first '>', so finding it at the last index means that no earlier one stands in
// the text where it could be taken for the prompt.
TEST(ModemSimTest, GreetingHoldsNoOtherGreaterThanSign) {
  Line line;
  std::string greeting = line.connect_and_greet();
  EXPECT_EQ(greeting.find('>'), greeting.size() - 1);
}

// At a scale of 0.05 the dial takes 1000 * 0.05 = 50 ms and the greeting 3000 * 0.05 = 150 ms,
// hence nothing new at 49 ms and the CONNECT one millisecond later.
TEST(ModemSimTest, DelaysAreMultipliedByTheTimeScale) {
  SimConfig config = unpaced_config();
  config.time_scale = 0.05;
  Line line(config);
  line.send("ATDT5551234\r\r");
  EXPECT_EQ(line.run_for(49ms), "ATDT5551234\r");
  EXPECT_EQ(line.run_for(1ms), framed("CONNECT 2400"));
  EXPECT_EQ(*line.sim().next_due() - line.now(), 150ms);
}

// The extra CR comes in a send of its own after the dial has started. It must neither be echoed
// nor break off the dial.
TEST(ModemSimTest, StrayCrWhileDiallingIsDropped) {
  Line line;
  line.send("ATDT5551234\r");
  line.send("\r");
  EXPECT_EQ(line.run_for(1000ms), "ATDT5551234\r" + framed("CONNECT 2400"));
  EXPECT_EQ(line.sim().line_state(), LineState::online);
}

// One file ends its line with CR LF and the others with a bare LF, since the service has to send
// both as CR LF. The blank in the key "NEW YOR" is an underscore in the file name.
const std::map<std::string, std::string> sample_reports = {
    {"METRO-CVG.txt", "FPUS51 KILN 010830\nLINE TWO\n"},
    {"METRO-NEW_YOR.txt", "NEW YORK CITY\n"},
    {"FP-OH.txt", "OHIO SUMMARY\r\n"},
};

// A bare CR at the service is swallowed with neither echo nor reply, also when it stands directly
// before a request, so the echo below starts at "METRO".
TEST(ModemSimTest, StrayCrAfterConnectIsIgnoredByTheService) {
  Line line(unpaced_config(), sample_reports);
  line.connect_and_greet();
  line.send("\r");
  EXPECT_EQ(line.run_until_quiet(), "");
  line.send("\rMETRO CVG\r");
  EXPECT_EQ(line.run_until_quiet(), "METRO CVG\r\nFPUS51 KILN 010830\r\nLINE TWO\r\n\r\n >");
}

// The reply holds the echo of the request, the text and the closing prompt.
struct RequestCase {
  std::string request;
  std::string reply;
};

class ServiceRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ServiceRequestTest, RepliesWithEchoTextAndPrompt) {
  Line line(unpaced_config(), sample_reports);
  line.connect_and_greet();
  line.send(GetParam().request);
  EXPECT_EQ(line.run_until_quiet(), GetParam().reply);
  EXPECT_EQ(line.sim().line_state(), LineState::online);
}

// The echo keeps the case and the blanks as typed while the lookup ignores them. An LF after the
// CR changes nothing. "METRO NEW YOR" gets an unavailable line for NEW and then the report filed
// under the whole key. An FP report also carries the session time before its prompt. A METRO
// without a key counts as unrecognized, whereas a key with no report is named in the reply.
INSTANTIATE_TEST_SUITE_P(
    Requests, ServiceRequestTest,
    ::testing::Values(
        RequestCase{"METRO CVG\r", "METRO CVG\r\nFPUS51 KILN 010830\r\nLINE TWO\r\n\r\n >"},
        RequestCase{"metro cvg\r", "metro cvg\r\nFPUS51 KILN 010830\r\nLINE TWO\r\n\r\n >"},
        RequestCase{"  METRO CVG \r\n", "  METRO CVG \r\nFPUS51 KILN 010830\r\nLINE TWO\r\n\r\n >"},
        RequestCase{"METRO NEW YOR\r",
                    "METRO NEW YOR\r\nThe forecast for NEW is unavailable.\r\nNEW YORK CITY\r\n\r\n >"},
        RequestCase{"FP OH\r", "FP OH\r\nOHIO SUMMARY\r\n\r\nSession time used: 1 minute\r\n >"},
        RequestCase{"FP WI\r", "FP WI\r\nThe state forecast for WI is unavailable.\r\n\r\n >"},
        RequestCase{"METRO EKO\r", "METRO EKO\r\nThe local forecast for EKO is unavailable.\r\n\r\n >"},
        RequestCase{"METRO ../FP-OH\r", "METRO ../FP-OH\r\nThe local forecast for ../FP-OH is unavailable.\r\n\r\n >"},
        RequestCase{"METRO\r", "METRO\r\nUnrecognized request - please use METRO, FP or BYE.\r\n\r\n >"},
        RequestCase{"WEATHER\r", "WEATHER\r\nUnrecognized request - please use METRO, FP or BYE.\r\n\r\n >"}));

// The greeting ends about 3 s into the call and 150 s more pass, which is somewhat over two and a
// half minutes; the third minute has begun, so the service says 3.
TEST(ModemSimTest, SessionTimeCountsStartedMinutes) {
  Line line(unpaced_config(), sample_reports);
  line.connect_and_greet();
  line.run_for(150s);
  line.send("FP OH\r");
  EXPECT_NE(line.run_until_quiet().find("Session time used: 3 minutes\r\n >"), std::string::npos);
}

// The farewell comes after the reply delay of 200 ms and the NO CARRIER a further 1000 ms later.
// In between the modem is in neither the call nor command state, which the 999 ms and 1 ms steps
// make visible.
TEST(ModemSimTest, ByeEndsTheCallAndTheModemIsBackInCommandState) {
  Line line(unpaced_config(), sample_reports);
  line.connect_and_greet();
  line.send("BYE\r");
  EXPECT_EQ(line.run_for(200ms), "BYE\r\nThank you for calling Weathermation - goodbye.\r\n");
  EXPECT_EQ(line.sim().line_state(), LineState::hanging_up);
  EXPECT_EQ(line.run_for(999ms), "");
  EXPECT_EQ(line.run_for(1ms), framed("NO CARRIER"));
  EXPECT_EQ(line.sim().line_state(), LineState::command);
  line.send("ATH1\r\r");
  EXPECT_EQ(line.run_until_quiet(), "ATH1\r" + framed("OK") + "\r");
}

// The port is reopened before any of the reply has been read. The queued echo and report must go
// with the call, or the next client would find them in front of its own ATZ.
TEST(ModemSimTest, ReopeningThePortHangsUpTheCall) {
  Line line(unpaced_config(), sample_reports);
  line.connect_and_greet();
  line.send("METRO CVG\r");
  line.sim().port_reopened();
  EXPECT_EQ(line.sim().line_state(), LineState::command);
  EXPECT_TRUE(line.sim().echo_on());
  EXPECT_EQ(line.run_until_quiet(), "");
  line.send("ATZ\r\r");
  EXPECT_EQ(line.run_until_quiet(), "ATZ\r" + framed("OK") + "\r");
}

// The silence comes first and the bytes after it, so a step reads in the order in which it
// happens.
struct EscapeStep {
  Nanos quiet_before;
  std::string bytes;
};

// The name serves as the suffix of the generated test, so it has to be unique in the list and made
// of letters and digits.
struct EscapeCase {
  const char* name;
  std::vector<EscapeStep> steps;
  bool escapes;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages;
// without it the struct would be shown as raw bytes.
void PrintTo(const EscapeCase& escape, std::ostream* out) { *out << escape.name; }

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

// "+++" leaves the call for command state only with a second of silence
// before and after it and nothing else between: the same bytes inside the
// data are data.
TEST_P(EscapeTest, NeedsItsGuardTimes) {
  Line line(unpaced_config(), sample_reports);
  line.connect_and_greet();
  std::string output;
  for (const EscapeStep& step : GetParam().steps) {
    output += line.run_for(step.quiet_before);
    line.send(step.bytes);
  }
  // Supplies the silence after the last bytes: 1100 ms is just over the guard second. Output is
  // gathered from the first step on, so an OK that came too early would show as well.
  output += line.run_for(1100ms);
  EXPECT_TRUE(line.sim().call_up());
  if (GetParam().escapes) {
    EXPECT_EQ(output, framed("OK"));
    EXPECT_EQ(line.sim().line_state(), LineState::command);
  } else {
    EXPECT_EQ(output, "");
    EXPECT_EQ(line.sim().line_state(), LineState::online);
  }
}

// What is expected to count is the quiet around the three pluses, not how they are split into
// sends: 100 ms between them is near enough, 1100 ms is too far. 300 ms before them or a byte 500
// ms after them spoils the sequence, and so does a fourth plus. The lone X gets no echo, since the
// service has not yet seen a CR.
INSTANTIATE_TEST_SUITE_P(
    Guards, EscapeTest,
    ::testing::Values(EscapeCase{"Guarded", {{1100ms, "+++"}}, true},
                      EscapeCase{"GuardedOneByOne", {{1100ms, "+"}, {100ms, "+"}, {100ms, "+"}}, true},
                      EscapeCase{"NoSilenceBefore", {{1100ms, "X"}, {300ms, "+++"}}, false},
                      EscapeCase{"AByteAfter", {{1100ms, "+++"}, {500ms, "X"}}, false},
                      EscapeCase{"FourPluses", {{1100ms, "++++"}}, false},
                      EscapeCase{"TooFarApart", {{1100ms, "+"}, {1100ms, "+"}, {1100ms, "+"}}, false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(ModemSimTest, AfterTheEscapeAthEndsTheCallAndAtoFindsNoCarrier) {
  Line line(unpaced_config(), sample_reports);
  line.connect_and_greet();
  // The greeting has just ended, so this wait provides the guard time in front of the pluses.
  line.run_for(1100ms);
  line.send("+++");
  EXPECT_EQ(line.run_for(1100ms), framed("OK"));
  line.send("ATH0\r");
  EXPECT_EQ(line.run_until_quiet(), "ATH0\r" + framed("OK"));
  EXPECT_FALSE(line.sim().call_up());
  line.send("ATO\r");
  // With the call ended by ATH0 there is nothing for ATO to return to, so the expected answer is
  // NO CARRIER, not ERROR.
  EXPECT_EQ(line.run_until_quiet(), "ATO\r" + framed("NO CARRIER"));
}

// Going back is expected to give a CONNECT line but no second greeting, since the service's
// dialogue goes on where it was.
TEST(ModemSimTest, AtoReturnsToTheCallTheEscapeLeft) {
  Line line(unpaced_config(), sample_reports);
  line.connect_and_greet();
  line.run_for(1100ms);
  line.send("+++");
  line.run_for(1100ms);
  line.send("ATO\r");
  EXPECT_EQ(line.run_until_quiet(), "ATO\r" + framed("CONNECT 2400"));
  EXPECT_EQ(line.sim().line_state(), LineState::online);
  line.send("METRO CVG\r");
  // rfind with position 0 tests for a prefix. The echo has to begin with the request itself, so
  // pluses left over in the service's input line would fail here.
  EXPECT_EQ(line.run_until_quiet().rfind("METRO CVG\r\n", 0), 0u);
}

// A stalled service keeps the call up; the escape still reaches the modem.
TEST(ModemSimTest, TheEscapeHangsUpAStalledCall) {
  SimConfig config = unpaced_config();
  config.stall_after = 10;
  Line line(config, sample_reports);
  line.connect_and_greet();
  line.send("METRO CVG\r");
  // Takes the echo and the first 10 bytes of the report off the queue, after which the service is
  // stalled and the guard time can begin.
  line.run_until_quiet();
  line.run_for(1100ms);
  line.send("+++");
  EXPECT_EQ(line.run_for(1100ms), framed("OK"));
  line.send("ATH0\r");
  line.run_until_quiet();
  EXPECT_FALSE(line.sim().call_up());
  EXPECT_EQ(line.sim().line_state(), LineState::command);
}

// Reads off the output after each step and joins the pieces, so a text that is repeated, lost or
// out of place between two steps shows up too.
TEST(ModemSimTest, WholeCallInOrder) {
  Line line(unpaced_config(), sample_reports);
  line.send("ATZ\r\r");
  std::string transcript = line.run_until_quiet();
  transcript += line.dial_and_connect();
  transcript += line.run_until_quiet();
  for (std::string request : {"METRO CVG\r", "FP OH\r", "BYE\r"}) {
    line.send(request);
    transcript += line.run_until_quiet();
  }
  EXPECT_EQ(transcript, "ATZ\r" + framed("OK") + "\r" + "ATDT5551234\r" + framed("CONNECT 2400") + greeting_text +
                            " >" + "METRO CVG\r\nFPUS51 KILN 010830\r\nLINE TWO\r\n\r\n >" +
                            "FP OH\r\nOHIO SUMMARY\r\n\r\nSession time used: 1 minute\r\n >" +
                            "BYE\r\nThank you for calling Weathermation - goodbye.\r\n" + framed("NO CARRIER"));
}

// Leaves the access code at the default of SimConfig; a test that wants that code refused sets
// another one.
SimConfig challenge_config() {
  SimConfig config = unpaced_config();
  config.challenge = true;
  return config;
}

TEST(ModemSimTest, ChallengeWithTheRightCodeLeadsToTheGreeting) {
  Line line(challenge_config());
  EXPECT_EQ(line.connect_and_greet(), "\r\nWEATHERMATION\r\nACCESS CODE>");
  EXPECT_EQ(line.sim().line_state(), LineState::awaiting_code);
  // Three tolerances in one send: the stray CR in front is ignored, lower case is accepted, and
  // the code is not echoed, so the answer starts with the line end and not with the code.
  line.send("\rkqvk\r");
  EXPECT_EQ(line.run_until_quiet(), "\r\n" + greeting_text + " >");
  EXPECT_EQ(line.sim().line_state(), LineState::online);
}

// One wrong code ends the call, with no second try. run_until_quiet passes over the hangup delay,
// so the refusal and the NO CARRIER come in one text.
TEST(ModemSimTest, ChallengeWithAWrongCodeEndsTheCall) {
  SimConfig config = challenge_config();
  config.access_code = "WXYZ";
  Line line(config);
  line.connect_and_greet();
  line.send("KQVK\r");
  EXPECT_EQ(line.run_until_quiet(), "\r\nACCESS DENIED - INVALID ACCESS CODE\r\n" + framed("NO CARRIER"));
  EXPECT_EQ(line.sim().line_state(), LineState::command);
  // Shows that the modem takes commands again after the refused call.
  line.send("AT\r");
  EXPECT_EQ(line.run_until_quiet(), "AT\r" + framed("OK"));
}

// The blank line that closes a report stays; the " >" alone is missing, in the greeting as in the
// reply.
TEST(ModemSimTest, NoPromptOptionLeavesOutEveryPrompt) {
  SimConfig config = unpaced_config();
  config.no_prompt = true;
  Line line(config, sample_reports);
  EXPECT_EQ(line.connect_and_greet(), greeting_text);
  line.send("METRO CVG\r");
  EXPECT_EQ(line.run_until_quiet(), "METRO CVG\r\nFPUS51 KILN 010830\r\nLINE TWO\r\n\r\n");
}

// The 10 bytes are counted from the start of the report, not of the reply: the echo of the request
// does not count, and "FPUS51 KIL" is exactly 10 characters.
TEST(ModemSimTest, DropAfterHangsUpInsideTheReport) {
  SimConfig config = unpaced_config();
  config.drop_after = 10;
  Line line(config, sample_reports);
  line.connect_and_greet();
  line.send("METRO CVG\r");
  EXPECT_EQ(line.run_until_quiet(), "METRO CVG\r\nFPUS51 KIL" + framed("NO CARRIER"));
  EXPECT_EQ(line.sim().line_state(), LineState::command);
}

// The service stops in the middle of the report and stays silent, the call
// up: neither a request nor a command gets an answer.
TEST(ModemSimTest, StallAfterStopsInsideTheReportAndKeepsTheCall) {
  SimConfig config = unpaced_config();
  config.stall_after = 10;
  Line line(config, sample_reports);
  line.connect_and_greet();
  line.send("METRO CVG\r");
  EXPECT_EQ(line.run_until_quiet(), "METRO CVG\r\nFPUS51 KIL");
  // Mixes requests with a modem command in one send. Even the echo has to stay away, as the
  // service's side of the call has gone silent.
  line.send("FP OH\rATH1\r\rBYE\r");
  EXPECT_EQ(line.run_until_quiet(), "");
  EXPECT_EQ(line.sim().line_state(), LineState::stalled);
}

// After the cut the prompt follows the last line directly; the blank line that ends a complete
// report is cut off too.
TEST(ModemSimTest, TruncateSendsTheFirstLinesThenThePrompt) {
  SimConfig config = unpaced_config();
  config.truncate_lines = 1;
  Line line(config, sample_reports);
  line.connect_and_greet();
  line.send("METRO CVG\r");
  EXPECT_EQ(line.run_until_quiet(), "METRO CVG\r\nFPUS51 KILN 010830\r\n >");
}

// Ten bit times for a character: 10 * 1,000,000,000 / 2400 = 4,166,666.67 ns, cut to whole
// nanoseconds. The simulator's own value must be cut the same way, as the test below compares to
// the nanosecond.
constexpr Nanos char_time_at_2400{4'166'666};

TEST(ModemSimTest, PacedServiceSendsOneCharacterPerCharacterTime) {
  SimConfig config;  // 2400 bps
  Line line(config);
  line.dial_and_connect();
  Nanos first_due = *line.sim().next_due();
  // A character is out when its time on the line has ended, not when it begins, so the first one
  // is due a character time after the greeting delay.
  EXPECT_EQ(first_due - line.now(), 3000ms + char_time_at_2400);
  EXPECT_EQ(line.run_for(first_due - line.now() - 1ns), "");
  EXPECT_EQ(line.run_for(1ns), "\r");
  // Nine character times bring nine characters: the LF and the eight letters of "WEATHERM".
  EXPECT_EQ(line.run_for(char_time_at_2400 * 9), "\nWEATHERM");
  std::string rest = line.run_until_quiet();
  EXPECT_EQ("\r\nWEATHERM" + rest, greeting_text + " >");
  // The greeting and its prompt make size() + 2 characters. The first was out at first_due, which
  // leaves size() + 1 character times to the last one.
  EXPECT_EQ(line.now(), first_due + char_time_at_2400 * static_cast<std::int64_t>(greeting_text.size() + 1));
}

// The echo and the CONNECT line, some twenty characters, are complete at the very moment the dial
// delay ends, although the line is set to 2400 bps.
TEST(ModemSimTest, ModemResultsAreNotPaced) {
  SimConfig config;  // 2400 bps
  Line line(config);
  EXPECT_EQ(line.dial_and_connect(), "ATDT5551234\r" + framed("CONNECT 2400"));
}

TEST(ModemSimTest, UnpacedServiceSendsTheWholeGreetingAtOnce) {
  Line line;
  line.dial_and_connect();
  EXPECT_EQ(line.run_for(3000ms), greeting_text + " >");
}

struct WireCase {
  std::string file_text;
  std::string wire_text;
};

class WireTextTest : public ::testing::TestWithParam<WireCase> {};

TEST_P(WireTextTest, EndsEveryLineWithCrLf) { EXPECT_EQ(as_wire_text(GetParam().file_text), GetParam().wire_text); }

// A last line without an end gets one, a doubled CR before the LF shrinks to one, and blanks at
// the end of a line are kept. An empty file stays empty and does not turn into a blank line.
INSTANTIATE_TEST_SUITE_P(Files, WireTextTest,
                         ::testing::Values(WireCase{"A\nB\n", "A\r\nB\r\n"}, WireCase{"A\r\nB", "A\r\nB\r\n"},
                                           WireCase{"A\r\r\n", "A\r\r\n"}, WireCase{"\n\n", "\r\n\r\n"},
                                           WireCase{"", ""}, WireCase{"$$ \n", "$$ \r\n"}));

// Keys are put in upper case and blanks become underscores. A key with other characters is refused
// outright, so "../X" cannot lead out of the report directory, and an empty key has no file
// either.
TEST(ReportFileNameTest, NamesFollowKindAndKey) {
  EXPECT_EQ(report_file_name(RequestKind::metro, "CVG"), "METRO-CVG.txt");
  EXPECT_EQ(report_file_name(RequestKind::metro, "new yor"), "METRO-NEW_YOR.txt");
  EXPECT_EQ(report_file_name(RequestKind::state_forecast, "OH"), "FP-OH.txt");
  EXPECT_EQ(report_file_name(RequestKind::metro, "../X"), std::nullopt);
  EXPECT_EQ(report_file_name(RequestKind::metro, ""), std::nullopt);
}

TEST(ReportDirectoryTest, SampleReportsAreThere) {
  ReportLookup lookup = reports_from_directory(MODEM_SIM_REPORTS_DIR);
  for (std::string name : {"METRO-CVG.txt", "METRO-NEW_YOR.txt", "FP-OH.txt", "FP-IN.txt"}) {
    auto text = lookup(name);
    ASSERT_TRUE(text) << name;
    // The pty tests read up to " >" to find the end of a reply; the same two characters inside a
    // report would end it early.
    EXPECT_EQ(text->find(" >"), std::string::npos) << name << " must not hold a prompt";
  }
  EXPECT_EQ(lookup("FP-ZZ.txt"), std::nullopt);
}

TEST(ReportDirectoryTest, SampleMetroReportIsLongEnoughForTheEdit) {
  auto text = reports_from_directory(MODEM_SIM_REPORTS_DIR)("METRO-CVG.txt");
  ASSERT_TRUE(text);
  // Counts line ends, so a last line without one would not be included.
  auto lines = std::count(text->begin(), text->end(), '\n');
  EXPECT_GE(lines, 60);
  EXPECT_LE(lines, 120);
}

// An empty optional stands for a text that has to be refused.
struct OutcomeCase {
  std::string text;
  std::optional<DialOutcome> outcome;
};

class ParseOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(ParseOutcomeTest, ReadsTheOutcome) { EXPECT_EQ(parse_outcome(GetParam().text), GetParam().outcome); }

// The fields are result, speed, busy count and TCP target, where 0 and -1 mean that nothing was
// given. A number is accepted after connect and busy but not after ring. For tcp the brackets of
// an IPv6 address are taken off, and a missing port, port 0 or an empty host is refused.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ParseOutcomeTest,
    ::testing::Values(OutcomeCase{"connect", DialOutcome{DialResult::connect, 0, -1}},
                      OutcomeCase{"CONNECT:14400", DialOutcome{DialResult::connect, 14400, -1}},
                      OutcomeCase{"busy", DialOutcome{DialResult::busy, 0, -1}},
                      OutcomeCase{"busy:3", DialOutcome{DialResult::busy, 0, 3}},
                      OutcomeCase{"nocarrier", DialOutcome{DialResult::no_carrier, 0, -1}},
                      OutcomeCase{"nodialtone", DialOutcome{DialResult::no_dialtone, 0, -1}},
                      OutcomeCase{"noanswer", DialOutcome{DialResult::no_answer, 0, -1}},
                      OutcomeCase{"voice", DialOutcome{DialResult::voice, 0, -1}},
                      OutcomeCase{"ring", DialOutcome{DialResult::ring, 0, -1}},
                      OutcomeCase{"silent", DialOutcome{DialResult::silent, 0, -1}},
                      OutcomeCase{"busy:x", std::nullopt}, OutcomeCase{"ring:2", std::nullopt},
                      OutcomeCase{"hello", std::nullopt}, OutcomeCase{"", std::nullopt},
                      OutcomeCase{"tcp:127.0.0.1:6402", DialOutcome{DialResult::tcp, 0, -1, {"127.0.0.1", 6402}}},
                      OutcomeCase{"TCP:[::1]:7000", DialOutcome{DialResult::tcp, 0, -1, {"::1", 7000}}},
                      OutcomeCase{"tcp:wx.example.org:23", DialOutcome{DialResult::tcp, 0, -1, {"wx.example.org", 23}}},
                      OutcomeCase{"tcp:127.0.0.1", std::nullopt}, OutcomeCase{"tcp:127.0.0.1:0", std::nullopt},
                      OutcomeCase{"tcp::6402", std::nullopt}));

// A tcp: number: the modem dials, the program connects, and the call's
// bytes go both ways, the far end's paced by the line's speed.
TEST(TcpDialTest, CarriesTheCallAndEndsItWithTheFarEnd) {
  SimConfig config;
  config.bps = 2400;  // 240 characters a second
  config.numbers["6402"] = *parse_outcome("tcp:127.0.0.1:6402");
  Line line(config);
  line.send("ATDT6402\r");
  // 10 ms is well short of the dial delay, so the echo alone is out while the dial waits for its
  // far end.
  EXPECT_EQ(line.run_for(10ms), "ATDT6402\r");
  EXPECT_EQ(line.sim().take_tcp_dial(), (TcpTarget{"127.0.0.1", 6402}));
  // The target is handed out once per dial. A second take gives nothing, so a program that polls
  // for it does not open two connections.
  EXPECT_EQ(line.sim().take_tcp_dial(), std::nullopt);
  line.sim().tcp_answered(true, line.now());
  EXPECT_EQ(line.run_for(1000ms), framed("CONNECT 2400"));
  EXPECT_TRUE(line.sim().tcp_call_up());
  EXPECT_EQ(line.sim().line_state(), LineState::bridged);

  line.send("METRO CMH\r");
  // The client's bytes are at hand for the far end without the clock moving, and the modem does
  // not echo them.
  EXPECT_EQ(line.sim().take_tcp_output(), "METRO CMH\r");
  // Two seconds' worth at 240 characters a second. Nothing is out yet at the check that follows,
  // so all 480 count as queued.
  line.sim().tcp_receive(std::string(480, 'x'), line.now());
  EXPECT_EQ(line.sim().queued_bytes(), 480u);
  // 240 character times of 4,166,666 ns make 999,999,840 ns, just inside the second; the 241st
  // character falls outside it.
  EXPECT_EQ(line.run_for(1s), std::string(240, 'x'));
  // Half of the bytes are still queued at this point. The TCP side counts as closed at once, but
  // the client still gets its 240 bytes before the NO CARRIER.
  line.sim().tcp_closed(line.now());
  EXPECT_FALSE(line.sim().tcp_call_up());
  EXPECT_EQ(line.run_until_quiet(), std::string(240, 'x') + framed("NO CARRIER"));
  EXPECT_EQ(line.sim().line_state(), LineState::command);
}

// Dials ATDT1 and has the far end take the call, which is up after.
void dial_answered_tcp_call(Line& line) {
  // The number 1 is in no test's table, so the caller's default outcome has to be a tcp: one; with
  // another there would be no dial to answer.
  line.send("ATDT1\r");
  line.sim().take_tcp_dial();
  line.sim().tcp_answered(true, line.now());
  // Takes the echo and the CONNECT off the line, so that the caller's next read starts clean.
  line.run_until_quiet();
}

// A refused connection looks to the client like any failed dial: the echo, NO CARRIER, and command
// state again.
TEST(TcpDialTest, AFarEndThatCannotBeReachedIsNoCarrier) {
  SimConfig config = unpaced_config();
  config.default_outcome = *parse_outcome("tcp:127.0.0.1:6402");
  Line line(config);
  line.send("ATDT5551234\r");
  ASSERT_TRUE(line.sim().take_tcp_dial());
  line.sim().tcp_answered(false, line.now());
  EXPECT_EQ(line.run_until_quiet(), "ATDT5551234\r" + framed("NO CARRIER"));
  EXPECT_EQ(line.sim().line_state(), LineState::command);
}

TEST(TcpDialTest, AClosedPortHangsUpTheTcpSide) {
  SimConfig config = unpaced_config();
  config.default_outcome = *parse_outcome("tcp:127.0.0.1:6402");
  Line line(config);
  dial_answered_tcp_call(line);
  ASSERT_TRUE(line.sim().tcp_call_up());
  line.sim().port_reopened();
  EXPECT_FALSE(line.sim().tcp_call_up());
  EXPECT_EQ(line.sim().line_state(), LineState::command);
  // The far end may still deliver bytes that were on their way when the port closed. With no call
  // up they have to be dropped, or they would reach the next client.
  line.sim().tcp_receive("late bytes", line.now());
  EXPECT_EQ(line.run_until_quiet(), "");
}

// The escape works on a TCP call as on the built-in service's: the TCP
// side stays up in command state, ATO goes back to it, ATH0 closes it; a
// far end that closes meanwhile leaves no call for ATO.
TEST(TcpDialTest, TheEscapeHoldsTheTcpCallUntilAth) {
  SimConfig config = unpaced_config();
  config.default_outcome = *parse_outcome("tcp:127.0.0.1:6402");
  Line line(config);
  dial_answered_tcp_call(line);
  line.run_for(1100ms);
  line.send("+++");
  EXPECT_EQ(line.run_for(1100ms), framed("OK"));
  // The pluses are expected at the far end too: they have gone out as data by the time the silence
  // after them shows that they were an escape.
  EXPECT_EQ(line.sim().take_tcp_output(), "+++");
  EXPECT_EQ(line.sim().line_state(), LineState::command);
  EXPECT_TRUE(line.sim().tcp_call_up());
  line.send("ATO\r");
  line.run_until_quiet();
  EXPECT_EQ(line.sim().line_state(), LineState::bridged);
  line.run_for(1100ms);
  line.send("+++");
  line.run_for(1100ms);
  line.send("ATH0\r");
  EXPECT_EQ(line.run_until_quiet(), "ATH0\r" + framed("OK"));
  EXPECT_FALSE(line.sim().tcp_call_up());

  // A second call on the same Line, which can be dialled because ATH0 ended the first. This time
  // the far end closes while the modem is in command state.
  dial_answered_tcp_call(line);
  line.run_for(1100ms);
  line.send("+++");
  line.run_for(1100ms);
  line.sim().tcp_closed(line.now());
  EXPECT_FALSE(line.sim().tcp_call_up());
  line.send("ATO\r");
  EXPECT_EQ(line.run_until_quiet(), "ATO\r" + framed("NO CARRIER"));
}

// Mixes both spellings, "--link=l" and "--reports r". An empty error text means success.
TEST(SimOptionsTest, CommandLineSetsEveryOption) {
  ProgramOptions options;
  std::string error = parse_arguments({"--reports",
                                       "r",
                                       "--link=l",
                                       "--record",
                                       "rec",
                                       "--bps",
                                       "0",
                                       "--time-scale",
                                       "2.5",
                                       "--challenge",
                                       "--access-code",
                                       "ABCD",
                                       "--number",
                                       "555-1234=busy:2",
                                       "--default",
                                       "nocarrier",
                                       "--drop-after",
                                       "100",
                                       "--truncate",
                                       "--no-prompt",
                                       "--mute",
                                       "--greeting-delay",
                                       "10",
                                       "--stall-after=42"},
                                      options);
  EXPECT_EQ(error, "");
  EXPECT_EQ(options.reports_dir, "r");
  EXPECT_EQ(options.link_path, "l");
  EXPECT_EQ(options.record_path, "rec");
  EXPECT_EQ(options.sim.bps, 0);
  EXPECT_EQ(options.sim.time_scale, 2.5);
  EXPECT_TRUE(options.sim.challenge);
  EXPECT_EQ(options.sim.access_code, "ABCD");
  // The number was given as 555-1234 and is stored under its digits, the form in which the
  // simulator looks it up.
  EXPECT_EQ(options.sim.numbers.at("5551234"), (DialOutcome{DialResult::busy, 0, 2}));
  EXPECT_EQ(options.sim.default_outcome.result, DialResult::no_carrier);
  EXPECT_EQ(options.sim.drop_after, 100u);
  EXPECT_EQ(options.sim.stall_after, 42u);
  // --truncate stood without a number, and 6 is what it then means.
  EXPECT_EQ(options.sim.truncate_lines, 6);
  EXPECT_TRUE(options.sim.no_prompt);
  EXPECT_TRUE(options.sim.mute);
  EXPECT_EQ(options.sim.greeting_delay_ms, 10);
}

// The first list spells out its type because that gives the loop its element type; bare inner
// braces could not. The cases cover values that do not parse, a scale of 0, a number without an
// outcome, a missing value, a stray word, a value given to a plain switch and a scenario file that
// is not there.
TEST(SimOptionsTest, BadArgumentsAreReported) {
  for (std::vector<std::string> arguments : {std::vector<std::string>{"--bps", "fast"},
                                             {"--time-scale", "0"},
                                             {"--number", "5551234"},
                                             {"--number", "1=maybe"},
                                             {"--frobnicate"},
                                             {"--bps"},
                                             {"stray"},
                                             {"--mute=2"},
                                             {"--scenario", "/nonexistent/scenario"}}) {
    ProgramOptions options;
    EXPECT_NE(parse_arguments(arguments, options), "") << arguments[0];
  }
}

// Compares the full messages, so that an unknown option and a known one without its value are not
// mixed up.
TEST(SimOptionsTest, UnknownOptionIsNamedAsUnknown) {
  ProgramOptions options;
  EXPECT_EQ(parse_arguments({"--frobnicate"}, options), "unknown option --frobnicate");
  EXPECT_EQ(parse_arguments({"--bps"}, options), "option --bps needs a value");
}

// A line holds an option's name, with or without the leading dashes, and then its value. Blank
// lines and lines starting with # are passed over.
TEST(SimOptionsTest, ScenarioTextUsesTheSameOptions) {
  ProgramOptions options;
  EXPECT_EQ(parse_scenario_text("# busy twice, then a short report\n"
                                "number 5551234=busy:2\n"
                                "\n"
                                "--number 5559999=voice\n"
                                "truncate 3\n"
                                "challenge\n",
                                options),
            "");
  EXPECT_EQ(options.sim.numbers.at("5551234").busy_times, 2);
  EXPECT_EQ(options.sim.numbers.at("5559999").result, DialResult::voice);
  EXPECT_EQ(options.sim.truncate_lines, 3);
  EXPECT_TRUE(options.sim.challenge);
  // An error has to name the line it stands in, as the text may come from a long file.
  EXPECT_NE(parse_scenario_text("bps\n", options).find("line 1"), std::string::npos);
}

TEST(SimOptionsTest, ScenarioFileIsRead) {
  // The process id keeps test runs that go on at the same time from sharing the file.
  auto path = std::filesystem::temp_directory_path() / ("modem-sim-scenario-" + std::to_string(getpid()));
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the parser opens it.
  std::ofstream(path) << "default ring\nbps 300\n";
  ProgramOptions options;
  EXPECT_EQ(parse_arguments({"--scenario", path.string()}, options), "");
  EXPECT_EQ(options.sim.default_outcome.result, DialResult::ring);
  EXPECT_EQ(options.sim.bps, 300);
  std::filesystem::remove(path);
}

// The values skyrelay itself takes or refuses for SKYRELAY_TIME_SCALE.
TEST(SimOptionsTest, TheTimeScaleOfTheEnvironmentFollowsTheProgramsRule) {
  struct Case {
    const char* text;  // null: not set
    bool refused;
    double scale;
  };
  // Unset and empty both leave the scale at 1 without an error. A refused text also leaves it at
  // 1, which is why those rows list 1.0. Infinity, NaN, a number too large for a double and
  // trailing characters are refused along with zero and negative values.
  const Case cases[] = {
      {nullptr, false, 1.0},  {"", false, 1.0},   {"0.25", false, 0.25}, {"2", false, 2.0},
      {"1e-3", false, 0.001}, {"0", true, 1.0},   {"-1", true, 1.0},     {"fast", true, 1.0},
      {"0.5x", true, 1.0},    {"inf", true, 1.0}, {"nan", true, 1.0},    {"1e999", true, 1.0},
  };
  for (const Case& c : cases) {
    // A std::string must not be built from a null pointer, so the unset case gets a text of its
    // own for the messages.
    const std::string shown = c.text == nullptr ? "(unset)" : c.text;
    ProgramOptions options;
    const std::string error = apply_time_scale_environment(c.text, options);
    if (c.refused) {
      EXPECT_EQ(error, "SKYRELAY_TIME_SCALE must be a positive number, not \"" + shown + "\"");
    } else {
      EXPECT_EQ(error, "") << shown;
    }
    EXPECT_EQ(options.sim.time_scale, c.scale) << shown;
  }
}

// Runs the program to its end with SKYRELAY_TIME_SCALE set to the value;
// its exit status and what it wrote to stderr.
std::pair<int, std::string> run_with_time_scale(const std::string& scale, std::vector<std::string> arguments) {
  int err[2];
  if (pipe(err) != 0) return {-1, ""};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], STDERR_FILENO);
    close(err[0]);
    close(err[1]);
    // Set after the fork, so it reaches the child alone and the environment of the other tests
    // stays as it was.
    setenv("SKYRELAY_TIME_SCALE", scale.c_str(), 1);
    std::vector<char*> argv;
    std::string program = MODEM_SIM_BINARY;
    // argv holds pointers into these strings, not copies, so they have to live until execv. It
    // wants writable char*, which is why the arguments are taken by value.
    argv.push_back(program.data());
    for (auto& argument : arguments) argv.push_back(argument.data());
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached when execv failed. _exit skips the exit handlers and the stdio buffers copied from
    // the test process, which would otherwise be run and flushed a second time.
    _exit(127);
  }
  // As long as this process held the write end, the read loop below would not see the end of the
  // stream.
  close(err[1]);
  std::string written;
  char buffer[256];
  // Reads to the end before waiting for the child: in the other order, a child that fills the pipe
  // would block in its write while this process blocks in waitpid.
  for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;)
    written.append(buffer, static_cast<std::size_t>(got));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // -1 stands for a child ended by a signal, and 127 for a program that could not be started.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, written};
}

// The variable is checked even when --time-scale would override it, and --version does not get
// round the check either. The last line shows that a good value lets the same command succeed.
TEST(SimProgramTest, ABadTimeScaleInTheEnvironmentIsRefusedEvenWithOneOnTheCommandLine) {
  for (const auto& arguments : {std::vector<std::string>{"--version"}, {"--time-scale", "0.5", "--version"}}) {
    const auto [status, written] = run_with_time_scale("0", arguments);
    EXPECT_EQ(status, 2);
    EXPECT_NE(written.find("modem-sim: SKYRELAY_TIME_SCALE must be a positive number, not \"0\""), std::string::npos)
        << written;
  }
  EXPECT_EQ(run_with_time_scale("0.5", {"--version"}).first, 0);
}

// The real program on a real pty.
class RunningSim {
 public:
  // Starts the program with its stdout on a pipe and returns once the first line, the path of the
  // pty, has come, so a test can open the port right after. When no line arrives the path stays
  // empty, which a test can check for.
  explicit RunningSim(std::vector<std::string> arguments) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      std::string program = MODEM_SIM_BINARY;
      argv.push_back(program.data());
      for (auto& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    // With this end closed, the death of the child shows up as end of file and the wait for the
    // first line ends at once, not after the guard time.
    close(out[1]);
    stdout_fd_ = out[0];
    slave_path_ = read_first_line();
  }

  ~RunningSim() {
    // After stop() the process id has been given back to the system and may belong to another
    // process, so a reaped child must not be signalled.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_fd_ >= 0) close(stdout_fd_);
  }

  const std::string& slave_path() const { return slave_path_; }

  // Exit status after SIGTERM, or -1 when it did not exit normally.
  int stop() {
    // To be called once, on a child that did start. SIGTERM leaves the program the chance to clean
    // up and choose its exit status, which the SIGKILL of the destructor does not.
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // Reads byte by byte so that nothing after the line end is taken from the pipe. A timeout or end
  // of file ends the line as well, and what came until then is returned.
  std::string read_first_line() {
    std::string line;
    char c = 0;
    while (wait_readable(stdout_fd_) && read(stdout_fd_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  static bool wait_readable(int fd) {
    pollfd watch{fd, POLLIN, 0};
    // A closed far end also counts as ready; the read that follows then returns 0 or an error, and
    // that ends the caller's loop.
    return poll(&watch, 1, 20'000) == 1;  // only a guard against a hung test
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int stdout_fd_ = -1;
  // Stays empty when the pipe could not be made or the program printed nothing.
  std::string slave_path_;

  // read_until needs the private wait_readable for its guard.
  friend std::string read_until(int fd, const std::string& wanted);
};

// Reads from the port until `wanted` has arrived (or the guard gives up).
std::string read_until(int fd, const std::string& wanted) {
  // Returns everything read, also bytes that came in the same read after the wanted text, and the
  // part received so far when it gives up. Callers compare the whole result, so both show up as a
  // failure. The 20 s guard starts anew with each read.
  std::string received;
  char buffer[512];
  while (received.find(wanted) == std::string::npos && RunningSim::wait_readable(fd)) {
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    received.append(buffer, static_cast<std::size_t>(count));
  }
  return received;
}

void send_text(int fd, const std::string& text) {
  // ASSERT_EQ needs a function that returns void, and a failure leaves this helper but not the
  // test that called it. A partial write counts as a failure.
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::string file_bytes(const std::filesystem::path& path) {
  // Binary mode, because the record is compared byte by byte, CRs included. A missing file gives
  // an empty string.
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class ProgramTest : public ::testing::Test {
 protected:
  // The directory's name holds the process id and the test's name, so tests that run side by side
  // do not meet in it.
  void SetUp() override {
    directory_ =
        std::filesystem::temp_directory_path() / ("modem-sim-test-" + std::to_string(getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(directory_);
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::filesystem::path directory_;
};

TEST_F(ProgramTest, AnswersOnThePtyRecordsTheBytesAndCleansUp) {
  auto link = directory_ / "ttyMODEM";
  auto record = directory_ / "received.bin";
  // At a scale of 0.02 the dial delay of 1000 ms is 20 ms, which keeps the test short in real
  // time.
  RunningSim sim({"--link", link.string(), "--record", record.string(), "--time-scale", "0.02"});
  ASSERT_FALSE(sim.slave_path().empty());
  EXPECT_EQ(std::filesystem::read_symlink(link), sim.slave_path());

  // O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
  int port = open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0);
  send_text(port, "ATZ\r\r");
  // The echo "ATZ\r", the framed OK and the echo of the second CR. The exact match also shows that
  // the terminal layer turns no CR into LF and adds no echo of its own.
  EXPECT_EQ(read_until(port, "OK\r\n\r"), "ATZ\r\r\nOK\r\n\r");
  close(port);

  // The port is closed and opened again between two runs of the client.
  port = open(sim.slave_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0);
  // A control byte and one with the top bit set have to pass the pty in both directions unchanged;
  // the line they stand in is an ERROR.
  send_text(port, std::string("at\x01\xff\r", 5));
  EXPECT_EQ(read_until(port, "ERROR\r\n"), std::string("at\x01\xff\r\r\nERROR\r\n", 14));
  close(port);

  EXPECT_EQ(sim.stop(), 0);
  // The record holds what the client sent over both openings of the port, 5 + 5 bytes, and none of
  // the modem's answers.
  EXPECT_EQ(file_bytes(record), std::string("ATZ\r\rat\x01\xff\r", 10));
  // symlink_status looks at the link itself. A plain exists would follow it and report false even
  // for a link left behind, since the pty is gone by now.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(ProgramTest, ServesAWholeCallWithTheChallenge) {
  std::ofstream(directory_ / "METRO-CVG.txt") << "FPUS51 KILN 010830\nTODAY...SUNNY.\n";
  RunningSim sim(
      {"--reports", directory_.string(), "--time-scale", "0.02", "--challenge", "--number", "5551234=busy:1"});
  int port = open(sim.slave_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0);
  send_text(port, "ATDT5551234\r\r");
  // The second CR of the dial line is dropped here too: what looks doubled is the CR of the echo
  // followed by the CR LF in front of BUSY.
  EXPECT_EQ(read_until(port, "BUSY\r\n"), "ATDT5551234\r\r\nBUSY\r\n");
  send_text(port, "ATDT5551234\r\r");
  // An exact match is possible because the greeting delay, 60 ms at this scale, separates the
  // CONNECT from the first bytes of the service.
  EXPECT_EQ(read_until(port, "CONNECT 2400\r\n"), "ATDT5551234\r\r\nCONNECT 2400\r\n");
  EXPECT_EQ(read_until(port, "CODE>"), "\r\nWEATHERMATION\r\nACCESS CODE>");
  send_text(port, "KQVK\r");
  EXPECT_EQ(read_until(port, " >"), "\r\n" + greeting_text + " >");
  send_text(port, "METRO CVG\r");
  // Reading stops at the first " >", so the sample report written above must not contain one.
  EXPECT_EQ(read_until(port, " >"), "METRO CVG\r\nFPUS51 KILN 010830\r\nTODAY...SUNNY.\r\n\r\n >");
  send_text(port, "BYE\r");
  EXPECT_EQ(read_until(port, "NO CARRIER\r\n"),
            "BYE\r\nThank you for calling Weathermation - goodbye.\r\n" + framed("NO CARRIER"));
  close(port);
  EXPECT_EQ(sim.stop(), 0);
}

}  // namespace
}  // namespace modem_sim
