#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "service/service_dialogue.h"
#include "service/setting_access_code.h"
#include "platform/runtime_error.h"
#include "tests/support/call_test.h"

namespace skyrelay::testing {
namespace {

using Response = ScriptedModem::Response;

const std::string requests = "METRO CMH\rFP OH\rBYE\r";

std::string without_last(const std::string& text) { return text.substr(0, text.size() - 1); }

TEST(SettingAccessCode, TakesTheSettingOrTheDefault) {
  EXPECT_EQ(SettingAccessCode("").code(), "KQVK");
  EXPECT_EQ(SettingAccessCode("ABCD").code(), "ABCD");
}

TEST(SettingAccessCode, AValidCodeIsFourCapitalLetters) {
  struct Case {
    std::string code;
    bool valid;
  };
  const std::vector<Case> cases{{"KQVK", true},  {"ABCD", true},  {"kqvk", false}, {"KQV", false},    {"KQVKX", false},
                                {"KQ1K", false}, {"KQ K", false}, {"", false},     {"\xC4QVK", false}};
  for (const Case& c : cases) EXPECT_EQ(SettingAccessCode::valid_access_code(c.code), c.valid) << c.code;
}

class ServiceDialogueTest : public CallTest {
 protected:
  // The port is open and the modem has reported CONNECT.
  void connect() {
    settings().init_string = "NONE";
    ASSERT_EQ(run_stage(Step::port), StageOutcome::proceed);
    ASSERT_EQ(run_stage(Step::dialling), StageOutcome::proceed);
    dial_bytes = modem_received().size();
    lines_before = screen().size();
    connected_at = sim.platform.now();
  }
  std::string sent_to_service() { return modem_received().substr(dial_bytes); }
  // What the hang-up of a call still up sends: the escape, then ATH0 once
  // the modem has said OK.
  const std::string hang_up_bytes = "+++ATH0\r";
  std::vector<std::string> stage_lines() {
    const auto lines = screen();
    return {lines.begin() + static_cast<long>(lines_before), lines.end()};
  }
  std::string local_capture() { return file("CMHL.DAT"); }
  std::string state_capture() { return file("OHS.DAT"); }

  std::size_t dial_bytes = 0;
  std::size_t lines_before = 0;
  Millis connected_at = 0;
  SettingAccessCode default_code{""};
};

const std::vector<std::string> dialogue_lines{"Connected!", "Waiting for the Weathermation signature",
                                              "Weathermation System detected!",
                                              "Attempting to get the weather report(s)", "Complete!"};

TEST_F(ServiceDialogueTest, CapturesBothRepliesByteForByte) {
  connect();
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::proceed);
  EXPECT_EQ(stage_lines(), dialogue_lines);
  EXPECT_EQ(sent_to_service(), requests);
  EXPECT_EQ(modem.service_lines(), (std::vector<std::string>{"METRO CMH", "FP OH", "BYE"}));
  // The local file ends with the blank of the second prompt, the state
  // file with the whole third prompt.
  EXPECT_EQ(local_capture(), without_last(modem.local_reply));
  EXPECT_EQ(state_capture(), modem.state_reply);
  EXPECT_FALSE(sim.channels.is_open(write_channel));
}

TEST_F(ServiceDialogueTest, RequestsTheAreaAndStateAsCutBySrCfg) {
  configure({{3, "new york"}, {8, "NEW MEX"}});
  connect();
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::proceed);
  EXPECT_EQ(modem.service_lines(), (std::vector<std::string>{"METRO NEW YOR", "FP NEW M", "BYE"}));
}

struct ReplyBytesCase {
  const char* name;
  std::string local_reply;
  std::string state_reply;
};

class CaptureBytes : public ServiceDialogueTest, public ::testing::WithParamInterface<ReplyBytesCase> {};

const std::vector<ReplyBytesCase> reply_bytes_cases{
    {"LineEndsOfEveryKind", "A\rB\nC\r\nD\n\rE\r\r\n >", "F\n\nG\r\n\r\n >"},
    {"ControlAndEightBitBytes",
     std::string("NUL\0CTRLZ\x1A"
                 "BOX\xCD\xCDTAB\tBEL\a >",
                 25),
     "\xFF\x80\x01 >"},
    {"CaretsWithoutABlankAreText", "A>B\r\n>C\r\n >", "X>>Y\r\n >"},
    {"ThePromptAlone", " >", " >"},
    {"LongReplies", std::string(5000, 'R') + " >", std::string(70'000, 'S') + " >"},
};

TEST_P(CaptureBytes, StoresEveryByteUnchangedAndInOrder) {
  const ReplyBytesCase& c = GetParam();
  modem.local_reply = c.local_reply;
  modem.state_reply = c.state_reply;
  modem.piece_bytes = 7;
  modem.piece_delay_ms = 1;
  connect();
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::proceed);
  EXPECT_EQ(local_capture(), without_last(c.local_reply));
  EXPECT_EQ(state_capture(), c.state_reply);
  EXPECT_EQ(sent_to_service(), requests);
}

INSTANTIATE_TEST_SUITE_P(Replies, CaptureBytes, ::testing::ValuesIn(reply_bytes_cases), case_name);

struct SignatureCase {
  const char* name;
  std::string greeting;
  bool with_code;
  std::string code_setting;
  std::string sent_before_requests;
  std::string local_prefix;  // what the local file holds before the reply
  // The second prompt came straight after the first: the local file holds
  // its blank, and the local reply goes to the state file.
  bool second_prompt_at_once = false;
};

class Signature : public ServiceDialogueTest, public ::testing::WithParamInterface<SignatureCase> {
 protected:
  void expect_signature_case(const SignatureCase& c) {
    EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::proceed);
    EXPECT_EQ(sent_to_service(), c.sent_before_requests + requests);
    if (c.second_prompt_at_once) {
      EXPECT_EQ(local_capture(), " ");
      EXPECT_EQ(state_capture(), modem.local_reply);
    } else {
      EXPECT_EQ(local_capture(), c.local_prefix + without_last(modem.local_reply));
      EXPECT_EQ(state_capture(), modem.state_reply);
    }
  }
};

const std::vector<SignatureCase> signature_cases{
    {"BareCaretAnsweredBySkyrelay", "\r\nACCESS CODE>\r\nWELCOME\r\nENTER COMMAND >", true, "", "KQVK\r", ""},
    {"BareCaretIgnoredBySkyrelayNp", "\r\nACCESS CODE>\r\nWELCOME\r\nENTER COMMAND >", false, "", "", ""},
    {"TheCodeOfTheSetting", "CODE>\r\nOK >", true, "ABCD", "ABCD\r", ""},
    {"ThreeBareCarets", "A>B>\r\n> >", true, "", "KQVK\rKQVK\rKQVK\r", ""},
    {"ThreeBareCaretsWithoutCode", "A>B>\r\n> >", false, "", "", ""},
    {"CaretFirstAfterTheConnect", ">HELLO >", true, "", "KQVK\r", ""},
    {"CaretFirstAfterTheConnectWithoutCode", ">HELLO >", false, "", "", ""},
    {"BlankAndCaretFirst", " >", true, "", "", ""},
    {"TwoBlanksBeforeTheCaret", "READY  >", true, "", "", ""},
    {"TheLocalFileBeginsAfterTheSignature", "HELLO >\r\n", true, "", "", "\r\n"},
    {"TwoPromptsInARowCloseTheLocalFileAtOnce", "HELLO > >", true, "", "", "", true},
    {"ACaretRightAfterAHandledPromptIsText", "HELLO >>", true, "", "", ">"},
};

TEST_P(Signature, IsABlankFollowedByACaret) {
  const SignatureCase& c = GetParam();
  modem.greeting = c.greeting;
  const SettingAccessCode code(c.code_setting);
  if (c.with_code) with_access_code(code);
  connect();
  expect_signature_case(c);
}

INSTANTIATE_TEST_SUITE_P(Greetings, Signature, ::testing::ValuesIn(signature_cases), case_name);

class SignatureWithTheConnect : public Signature {};

// A host that greets the moment the call is up: the dial stage takes the
// whole greeting together with CONNECT, and the dialogue hears it as
// though it had come later.
TEST_P(SignatureWithTheConnect, IsHeardAsThoughItCameLater) {
  const SignatureCase& c = GetParam();
  modem.greeting = c.greeting;
  modem.greeting_delay_ms = 0;
  modem.piece_bytes = 0;
  const SettingAccessCode code(c.code_setting);
  if (c.with_code) with_access_code(code);
  connect();
  ASSERT_TRUE(call().modem_reply.ends_with("CONNECT 2400\r\n" + c.greeting)) << call().modem_reply;
  expect_signature_case(c);
}

INSTANTIATE_TEST_SUITE_P(Greetings, SignatureWithTheConnect, ::testing::ValuesIn(signature_cases), case_name);

struct ConnectReadCase {
  const char* name;
  ScriptedModem::Response dial;
  bool with_code;
  StageOutcome outcome;
  std::string sent_before_requests;
};

class ConnectRead : public ServiceDialogueTest, public ::testing::WithParamInterface<ConnectReadCase> {};

const std::vector<ConnectReadCase> connect_read_cases{
    {"CrLfEndsTheConnectLine", ScriptedModem::raw("\r\nCONNECT 2400\r\nHELLO >"), true, StageOutcome::proceed, ""},
    {"ALoneCrEndsIt", ScriptedModem::raw("\r\nCONNECT 2400\rHELLO >"), true, StageOutcome::proceed, ""},
    {"ALoneLfEndsIt", ScriptedModem::raw("\r\nCONNECT\nHELLO >"), true, StageOutcome::proceed, ""},
    {"ABareCaretGetsTheCodeFromSkyrelay", ScriptedModem::raw("\r\nCONNECT 2400\r\nACCOUNT>"), true,
     StageOutcome::proceed, "KQVK\r"},
    {"ABareCaretGetsNothingFromSkyrelayNp", ScriptedModem::raw("\r\nCONNECT 2400\r\nACCOUNT>"), false,
     StageOutcome::restart_program, ""},
    {"NoLineEndAfterTheConnectCarriesNothing", ScriptedModem::raw("\r\nCONNECT 2400 >"), true,
     StageOutcome::restart_program, ""},
    {"TheRestOfTheConnectLineIsNoServiceText", ScriptedModem::raw("\r\nCONNECT 2400 >\r\n"), true,
     StageOutcome::restart_program, ""},
    {"APromptBeforeTheConnectIsNoSignature", ScriptedModem::raw("HELLO >\r\nCONNECT 2400\r\n"), true,
     StageOutcome::restart_program, ""},
    // Neither half is a result word; the CONNECT of a later read connects
    // with nothing after it.
    {"AConnectSplitOverTwoReadsIsNone",
     ScriptedModem::Response{
         true, {{"\r\nCO", 1000}, {"NNECT 2400\r\nACCOUNT>\r\nHELLO >", 3000}, {"\r\nCONNECT 2400\r\n", 3000}}},
     true, StageOutcome::restart_program, ""},
};

// Only the characters after the line end that closes the CONNECT line
// reach the dialogue; the service sends nothing else before a request.
TEST_P(ConnectRead, HandsOnlyWhatFollowsTheConnectLine) {
  const ConnectReadCase& c = GetParam();
  modem.dial_responses = {c.dial};
  modem.greeting.clear();
  modem.other_reply = "\r\nWELCOME >";
  if (c.with_code) with_access_code(default_code);
  connect();
  EXPECT_EQ(run_stage(Step::dialogue), c.outcome);
  if (c.outcome == StageOutcome::proceed) {
    EXPECT_EQ(sent_to_service(), c.sent_before_requests + requests);
    EXPECT_EQ(local_capture(), without_last(modem.local_reply));
  } else {
    // The call is hung up: the secondary number's init string must not
    // land in it.
    EXPECT_EQ(sent_to_service(), c.sent_before_requests + hang_up_bytes);
    EXPECT_TRUE(screen_shows("This number doesn't appear to be a Weathermation System"));
  }
}

INSTANTIATE_TEST_SUITE_P(DialRead, ConnectRead, ::testing::ValuesIn(connect_read_cases), case_name);

TEST_F(ServiceDialogueTest, APromptInsideTheLocalReplyStartsTheStateSummary) {
  modem.local_reply = "METRO CMH\r\nWIND CHILL 5 > ZERO\r\nREST OF REPORT\r\n >";
  connect();
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::proceed);
  EXPECT_EQ(local_capture(), "METRO CMH\r\nWIND CHILL 5 ");
  EXPECT_EQ(state_capture(), " ZERO\r\nREST OF REPORT\r\n >");
  EXPECT_EQ(sent_to_service(), requests);
}

TEST_F(ServiceDialogueTest, AnAreaWithABlankIsRequestedWithItAndNamesTheFileWithAnUnderscore) {
  configure({{3, "NEW YOR"}});
  modem.local_reply = "METRO NEW YOR\r\nNEW YORK CITY\r\n >";
  connect();
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::proceed);
  EXPECT_EQ(sent_to_service(), "METRO NEW YOR\rFP OH\rBYE\r");
  EXPECT_EQ(file("NEW_YORL.DAT"), "METRO NEW YOR\r\nNEW YORK CITY\r\n ");
}

struct TimeoutCase {
  const char* name;
  bool has_secondary;
  bool use_secondary;
  StageOutcome outcome;
  Millis millis_after_connect;
};

class SignatureTimeout : public ServiceDialogueTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(SignatureTimeout, EndsOrRestartsOnTheSecondaryNumber) {
  const TimeoutCase& c = GetParam();
  if (!c.has_secondary) without_secondary();
  if (c.use_secondary) start_restarted();
  // A bare caret only: the skyrelay-np build never sees a signature here.
  modem.greeting = "\r\nHELLO, WHO IS THIS?\r\nCODE>";
  connect();
  EXPECT_EQ(run_stage(Step::dialogue), c.outcome);
  const std::vector<std::string> expected{"Connected!", "Waiting for the Weathermation signature",
                                          "This number doesn't appear to be a Weathermation System",
                                          "Terminating Connection", "Hanging up the call"};
  EXPECT_EQ(stage_lines(), expected);
  EXPECT_EQ(sim.platform.now() - connected_at, c.millis_after_connect);
  EXPECT_EQ(sent_to_service(), hang_up_bytes);
  EXPECT_FALSE(modem.online());
  EXPECT_FALSE(sim.platform.memory_files().exists("CMHL.DAT"));
}

INSTANTIATE_TEST_SUITE_P(
    Handler, SignatureTimeout,
    // 180 seconds, then the hang-up's guard time and the modem's OK.
    ::testing::Values(TimeoutCase{"RestartOnTheSecondaryNumber", true, false, StageOutcome::restart_program, 184'500},
                      TimeoutCase{"NoSecondaryNumber", false, false, StageOutcome::end_run, 182'500},
                      TimeoutCase{"SecondaryAlreadyInUse", true, true, StageOutcome::end_run, 182'500}),
    case_name);

TEST_F(ServiceDialogueTest, AServiceThatKeepsTalkingWithoutAPromptStillTimesOut) {
  without_secondary();
  modem.greeting = std::string(20'000, '=');
  modem.piece_bytes = 1;
  modem.piece_delay_ms = 10;
  connect();
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::end_run);
  // 180 seconds, then the hang-up: its guard time, and the bound of the
  // wait for an OK that the flood still being sent holds back.
  EXPECT_EQ(sim.platform.now() - connected_at, 184'500);
}

TEST_F(ServiceDialogueTest, F1DuringTheSignatureWaitEndsTheRun) {
  modem.greeting = "NOTHING HERE";
  connect();
  sim.platform.press_at(connected_at + 60'000, Key::f1);
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::end_run);
  EXPECT_TRUE(outcome().user_abort);
  EXPECT_EQ(ending_status(), 5);
}

TEST_F(ServiceDialogueTest, F1DuringTheRestartPauseEndsTheRun) {
  modem.greeting = "NOTHING HERE";
  connect();
  sim.platform.press_at(connected_at + 181'000, Key::f1);
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::end_run);
  EXPECT_TRUE(outcome().user_abort);
}

TEST_F(ServiceDialogueTest, AConnectionDroppedDuringTheCaptureKeepsWhatArrived) {
  modem.local_reply = "METRO CMH\r\nTONIGHT...CLO\r\nNO CARRIER\r\n";
  connect();
  sim.platform.press_at(connected_at + 170'000, Key::f1);
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::end_run);
  // Minutes without input cost a bounded number of waits.
  EXPECT_LT(sim.platform.waits(), 1000);
  EXPECT_EQ(ending_status(), 5);
  EXPECT_EQ(sim.file("CMHL.DAT"), modem.local_reply);
  EXPECT_FALSE(sim.platform.memory_files().exists("OHS.DAT"));
  // No on-hook command after F1, but the call still up is hung up.
  EXPECT_EQ(sent_to_service(), "METRO CMH\r" + hang_up_bytes);
}

struct StoppedServiceCase {
  const char* name;
  std::string local_reply;
  std::string state_reply;
  // What each capture holds once the dialogue has ended.
  std::string local_capture;
  std::string state_capture;
};

void PrintTo(const StoppedServiceCase& stopped, std::ostream* out) { *out << stopped.name; }

class StoppedService : public ServiceDialogueTest, public ::testing::WithParamInterface<StoppedServiceCase> {};

// Three minutes without a byte once the service was recognised: the
// dialogue ends as though the call had dropped, every byte kept, and the
// line release follows. A state capture not yet begun is empty rather
// than an earlier call's.
TEST_P(StoppedService, EndsTheDialogueAsADroppedCall) {
  const StoppedServiceCase& stopped = GetParam();
  sim.platform.memory_files().write("OHS.DAT", "YESTERDAY'S CAPTURE");
  modem.local_reply = stopped.local_reply;
  modem.state_reply = stopped.state_reply;
  connect();
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::proceed);
  const std::string line = "The service stopped sending: nothing received for 180 seconds";
  const auto lines = stage_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], line);
  EXPECT_EQ(lines.back(), "Hanging up the call");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Complete!"), 0);
  EXPECT_NE(log().find(line + "\r\n"), std::string::npos);
  EXPECT_EQ(local_capture(), stopped.local_capture);
  EXPECT_EQ(state_capture(), stopped.state_capture);
  EXPECT_FALSE(sim.channels.is_open(write_channel));
  EXPECT_EQ(outcome().ending_cause, std::vector<std::string>{line});
  // No sign-off: the service is not listening. The call is hung up.
  EXPECT_EQ(sent_to_service().find("BYE"), std::string::npos);
  EXPECT_TRUE(sent_to_service().ends_with(hang_up_bytes));
  EXPECT_FALSE(modem.online());
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedService,
                         ::testing::Values(StoppedServiceCase{"InTheLocalReport", "METRO CMH\r\nTONIGHT...CLO", "",
                                                              "METRO CMH\r\nTONIGHT...CLO", ""},
                                           StoppedServiceCase{
                                               "InTheStateReport", "METRO CMH\r\nTONIGHT...CLOUDY.\r\n >",
                                               "FP OH\r\nOHIO...RAI", "METRO CMH\r\nTONIGHT...CLOUDY.\r\n ",
                                               "FP OH\r\nOHIO...RAI"}),
                         case_name);

// Each byte starts the three minutes again: a slow service is no stopped one.
TEST_F(ServiceDialogueTest, AServiceThatSendsSlowlyIsNotTakenForStopped) {
  modem.local_reply = "METRO CMH\r\n >";
  modem.state_reply = "FP OH\r\n >";
  connect();
  modem.piece_bytes = 1;
  modem.piece_delay_ms = 170'000;
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::proceed);
  EXPECT_TRUE(screen_shows("Complete!"));
  EXPECT_FALSE(screen_shows("The service stopped sending: nothing received for 180 seconds"));
}

// A slow service: ten bytes a second. What arrived reaches the capture
// file during the call, not only when it closes, but not at every wait
// for the next byte: the waits write what they held once a second has
// passed, so within any second the file changes at most twice.
TEST_F(ServiceDialogueTest, ASlowCaptureReachesItsFileSecondBySecond) {
  modem.local_reply = "METRO CMH\r\n" + std::string(300, 'W') + "\r\n >";
  modem.state_reply = "FP OH\r\n >";
  connect();
  modem.piece_bytes = 1;
  modem.piece_delay_ms = 100;
  std::vector<std::size_t> sizes;
  for (Millis at = 10'000; at < 20'000; at += 100) {
    sim.platform.at_time(connected_at + at, [&] { sizes.push_back(sim.file("CMHL.DAT").size()); });
  }
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::proceed);
  ASSERT_EQ(sizes.size(), 100u);
  EXPECT_GT(sizes.front(), 0u);
  EXPECT_LT(sizes.back(), modem.local_reply.size() - 1);
  for (std::size_t second = 0; second + 10 <= sizes.size(); second += 10) {
    const std::set<std::size_t> seen(sizes.begin() + static_cast<long>(second),
                                     sizes.begin() + static_cast<long>(second + 10));
    EXPECT_LE(seen.size(), 2u) << "in second " << second / 10;
  }
  EXPECT_GE(sizes.back(), sizes.front() + 80);
  EXPECT_EQ(local_capture(), without_last(modem.local_reply));
}

// Any byte ends the silence, a NUL as much as a letter: the bound is for a
// service that has stopped, and one that keeps sending could hold the line
// as well with text. The NULs are captured like every other byte.
TEST_F(ServiceDialogueTest, NulsEndTheSilenceAsAnyByteDoes) {
  modem.local_reply = "METRO CMH\r\n" + std::string(4, '\0') + "\r\n >";
  modem.state_reply = "FP OH\r\n >";
  connect();
  modem.piece_bytes = 1;
  modem.piece_delay_ms = 170'000;
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::proceed);
  EXPECT_TRUE(screen_shows("Complete!"));
  EXPECT_EQ(local_capture(), "METRO CMH\r\n" + std::string(4, '\0') + "\r\n ");
}

TEST_F(ServiceDialogueTest, F4DuringTheCaptureRestartsAndLeavesThePartialFile) {
  modem.state_reply = "FP OH\r\nSTATE SUMMARY, CUT SHORT";
  connect();
  sim.platform.press_at(connected_at + 60'000, Key::f4);
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::restart_program);
  sim.channels.close_all();
  EXPECT_EQ(sim.file("CMHL.DAT"), without_last(modem.local_reply));
  EXPECT_EQ(sim.file("OHS.DAT"), modem.state_reply);
}

struct CaptureFaultCase {
  const char* name;
  std::string file;
  bool on_open;
  int error;
  std::string report;
};

class CaptureFault : public ServiceDialogueTest, public ::testing::WithParamInterface<CaptureFaultCase> {};

TEST_P(CaptureFault, IsTrappedAndEndsTheRun) {
  const CaptureFaultCase& c = GetParam();
  if (c.on_open) {
    sim.platform.memory_files().fail_open(c.file, c.error);
  } else {
    sim.platform.memory_files().fail_write_after(c.file, 20, c.error);
  }
  modem.local_reply = "METRO CMH\r\n" + std::string(100'000, 'L') + " >";
  connect();
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::end_run);
  EXPECT_EQ(ending_status(), 5);
  EXPECT_TRUE(outcome().error_trapped);
  EXPECT_TRUE(screen_shows(c.report)) << ::testing::PrintToString(stage_lines());
}

INSTANTIATE_TEST_SUITE_P(
    Files, CaptureFault,
    ::testing::Values(CaptureFaultCase{"LocalFileCannotBeCreated", "CMHL.DAT", true, error_number::permission_denied,
                                       "PERMISSION DENIED has been detected near program line :  2310"},
                      CaptureFaultCase{"StateFileCannotBeCreated", "OHS.DAT", true, error_number::permission_denied,
                                       "PERMISSION DENIED has been detected near program line :  3300"},
                      // Each stored byte is written at once, in the section that stores it.
                      CaptureFaultCase{"LocalFileCannotBeWritten", "CMHL.DAT", false, error_number::disk_full,
                                       "DISK FULL has been detected near program line :  2320"},
                      CaptureFaultCase{"StateFileCannotBeWritten", "OHS.DAT", false, error_number::disk_full,
                                       "DISK FULL has been detected near program line :  2320"}),
    case_name);

TEST_F(ServiceDialogueTest, AnOverflowOfTheReceiveQueueIsTrappedInTheCapture) {
  sim.platform.set_receive_capacity(512);
  modem.local_reply = "METRO CMH\r\n" + std::string(2000, 'L') + " >";
  modem.piece_bytes = 0;
  connect();
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::end_run);
  EXPECT_TRUE(screen_shows("COMM-BUFFER OVERFLOW has been detected near program line :  2310"));
}

TEST_F(ServiceDialogueTest, ADevicePulledOutDuringTheCaptureIsTrappedAndNothingHangs) {
  modem.local_reply = "METRO CMH\r\n" + std::string(2000, 'L') + " >";
  modem.piece_delay_ms = 200;
  connect();
  sim.platform.fail_serial_from(connected_at + 8000, error_number::device_io_error);
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::end_run);
  EXPECT_EQ(ending_status(), 5);
  EXPECT_TRUE(screen_shows("DEVICE I/O ERROR has been detected near program line :  2310"));
  // The bytes that had arrived are in the file once the program has closed it.
  const std::string captured = sim.file("CMHL.DAT");
  EXPECT_FALSE(captured.empty());
  EXPECT_EQ(captured, modem.local_reply.substr(0, captured.size()));
}

TEST_F(ServiceDialogueTest, ADialogueAfterTheInPlaceSwitchStartsAgainAndWritesBothFilesAnew) {
  connect();
  ASSERT_EQ(run_stage(Step::dialogue), StageOutcome::proceed);
  ASSERT_EQ(run_stage(Step::release), StageOutcome::proceed);
  // The edit found the report incomplete and asked for the secondary number.
  modem.local_reply = "METRO CMH\r\nSECOND CALL\r\n >";
  modem.state_reply = "FP OH\r\nSECOND SUMMARY\r\n >";
  ASSERT_EQ(run_stage(Step::in_place_switch), StageOutcome::proceed);
  ASSERT_EQ(run_stage(Step::port), StageOutcome::proceed);
  ASSERT_EQ(run_stage(Step::dialling), StageOutcome::proceed);
  EXPECT_EQ(run_stage(Step::dialogue), StageOutcome::proceed);
  EXPECT_EQ(local_capture(), "METRO CMH\r\nSECOND CALL\r\n ");
  EXPECT_EQ(state_capture(), "FP OH\r\nSECOND SUMMARY\r\n >");
  EXPECT_EQ(modem.service_lines(),
            (std::vector<std::string>{"METRO CMH", "FP OH", "BYE", "METRO CMH", "FP OH", "BYE"}));
}

TEST_F(ServiceDialogueTest, AWholeCallSendsExactlyTheseBytes) {
  const CallEnd end = run_call();
  EXPECT_EQ(end.outcome, StageOutcome::proceed);
  EXPECT_EQ(modem_received(), std::string("AT&M0\r\rATDT") + primary_number + "\r\r" + requests + "ATH1\r\r");
  const std::vector<std::string> expected{"Opening the communications port",
                                          "Sending the init string to the modem",
                                          "The modem reports OK",
                                          "Calling the Primary telephone number - 1-800-555-0100",
                                          "Connected!",
                                          "Waiting for the Weathermation signature",
                                          "Weathermation System detected!",
                                          "Attempting to get the weather report(s)",
                                          "Complete!",
                                          "Awaiting modem disconnect",
                                          "Taking the phone off hook",
                                          "The modem reports OK"};
  EXPECT_EQ(screen(), expected);
  EXPECT_EQ(ending_status(), 5);
  EXPECT_EQ(modem_received().substr(modem_received().size() - 6), "ATH0\r\r");
}

}  // namespace
}  // namespace skyrelay::testing

namespace skyrelay::testing {
namespace {

// The whole program on the simulated machine, from start_up to the banner.
class WholeRun : public ::testing::Test {
 protected:
  WholeRun() {
    sim.platform.set_peer(&modem);
    sim.write_config(config_lines_with({}));
    modem.local_reply = numbered_lines("METRO CMH", "TONIGHT...CLOUDY. LOW 25.", 12) + " >";
    modem.state_reply = numbered_lines("FP OH", "SNOW SHOWERS NORTH.", 12) + " >";
  }
  static std::string numbered_lines(const std::string& echo, const std::string& text, int count) {
    std::string lines = echo + "\r\n";
    for (int line = 1; line <= count; ++line) lines += text + " " + std::to_string(line) + "\r\n";
    return lines;
  }
  const std::string& received() { return sim.platform.line().received(); }
  int count_in(const std::string& text, const std::string& bytes) {
    int found = 0;
    for (auto at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++found;
    return found;
  }

  SimRun sim;
  ScriptedModem modem;
};

TEST_F(WholeRun, ObtainsBothReportsAndPutsThePhoneBackOnHook) {
  EXPECT_EQ(sim.run_program(), 0);
  EXPECT_EQ(received().substr(0, 11), "AT&M0\r\rATDT");
  const std::string tail = "\r\rMETRO CMH\rFP OH\rBYE\rATH1\r\rATH0\r\r";
  EXPECT_EQ(received().substr(received().size() - tail.size()), tail);
  EXPECT_EQ(sim.file("CMHL.DAT"), without_last(modem.local_reply));
  EXPECT_EQ(sim.file("OHS.DAT"), modem.state_reply);
  EXPECT_NE(sim.file("SR.LOG").find("Complete!\r\nAwaiting modem disconnect\r\nTaking the phone off hook\r\n"
                                    "The modem reports OK\r\n"),
            std::string::npos);
}

TEST_F(WholeRun, SkyrelayAnswersTheBareCaretWithItsCodeAndNeverLogsIt) {
  const SettingAccessCode code("");
  sim.options.access_code = &code;
  modem.greeting = "\r\nACCOUNT>";
  modem.other_reply = "\r\nWELCOME\r\nENTER COMMAND >";
  EXPECT_EQ(sim.run_program(), 0);
  EXPECT_EQ(count_in("KQVK\r", received()), 1);
  EXPECT_EQ(modem.service_lines().front(), "KQVK");
  EXPECT_EQ(sim.file("SR.LOG").find("KQVK"), std::string::npos);
  EXPECT_EQ(sim.platform.transcript_text().find("KQVK"), std::string::npos);
}

TEST_F(WholeRun, SkyrelayNpSendsNothingAndTheNumberDoesNotAnswerAsTheService) {
  modem.greeting = "\r\nACCOUNT>";
  modem.other_reply = "\r\nWELCOME\r\nENTER COMMAND >";
  EXPECT_EQ(sim.run_program(), 5);
  EXPECT_EQ(received().find("METRO"), std::string::npos);
  // The signature wait restarted the program once, on the secondary number.
  EXPECT_EQ(sim.platform.serial_opens(), 2);
  EXPECT_EQ(modem.dials(), 2);
  EXPECT_EQ(count_in("This number doesn't appear to be a Weathermation System", sim.file("SR.LOG")), 2);
}

TEST_F(WholeRun, AFailedCallIsRetriedOnTheSecondaryNumberInPlace) {
  modem.dial_responses = {ScriptedModem::result("NO CARRIER")};
  EXPECT_EQ(sim.run_program(), 0);
  EXPECT_EQ(sim.platform.serial_opens(), 2);
  EXPECT_EQ(count_in("ATH0\r\r", received()), 2);
  EXPECT_NE(sim.file("SR.LOG").find("*** Switching to Secondary phone number ***"), std::string::npos);
}

TEST_F(WholeRun, NoDialToneEndsWithExitStatusThree) {
  modem.dial_responses = {ScriptedModem::result("NO DIALTONE")};
  EXPECT_EQ(sim.run_program(), 3);
  EXPECT_EQ(modem.dials(), 1);
}

struct CutCaptureCase {
  const char* name;
  // The local and state replies; a reply without its closing prompt stops
  // there, and the service is silent from then on.
  bool local_cut;
  // F1 this long after the start, or 0 for none: the silence bound ends it.
  Millis f1_at;
  // The line that says which capture ended how.
  const char* cut_line;
};

void PrintTo(const CutCaptureCase& cut, std::ostream* out) { *out << cut.name; }

class CutCapture : public WholeRun, public ::testing::WithParamInterface<CutCaptureCase> {};

// A capture that its closing prompt did not end is no report, however many
// lines it holds: the report stays as it was, the run does not end
// "obtained", and the log says which capture stopped where.
TEST_P(CutCapture, NeverReplacesItsReport) {
  const CutCaptureCase& cut = GetParam();
  sim.write_config(config_lines_with({{15, "NONE"}}));
  sim.platform.memory_files().write("CMH2.DAT", "LAST NIGHT'S LOCAL REPORT");
  sim.platform.memory_files().write("OH2.DAT", "LAST NIGHT'S STATE REPORT");
  // Twelve lines and more, well past the line count that tells a short capture.
  if (cut.local_cut) {
    modem.local_reply = numbered_lines("METRO CMH", "TONIGHT...CLOUDY. LOW 25.", 12);
  } else {
    modem.state_reply = numbered_lines("FP OH", "SNOW SHOWERS NORTH.", 12);
  }
  modem.piece_delay_ms = 1000;
  if (cut.f1_at > 0) sim.platform.press_at(cut.f1_at, Key::f1);
  EXPECT_EQ(sim.run_program(), 5);
  const std::string log = sim.file("SR.LOG");
  EXPECT_NE(log.find(std::string(cut.cut_line) + "\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("* Weather information was obtained *"), std::string::npos);
  if (cut.local_cut) {
    EXPECT_EQ(sim.file("CMH2.DAT"), "LAST NIGHT'S LOCAL REPORT");
  }
  EXPECT_EQ(sim.file("OH2.DAT"), "LAST NIGHT'S STATE REPORT");
  EXPECT_TRUE(sim.platform.memory_files().exists(cut.local_cut ? "CMHL.DAT" : "OHS.DAT"));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, CutCapture,
    ::testing::Values(
        CutCaptureCase{"LocalBySilence", true, 0,
                       "The local forecast stopped after 362 bytes with no closing prompt; CMH2.DAT is left as it was"},
        CutCaptureCase{"StateBySilence", false, 0,
                       "The state forecast stopped after 286 bytes with no closing prompt; OH2.DAT is left as it was"},
        CutCaptureCase{"StateByF1", false, 100'000,
                       "The state forecast stopped after 286 bytes with no closing prompt; OH2.DAT is left as it was"}),
    case_name);

TEST_F(WholeRun, ADevicePulledOutMidCallIsReportedAndTheRunEnds) {
  modem.local_reply = "METRO CMH\r\n" + std::string(4000, 'L') + " >";
  modem.piece_delay_ms = 100;
  sim.platform.fail_serial_from(20'000, error_number::device_io_error);
  EXPECT_EQ(sim.run_program(), 5);
  EXPECT_NE(sim.file("SR.LOG").find("DEVICE I/O ERROR has been detected near program line :  2310 \r\n"),
            std::string::npos)
      << sim.file("SR.LOG");
  // A trapped error leaves TEMP.DAT and the modem alone.
  EXPECT_TRUE(sim.platform.memory_files().exists("TEMP.DAT"));
  EXPECT_EQ(received().find("ATH0"), std::string::npos);
  const std::string captured = sim.file("CMHL.DAT");
  EXPECT_FALSE(captured.empty());
  EXPECT_EQ(captured, modem.local_reply.substr(0, captured.size()));
}

}  // namespace
}  // namespace skyrelay::testing
