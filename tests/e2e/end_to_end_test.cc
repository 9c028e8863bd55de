// The real programs over a pseudo-terminal against modem-sim, with a fast
// clock: each scenario checks the exit status, the run log, the captures,
// the report files, the scratch file and the bytes the modem received.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <utility>

#include "tests/e2e/process.h"
#include "tests/e2e/pty_terminal.h"
#include "tests/support/config_file.h"
#include "tests/support/expected_title.h"

namespace skyrelay::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* primary = testing::demo_primary_number;
constexpr const char* secondary = testing::demo_secondary_number;
constexpr int run_limit_ms = 60000;
// How long a test waits for the program to show a text on its terminal.
constexpr int terminal_limit_ms = 30000;

std::vector<std::string> default_config() { return testing::demo_config_lines(); }

// The text with each "@" made the device.
std::string replaced(std::string text, const std::string& device) {
  for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + device.size()))
    text.replace(at, 1, device);
  return text;
}

class EndToEnd : public ::testing::Test {
 protected:
  // Every test has a lock directory of its own: /var/lock is not the tests' to use.
  void SetUp() override {
    directory_ = make_temporary_directory();
    locks_ = make_temporary_directory();
  }
  void TearDown() override {
    sim_.reset();
    if (!HasFailure()) {
      remove_tree(directory_);
      remove_tree(locks_);
    }
  }

  std::string path(const std::string& name) const { return directory_ + "/" + name; }
  std::string file(const std::string& name) const { return read_file(path(name)); }

  void start_sim(std::vector<std::string> options) {
    std::vector<std::string> argv{MODEM_SIM_BINARY, "--time-scale", "0.05", "--record", path("modem.rec")};
    argv.insert(argv.end(), options.begin(), options.end());
    sim_ = std::make_unique<Process>(argv, Process::Options{});
    const auto line = sim_->first_line(10000);
    ASSERT_TRUE(line.has_value()) << "modem-sim printed no terminal path";
    pty_ = *line;
  }

  void write_config(const std::map<int, std::string>& changes = {}) {
    write_file(path("SR.CFG"), testing::config_file_bytes(testing::with_lines(default_config(), changes)));
  }

  // The program writes a transcript, or draws on the terminal when given one.
  std::unique_ptr<Process> start_program(const std::string& binary, std::vector<std::string> arguments = {},
                                         const std::map<std::string, std::string>& environment = {},
                                         const std::string& transcript = "transcript.txt",
                                         const std::string& terminal = "") {
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Process::Options options;
    options.directory = directory_;
    options.output_file = path(transcript);
    options.terminal = terminal;
    // A terminal that can show the screen, whatever the tests were started from.
    options.environment = {
        {"SKYRELAY_COM1", pty_}, {"SKYRELAY_TIME_SCALE", "0.05"}, {"SKYRELAY_LOCK_DIR", locks_}, {"TERM", "xterm"}};
    for (const auto& [name, value] : environment) options.environment[name] = value;
    return std::make_unique<Process>(argv, options);
  }

  // The UUCP lock file of the emulator's terminal.
  std::string lock_file() const { return locks_ + "/LCK.." + std::filesystem::path(pty_).filename().string(); }
  bool no_locks_left() const { return std::filesystem::is_empty(locks_); }

  int run_program(const std::string& binary = SKYRELAY_BINARY) { return start_program(binary)->wait(run_limit_ms); }

  // Waits until the transcript shows the text.
  bool wait_for_screen(const std::string& text) { return wait_for_text("transcript.txt", text); }
  bool wait_for_log(const std::string& text) { return wait_for_text("SR.LOG", text); }
  bool wait_for_text(const std::string& name, const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
      if (file(name).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Starts the program drawing its screen on the terminal, in a session of
  // its own; the terminal keeps no copy of the program's side, so its
  // output ends with the program.
  std::unique_ptr<Process> start_on(PtyTerminal& terminal) {
    auto program = start_program(SKYRELAY_BINARY, {}, {}, "transcript.txt", terminal.device());
    terminal.close_program_side();
    return program;
  }

  // Checks that SR.LOG holds the lines in this order.
  void expect_log_lines(const std::vector<std::string>& lines) {
    const std::string text = log();
    std::size_t at = 0;
    for (const auto& line : lines) {
      at = text.find(line + "\r\n", at);
      ASSERT_NE(at, std::string::npos) << "missing or out of order in SR.LOG: " << line << "\n" << text;
    }
  }

  // What the modem received, once the emulator has written it all out.
  std::string modem_received() {
    sim_.reset();
    return file("modem.rec");
  }

  std::string log() const { return file("SR.LOG"); }
  bool has(const std::string& text, const std::string& in) const { return in.find(text) != std::string::npos; }
  int count(const std::string& text, const std::string& in) const {
    int found = 0;
    for (auto at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++found;
    return found;
  }

  std::string directory_;
  std::string locks_;
  std::string pty_;
  std::unique_ptr<Process> sim_;
};

std::string dial(const char* number) { return std::string("ATDT") + number + "\r\r"; }

const std::string init = "ATZ\r\r";
const std::string dialogue = "METRO CMH\rFP OH\rBYE\r";
const std::string release_and_end = "ATH1\r\rATH0\r\r";
// A call the program leaves still up: the escape, then ATH0 once the modem
// has said OK.
const std::string hang_up = "+++ATH0\r";
const std::string full_call = init + dial(primary) + dialogue + release_and_end;
const char* const calling_primary = "Calling the Primary telephone number - 1-800-555-0123";

// One run of a table: how the emulator behaves, what SR.CFG says, and
// everything the run must leave behind.
struct Scenario {
  const char* name;
  std::vector<std::string> sim_options;
  std::map<int, std::string> config;
  const char* binary = SKYRELAY_BINARY;
  // Sent to the program once the screen shows the text.
  const char* signal_when = nullptr;
  int signal = 0;

  int exit_status = 0;
  std::string modem_bytes;
  // In this order in SR.LOG; no SR.LOG at all when empty.
  std::vector<std::string> log_lines;
  bool captures = true;
  bool reports = true;
};

const Scenario scenarios[] = {
    {"FullMode",
     {},
     {},
     SKYRELAY_BINARY,
     nullptr,
     0,
     0,
     full_call,
     {"Full Edit invoked", "Finished!", "Putting the phone on hook", "* Weather information was obtained *"}},
    {"JetMode",
     {"--bps", "0"},
     {{16, "JET"}},
     SKYRELAY_BINARY,
     nullptr,
     0,
     0,
     full_call,
     {"Finished!", "* Weather information was obtained *"}},
    {"BusyThenSecondary",
     {"--number", std::string(primary) + "=busy", "--bps", "0"},
     {{12, "1"}},
     SKYRELAY_BINARY,
     nullptr,
     0,
     0,
     init + dial(primary) + dial(primary) + "ATH0\r\r" + init + dial(secondary) + dialogue + release_and_end,
     {"Retrying the call - attempt # 1 of 1 ", "Unable to connect!", "*** Switching to Secondary phone number ***",
      "Calling the Secondary telephone number - 1-800-555-0199", "* Weather information was obtained *"}},
    {"NoDialTone",
     {"--default", "nodialtone"},
     {},
     SKYRELAY_BINARY,
     nullptr,
     0,
     3,
     init + dial(primary) + "ATH0\r\r",
     {"Program ending", "*            E R R O R  # 3            *"},
     false,
     false},
    {"SignatureTimeOutRestarts",
     {"--no-prompt"},
     {},
     SKYRELAY_BINARY,
     nullptr,
     0,
     5,
     init + dial(primary) + hang_up + init + dial(secondary) + hang_up + "ATH0\r\r",
     {"Calling the Primary telephone number - 1-800-555-0123",
      "Calling the Secondary telephone number - 1-800-555-0199", "*            E R R O R  # 5            *"},
     false,
     false},
    {"ChallengeAnsweredBySkyrelay",
     {"--challenge", "--bps", "0"},
     {},
     SKYRELAY_BINARY,
     nullptr,
     0,
     0,
     init + dial(primary) + "KQVK\r" + dialogue + release_and_end,
     {"* Weather information was obtained *"}},
    // A host that greets the moment the call is up: the greeting comes in
    // the same read as CONNECT.
    {"GreetingWithTheConnect",
     {"--greeting-delay", "0"},
     {},
     SKYRELAY_BINARY,
     nullptr,
     0,
     0,
     full_call,
     {"Weathermation System detected!", "* Weather information was obtained *"}},
    {"ChallengeWithTheConnectAnsweredBySkyrelay",
     {"--challenge", "--greeting-delay", "0", "--bps", "0"},
     {},
     SKYRELAY_BINARY,
     nullptr,
     0,
     0,
     init + dial(primary) + "KQVK\r" + dialogue + release_and_end,
     {"* Weather information was obtained *"}},
    {"ChallengeNotAnsweredBySkyrelayNp",
     {"--challenge", "--bps", "0"},
     {{15, "NONE"}},
     SKYRELAY_NP_BINARY,
     nullptr,
     0,
     5,
     init + dial(primary) + hang_up + "ATH0\r\r",
     {"*            E R R O R  # 5            *"},
     false,
     false},
    {"Nolog", {"--bps", "0"}, {{13, "nolog"}}, SKYRELAY_BINARY, nullptr, 0, 0, full_call, {}},
    {"SigintDuringTheBusyWait",
     {"--default", "busy"},
     {},
     SKYRELAY_BINARY,
     "The line is busy - will retry in about 30 seconds",
     SIGINT,
     5,
     init + dial(primary),
     {"SIGINT received: taken as F1", "F1 key pressed - User Abort!", "Program ending",
      "*            E R R O R  # 5            *"},
     false,
     false},
    {"SighupDuringTheBusyWait",
     {"--default", "busy"},
     {},
     SKYRELAY_BINARY,
     "The line is busy - will retry in about 30 seconds",
     SIGHUP,
     3,
     init + dial(primary),
     {"SIGHUP received: the run is stopped; a later run may succeed", "Program ending",
      "*            E R R O R  # 3            *"},
     false,
     false},
    {"SigtermDuringTheBusyWait",
     {"--default", "busy"},
     {},
     SKYRELAY_NP_BINARY,
     "The line is busy - will retry in about 30 seconds",
     SIGTERM,
     3,
     init + dial(primary),
     {"SIGTERM received: the run is stopped; a later run may succeed", "Program ending",
      "*            E R R O R  # 3            *"},
     false,
     false},
    {"Sigusr1RestartsOnTheSecondaryNumber",
     {"--number", std::string(primary) + "=silent", "--bps", "0"},
     {},
     SKYRELAY_BINARY,
     "Calling the Primary telephone number",
     SIGUSR1,
     0,
     init + dial(primary) + init + dial(secondary) + dialogue + release_and_end,
     {"SIGUSR1 received: taken as F4", "F4 key pressed", "*** Switching to Secondary phone number ***",
      "Calling the Secondary telephone number - 1-800-555-0199", "* Weather information was obtained *"}},
    // A modem that is switched off: the run ends by itself, and a later
    // run may find it on again.
    {"MuteModem",
     {"--mute"},
     {},
     SKYRELAY_BINARY,
     nullptr,
     0,
     3,
     init + "ATH0\r\r",
     {"Sending the init string to the modem",
      "The modem did not answer within 30 seconds: is it switched on and connected?", "Unable to initialize!",
      "Program ending", "*            E R R O R  # 3            *"},
     false,
     false},
    // A dial that never gives a result word goes the way of NO ANSWER.
    {"DialWithoutAResultWord",
     {"--number", std::string(primary) + "=silent", "--bps", "0"},
     {},
     SKYRELAY_BINARY,
     nullptr,
     0,
     0,
     init + dial(primary) + "ATH0\r\r" + init + dial(secondary) + dialogue + release_and_end,
     {calling_primary, "The modem gave no result within 300 seconds of the dial", "There was no answer",
      "Unable to connect!", "*** Switching to Secondary phone number ***",
      "Calling the Secondary telephone number - 1-800-555-0199", "* Weather information was obtained *"}},
    {"IncompleteCaptureOnBothNumbers",
     {"--truncate=3", "--bps", "0"},
     {},
     SKYRELAY_BINARY,
     nullptr,
     0,
     5,
     init + dial(primary) + dialogue + "ATH1\r\rATH0\r\r" + init + dial(secondary) + dialogue + release_and_end,
     {"*** Switching to Secondary phone number ***", "*            E R R O R  # 5            *"},
     true,
     false},
};

// Test names show the scenario's name, not its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class EndToEndTable : public EndToEnd, public ::testing::WithParamInterface<Scenario> {};

TEST_P(EndToEndTable, LeavesWhatTheRunMust) {
  const Scenario& scenario = GetParam();
  start_sim(scenario.sim_options);
  write_config(scenario.config);
  auto program = start_program(scenario.binary);
  if (scenario.signal_when != nullptr) {
    ASSERT_TRUE(wait_for_screen(scenario.signal_when));
    program->signal(scenario.signal);
  }
  EXPECT_EQ(program->wait(run_limit_ms), scenario.exit_status);
  EXPECT_EQ(modem_received(), scenario.modem_bytes);
  EXPECT_FALSE(file_exists(path("TEMP.DAT")));
  if (scenario.log_lines.empty()) {
    EXPECT_FALSE(file_exists(path("SR.LOG")));
  } else {
    expect_log_lines(scenario.log_lines);
  }
  EXPECT_EQ(file_exists(path("CMHL.DAT")), scenario.captures);
  EXPECT_EQ(file_exists(path("OHS.DAT")), scenario.captures);
  if (scenario.captures) {
    EXPECT_EQ(file("CMHL.DAT").substr(0, 9), "METRO CMH");
    EXPECT_EQ(file("OHS.DAT").substr(0, 5), "FP OH");
    EXPECT_EQ(file("OHS.DAT").substr(file("OHS.DAT").size() - 2), " >");
  }
  for (const char* report : {"CMH2.DAT", "OH2.DAT"}) {
    EXPECT_EQ(file_exists(path(report)), scenario.reports) << report;
    if (scenario.reports) {
      EXPECT_TRUE(has("\r\n \r\n" + expected_title + " - ", file(report))) << report;
    }
  }
  EXPECT_FALSE(has("KQVK", log() + file("transcript.txt"))) << "the access code was shown or logged";
  EXPECT_TRUE(no_locks_left()) << "the lock file outlived the run";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EndToEndTable, ::testing::ValuesIn(scenarios),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// A hang-up is no user's abort: the run is stopped as on F1, and may be tried again.
const std::vector<std::string> orderly_hang_up = {calling_primary,
                                                  "SIGHUP received: the run is stopped; a later run may succeed",
                                                  "Program ending", "*            E R R O R  # 3            *"};

// The state letter of /proc/PID/stat: 'T' for a stopped process.
char process_state(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto end_of_name = stat.rfind(')');
  return end_of_name == std::string::npos || end_of_name + 2 >= stat.size() ? '?' : stat[end_of_name + 2];
}

struct SignalPair {
  const char* name;
  int first;
  int second;
};

void PrintTo(const SignalPair& pair, std::ostream* out) { *out << pair.name; }

class SecondSignal : public EndToEnd, public ::testing::WithParamInterface<SignalPair> {};

// Both come while the program is stopped, so it cannot take the first
// before the second is there (one signal sent twice would be one then).
// It ends at once: status 5, what it had logged kept, no orderly ending.
TEST_P(SecondSignal, EndsTheRunAtOnceBeforeTheFirstIsTaken) {
  start_sim({"--default", "silent"});
  write_config();
  auto program = start_program(SKYRELAY_BINARY);
  ASSERT_TRUE(wait_for_log(calling_primary));
  program->signal(SIGSTOP);
  for (int i = 0; i < 3000 && process_state(program->pid()) != 'T'; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(process_state(program->pid()), 'T');
  program->signal(GetParam().first);
  program->signal(GetParam().second);
  program->signal(SIGCONT);
  EXPECT_EQ(program->wait(run_limit_ms), 5);
  const std::string text = log();
  EXPECT_TRUE(has(calling_primary, text)) << text;
  EXPECT_FALSE(has("F1 key pressed", text)) << text;
  EXPECT_FALSE(has("Program ending", text)) << text;
  EXPECT_EQ(modem_received(), init + dial(primary));
}

INSTANTIATE_TEST_SUITE_P(Pairs, SecondSignal,
                         ::testing::Values(SignalPair{"IntTerm", SIGINT, SIGTERM},
                                           SignalPair{"TermHup", SIGTERM, SIGHUP},
                                           SignalPair{"HupInt", SIGHUP, SIGINT}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// The terminal the program draws on hangs up, as when the SSH session
// drops: the run ends as on F1, with the log complete and TEMP.DAT deleted,
// and a later run may succeed.
TEST_F(EndToEnd, ATerminalHangUpEndsTheRunAsF1) {
  start_sim({"--default", "silent"});
  write_config();
  PtyTerminal terminal(25, 80, PtyTerminal::Modes::the_kernels);
  auto program = start_on(terminal);
  ASSERT_TRUE(wait_for_log(calling_primary));
  ASSERT_TRUE(terminal.wait_for_output("Program Status", terminal_limit_ms));
  terminal.hang_up();
  EXPECT_EQ(program->wait(run_limit_ms), 3);
  expect_log_lines(orderly_hang_up);
  EXPECT_FALSE(file_exists(path("TEMP.DAT")));
  EXPECT_EQ(modem_received(), init + dial(primary));
}

// A SIGHUP with the terminal still there (sent by a supervisor): the
// terminal gets its modes back at once, and the ending that follows goes
// to the log only, nothing of it to the terminal.
TEST_F(EndToEnd, AfterSighupNothingMoreIsDrawnOnTheTerminal) {
  start_sim({"--default", "silent"});
  write_config();
  PtyTerminal terminal(25, 80, PtyTerminal::Modes::the_kernels);
  auto program = start_on(terminal);
  ASSERT_TRUE(wait_for_log(calling_primary));
  ASSERT_TRUE(terminal.wait_for_output("Program Status", terminal_limit_ms));
  ASSERT_EQ(terminal.local_modes() & ICANON, 0u);
  program->signal(SIGHUP);
  EXPECT_EQ(program->wait(run_limit_ms), 3);
  expect_log_lines(orderly_hang_up);
  EXPECT_NE(terminal.local_modes() & (ICANON | ECHO), 0u);
  EXPECT_TRUE(terminal.wait_for_end(terminal_limit_ms)) << "the program's output did not end";
  const std::string shown = terminal.output();
  EXPECT_NE(shown.rfind("\x1b[?25h"), std::string::npos);
  EXPECT_FALSE(has("User Abort", shown));
  EXPECT_FALSE(has("Program ending", shown));
  EXPECT_FALSE(has("E R R O R", shown));
  EXPECT_EQ(modem_received(), init + dial(primary));
}

TEST_F(EndToEnd, FullModeRestoresCaseAndJetModeKeepsCapitals) {
  start_sim({"--bps", "0"});
  write_config();
  ASSERT_EQ(run_program(), 0);
  const std::string full = file("CMH2.DAT");
  EXPECT_NE(full.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  write_config({{16, "JET"}});
  ASSERT_EQ(start_program(SKYRELAY_BINARY, {"--edit-only"})->wait(run_limit_ms), 0);
  const std::string jet = file("CMH2.DAT");
  const std::string body = jet.substr(0, jet.find("Skyrelay [Dos]"));
  EXPECT_FALSE(body.empty());
  EXPECT_EQ(body.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
}

TEST_F(EndToEnd, UnavailableLocalReportLeavesItsFileAlone) {
  start_sim({"--bps", "0"});
  write_config({{3, "XYZ"}, {4, "XYZ2.DAT"}});
  write_file(path("XYZ2.DAT"), "yesterday\r\n");
  EXPECT_EQ(run_program(), 0);
  EXPECT_EQ(file("XYZ2.DAT"), "yesterday\r\n");
  EXPECT_TRUE(has("Some or all of the local forecast is unavailable\r\nThe local report XYZ2.DAT is left as it was\r\n",
                  log()));
  EXPECT_TRUE(has("* Weather information was obtained *", log()));
  EXPECT_TRUE(has(expected_title + " - ", file("OH2.DAT")));
  EXPECT_TRUE(has("is unavailable.", file("XYZL.DAT")));
  EXPECT_FALSE(file_exists(path("TEMP.DAT")));
  EXPECT_EQ(modem_received(), init + dial(primary) + "METRO XYZ\rFP OH\rBYE\r" + release_and_end);
}

TEST_F(EndToEnd, EditOnlyEditsTheCapturesAgainWithoutCalling) {
  start_sim({"--bps", "0"});
  write_config();
  ASSERT_EQ(run_program(), 0);
  const std::string first = file("CMH2.DAT");
  std::remove(path("CMH2.DAT").c_str());
  write_config({{16, "JET"}});
  EXPECT_EQ(start_program(SKYRELAY_BINARY, {"--edit-only"})->wait(run_limit_ms), 0);
  EXPECT_FALSE(file("CMH2.DAT").empty());
  EXPECT_NE(file("CMH2.DAT"), first);
  EXPECT_EQ(modem_received(), full_call);
}

// The service's text as it goes out on the line: every line ended by CR LF.
std::string with_cr_lf(const std::string& lines) {
  std::string wire;
  for (char c : lines) {
    if (c == '\n') wire += '\r';
    wire += c;
  }
  return wire;
}

// Far more than the receive queue holds, sent as fast as the pty takes it:
// the program holds the peer back instead of losing bytes.
TEST_F(EndToEnd, AnUnpacedReportOfSeveralMegabytesArrivesByteForByte) {
  const std::string reports = path("reports");
  ASSERT_EQ(mkdir(reports.c_str(), 0755), 0);
  std::string local = "FPUS51 KILN 140815\nZFPCMH\nZONE FORECAST PRODUCT FOR THE COLUMBUS METROPOLITAN AREA\n";
  for (int line = 0; local.size() < (3u << 20); ++line) {
    local += ".PERIOD " + std::to_string(line) + "...MOSTLY SUNNY. HIGHS IN THE LOWER 60S. WEST WINDS 5 TO 10 MPH.\n";
  }
  std::string state = "FPUS61 KILN 140815\nSTATE FORECAST SUMMARY FOR OHIO\n";
  for (int line = 0; line < 20; ++line)
    state += "NORTHERN OHIO...CLOUDY WITH A CHANCE OF RAIN " + std::to_string(line) + ".\n";
  write_file(reports + "/METRO-CMH.txt", local);
  write_file(reports + "/FP-OH.txt", state);
  start_sim({"--bps", "0", "--reports", reports});
  write_config();
  EXPECT_EQ(run_program(), 0);
  EXPECT_TRUE(file("CMHL.DAT") == "METRO CMH\r\n" + with_cr_lf(local) + "\r\n ")
      << "the local capture holds " << file("CMHL.DAT").size() << " bytes";
  EXPECT_TRUE(file("OHS.DAT").starts_with("FP OH\r\n" + with_cr_lf(state) + "\r\n"));
  EXPECT_TRUE(file("OHS.DAT").ends_with(" >"));
  EXPECT_TRUE(has("\r\n \r\n" + expected_title + " - ", file("CMH2.DAT")));
  EXPECT_FALSE(has("COMM-BUFFER OVERFLOW", log()));
  EXPECT_EQ(modem_received(), full_call);
}

// The length of the longest CR LF ended line of the file, and its size,
// read a line at a time.
std::pair<std::size_t, std::size_t> longest_line_and_size(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::size_t longest = 0;
  std::size_t size = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    longest = std::max(longest, line.size());
    size += line.size() + 2;
  }
  return {longest, size};
}

// A line of 100 MiB in the local report: the capture holds it byte for
// byte, the report holds it in lines of at most 64 KiB, and the program's
// resident memory stays under 16 MiB throughout.
TEST_F(EndToEnd, ALineOf100MiBIsCapturedWholeAndEditedInBoundedMemory) {
#if defined(SKYRELAY_SANITIZED)
  GTEST_SKIP() << "the sanitizers' own memory would be measured";
#endif
  constexpr std::size_t line_bytes = std::size_t{100} << 20;
  constexpr std::size_t longest_report_line = 64 * 1024;
  constexpr long most_resident_kib = 16 * 1024;
  const std::string reports = path("reports");
  ASSERT_EQ(mkdir(reports.c_str(), 0755), 0);
  std::string local = "FPUS51 KILN 140815\nZFPCMH\nZONE FORECAST PRODUCT FOR THE COLUMBUS METROPOLITAN AREA\n";
  const std::string phrase = "CLOUDY WITH A CHANCE OF SNOW IN SOUTHWESTERN OHIO. LOWS 25 TO 30 ";
  while (local.size() < line_bytes) local += phrase;
  local += "\n";
  for (int line = 0; line < 10; ++line)
    local += ".TONIGHT...MOSTLY CLOUDY. LOWS AROUND " + std::to_string(20 + line) + ".\n";
  write_file(reports + "/METRO-CMH.txt", local);
  std::string state = "FPUS61 KILN 140815\nSTATE FORECAST SUMMARY FOR OHIO\n";
  for (int line = 0; line < 20; ++line)
    state += "NORTHERN OHIO...CLOUDY WITH A CHANCE OF RAIN " + std::to_string(line) + ".\n";
  write_file(reports + "/FP-OH.txt", state);
  const std::string capture = "METRO CMH\r\n" + with_cr_lf(local) + "\r\n ";
  local = {};
  start_sim({"--bps", "0", "--reports", reports});
  write_config();
  // GNU time measures the program alone, not this test that starts it.
  ASSERT_EQ(start_program("/usr/bin/time", {"-f", "%M", "-o", path("peak.txt"), SKYRELAY_BINARY})->wait(run_limit_ms),
            0)
      << log();
  const long peak_kib = std::atol(file("peak.txt").c_str());
  RecordProperty("peak_resident_kib", static_cast<int>(peak_kib));
  EXPECT_GT(peak_kib, 0);
  EXPECT_LT(peak_kib, most_resident_kib) << "peak resident memory in KiB";
  EXPECT_TRUE(file("CMHL.DAT") == capture) << "the capture differs";
  const auto [longest, size] = longest_line_and_size(path("CMH2.DAT"));
  EXPECT_EQ(longest, longest_report_line);
  EXPECT_GT(size, line_bytes);
  EXPECT_TRUE(has(expected_title + " - ", file("OH2.DAT")));
}

// A line of 100 MB in SR.CFG: the check reads a bounded piece of it, says
// which line it is, reads the lines after it as the lines they are, and
// stays under 16 MiB of resident memory.
TEST_F(EndToEnd, ACheckOfASettingsFileWithALineOf100MBStaysInBoundedMemory) {
#if defined(SKYRELAY_SANITIZED)
  GTEST_SKIP() << "the sanitizers' own memory would be measured";
#endif
  constexpr long most_resident_kib = 16 * 1024;
  start_sim({"--bps", "0"});
  std::vector<std::string> lines = default_config();
  lines[5] = "ATDT" + std::string(100'000'000, '9');
  lines[12] = "logg";
  write_file(path("SR.CFG"), testing::config_file_bytes(lines));
  ASSERT_EQ(start_program("/usr/bin/time", {"-f", "%M", "-o", path("peak.txt"), SKYRELAY_BINARY, "--check"})
                ->wait(run_limit_ms),
            0)
      << log();
  const long peak_kib = std::atol(file("peak.txt").c_str());
  RecordProperty("peak_resident_kib", static_cast<int>(peak_kib));
  EXPECT_GT(peak_kib, 0);
  EXPECT_LT(peak_kib, most_resident_kib) << "peak resident memory in KiB";
  expect_log_lines({"SR.CFG line 13 is LOGG, not NOLOG: the log stays on",
                    "SR.CFG line 6 is longer than 4096 characters: a run takes its first 4096",
                    "Check passed with 3 warnings: the port opened and the modem answered OK"});
}

TEST_F(EndToEnd, UnknownArgumentsTouchNoFile) {
  write_config();
  Process::Options options;
  options.directory = directory_;
  options.output_file = path("usage.txt");
  EXPECT_EQ(Process({SKYRELAY_BINARY, "--frobnicate"}, options).wait(run_limit_ms), 5);
  EXPECT_FALSE(file_exists(path("TEMP.DAT")));
  EXPECT_FALSE(file_exists(path("SR.LOG")));
  EXPECT_EQ(file("usage.txt"), "skyrelay: unknown option '--frobnicate'\nTry 'skyrelay --help'.\n");
}

TEST_F(EndToEnd, AWrongOptionIsOneLineAndAPointerToTheHelpUnderTheProgramsOwnName) {
  struct Case {
    std::string binary;
    std::vector<std::string> arguments;
    std::string output;
  };
  const Case cases[] = {
      {SKYRELAY_NP_BINARY, {"-x"}, "skyrelay-np: unknown option '-x'\nTry 'skyrelay-np --help'.\n"},
      {SKYRELAY_BINARY, {"call"}, "skyrelay: unknown argument 'call'\nTry 'skyrelay --help'.\n"},
      {SKYRELAY_BINARY,
       {"--check", "--new-config"},
       "skyrelay: --check, --edit-only and --new-config exclude each other\nTry 'skyrelay --help'.\n"},
      {SKYRELAY_BINARY, {"-C"}, "skyrelay: -C and --directory need a directory\nTry 'skyrelay --help'.\n"},
      {SKYRELAY_BINARY, {"--directory="}, "skyrelay: -C and --directory need a directory\nTry 'skyrelay --help'.\n"},
      {SKYRELAY_BINARY,
       {"--check", "--dir"},
       "skyrelay: -C and --directory need a directory\nTry 'skyrelay --help'.\n"},
      {SKYRELAY_BINARY, {"--help=all"}, "skyrelay: option '--help' takes no value\nTry 'skyrelay --help'.\n"},
      {SKYRELAY_BINARY, {"--check=yes"}, "skyrelay: option '--check' takes no value\nTry 'skyrelay --help'.\n"},
      // After "--" nothing is an option.
      {SKYRELAY_BINARY, {"--", "--check"}, "skyrelay: unknown argument '--check'\nTry 'skyrelay --help'.\n"},
      {SKYRELAY_BINARY, {"-xh"}, "skyrelay: unknown option '-x'\nTry 'skyrelay --help'.\n"},
      {SKYRELAY_BINARY, {"call", "--check"}, "skyrelay: unknown argument 'call'\nTry 'skyrelay --help'.\n"},
      {SKYRELAY_BINARY,
       {"--ch", "--ed"},
       "skyrelay: --check, --edit-only and --new-config exclude each other\nTry 'skyrelay --help'.\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{c.binary};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    Process::Options options;
    options.directory = directory_;
    options.output_file = path("usage.txt");
    EXPECT_EQ(Process(argv, options).wait(run_limit_ms), 5) << c.output;
    EXPECT_EQ(file("usage.txt"), c.output);
  }
}

// The options as GNU programs take them: a value joined by "=" or given as
// the next argument, a long option by any unique abbreviation, options in
// any order and after "-C".
TEST_F(EndToEnd, OptionsFollowTheGnuConventions) {
  const std::vector<std::vector<std::string>> spellings = {
      {"--directory=a", "--new-config"},
      {"--directory", "b", "--new-config"},
      {"-Cc", "--new-config"},
      {"--new", "-C", "d"},
      {"--n", "--dir=e"},
  };
  char sub = 'a';
  for (const std::vector<std::string>& arguments : spellings) {
    const std::string directory(1, sub++);
    fs::create_directory(path(directory));
    std::vector<std::string> argv{SKYRELAY_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Process::Options options;
    options.directory = directory_;
    options.output_file = path("new.txt");
    EXPECT_EQ(Process(argv, options).wait(run_limit_ms), 0) << arguments.front() << ": " << file("new.txt");
    EXPECT_TRUE(file_exists(path(directory + "/SR.CFG"))) << arguments.front();
  }
  Process::Options options;
  options.directory = directory_;
  options.output_file = path("version.txt");
  EXPECT_EQ(Process({SKYRELAY_BINARY, "--vers"}, options).wait(run_limit_ms), 0);
  EXPECT_EQ(file("version.txt"), std::string("skyrelay ") + SKYRELAY_VERSION + "\n");
}

// The help is what a sysop looks up at the prompt: every option, every
// variable, the exit statuses, within 80 columns, and where the rest is.
TEST_F(EndToEnd, DashHIsTheHelpAndItNamesOptionsEnvironmentAndExitStatusIn80Columns) {
  struct Case {
    const char* binary;
    bool names_access_code;
  };
  for (const Case& c : {Case{SKYRELAY_BINARY, true}, Case{SKYRELAY_NP_BINARY, false}}) {
    Process::Options options;
    options.directory = directory_;
    options.output_file = path("help.txt");
    EXPECT_EQ(Process({c.binary, "--help"}, options).wait(run_limit_ms), 0);
    const std::string help = file("help.txt");
    options.output_file = path("h.txt");
    EXPECT_EQ(Process({c.binary, "-h"}, options).wait(run_limit_ms), 0);
    EXPECT_EQ(file("h.txt"), help);
    for (const char* topic :
         {"-C DIR, --directory=DIR", "--check", "--edit-only", "--new-config", "-h, --help", "--version",
          "SKYRELAY_COM1", "SKYRELAY_COM2", "SKYRELAY_LOCK_DIR", "SKYRELAY_TIME_SCALE", "NO_COLOR", "TERM", "SIGUSR1",
          "CR LF, CR or LF", "Exit status:\n  0  ", "\n  3  ", "\n  5  ", "skyrelay(1)"})
      EXPECT_TRUE(has(topic, help)) << c.binary << ": " << topic;
    EXPECT_EQ(has("SKYRELAY_ACCESS_CODE", help), c.names_access_code) << c.binary;
    std::size_t line_start = 0;
    for (std::size_t end = help.find('\n'); end != std::string::npos; end = help.find('\n', line_start)) {
      EXPECT_LE(end - line_start, 80u) << c.binary << ": " << help.substr(line_start, end - line_start);
      line_start = end + 1;
    }
    EXPECT_EQ(line_start, help.size()) << "the help ends with a line end";
  }
}

// The title is the project's release that --version prints, without its
// patch number.
TEST_F(EndToEnd, TheTitleShowsTheReleaseThatVersionPrints) {
  Process::Options options;
  options.directory = directory_;
  options.output_file = path("version.txt");
  EXPECT_EQ(Process({SKYRELAY_BINARY, "--version"}, options).wait(run_limit_ms), 0);
  const std::string release = SKYRELAY_VERSION;
  EXPECT_EQ(file("version.txt"), "skyrelay " + release + "\n");
  EXPECT_EQ(expected_title, "Skyrelay [Dos] (R) " + release.substr(0, release.rfind('.')));
}

TEST_F(EndToEnd, TheStartingConfigurationChecksWithoutAWarningAndIsNeverWrittenOver) {
  start_sim({"--bps", "0"});
  Process::Options options;
  options.directory = directory_;
  options.output_file = path("new.txt");
  EXPECT_EQ(Process({SKYRELAY_BINARY, "-C", directory_, "--new-config"}, options).wait(run_limit_ms), 0);
  const std::string written = file("SR.CFG");
  EXPECT_EQ(written,
            "COM1:\r\n2400\r\nCMH\r\nCMH2.DAT\r\n18005550123\r\nATDT\r\nAT&M0\r\nOH\r\nCOLOR\r\n15\r\n3\r\n"
            "3\r\nLOG\r\nBEEP\r\n18005550199\r\nFULL\r\nOH2.DAT\r\nYES\r\n");
  EXPECT_TRUE(has("Wrote SR.CFG with every default in ", file("new.txt")));
  EXPECT_EQ(start_program(SKYRELAY_BINARY, {"--check"})->wait(run_limit_ms), 0);
  EXPECT_FALSE(has("SR.CFG line", log())) << log();
  EXPECT_TRUE(has("Check passed: the port opened and the modem answered OK\r\n", log())) << log();

  write_file(path("SR.CFG"), "mine\r\n");
  EXPECT_EQ(Process({SKYRELAY_BINARY, "--new-config"}, options).wait(run_limit_ms), 5);
  EXPECT_EQ(file("SR.CFG"), "mine\r\n");
  EXPECT_TRUE(has("SR.CFG is not written", file("new.txt"))) << file("new.txt");
  fs::remove(path("SR.CFG"));
  write_file(path("sr.cfg"), "mine too\r\n");
  EXPECT_EQ(Process({SKYRELAY_BINARY, "--new-config"}, options).wait(run_limit_ms), 5);
  EXPECT_FALSE(file_exists(path("SR.CFG"))) << "sr.cfg is the file a run reads";
  EXPECT_EQ(file("sr.cfg"), "mine too\r\n");
}

// A run would make the call and then fail at the write: the check fails
// too, after trying the modem, and names the file as written and in full.
TEST_F(EndToEnd, ACheckFailsOnAReportWhoseDirectoryIsMissingAndNamesItAsWritten) {
  start_sim({"--bps", "0"});
  fs::create_directory(path("boards"));
  write_config({{4, "nodir/wx.txt"}, {17, "boards/state.txt"}, {13, "logg"}});
  EXPECT_EQ(start_program(SKYRELAY_BINARY, {"--check"})->wait(run_limit_ms), 5);
  expect_log_lines({"SR.CFG line 4 names nodir/wx.txt (" + fs::canonical(directory_).string() +
                        "/nodir/wx.txt), which cannot be written (there is no directory NODIR): a run makes the "
                        "call and then fails to write the report",
                    "SR.CFG line 13 is LOGG, not NOLOG: the log stays on", "The modem reports OK",
                    "Check failed with 1 warning: SR.CFG holds a value a run fails on after the call (the port "
                    "opened)"});
  EXPECT_FALSE(has("line 17", log())) << "a directory found case-blind is writable";
}

TEST_F(EndToEnd, NoColorDrawsTheScreenWithoutAColorCode) {
  start_sim({"--bps", "0"});
  write_config();
  PtyTerminal terminal(25, 80);
  auto program = start_program(SKYRELAY_BINARY, {}, {{"NO_COLOR", "1"}}, "transcript.txt", terminal.device());
  terminal.close_program_side();
  EXPECT_EQ(program->wait(run_limit_ms), 0);
  ASSERT_TRUE(terminal.wait_for_end(10000));
  const std::string out = terminal.output();
  EXPECT_TRUE(has("Weather information was obtained", out));
  for (std::size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    const std::size_t end = out.find_first_not_of("0123456789;?", at + 2);
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(out[end], 'm') << "a colour code: " << ::testing::PrintToString(out.substr(at, end - at + 1));
  }
  const testing::TerminalModel shown = terminal.screen();
  for (int row = 1; row <= shown.rows(); ++row) {
    for (int column = 1; column <= shown.columns(); ++column) {
      ASSERT_EQ(shown.at(row, column).foreground, 39) << row << "," << column;
      ASSERT_EQ(shown.at(row, column).background, 49) << row << "," << column;
    }
  }
}

TEST_F(EndToEnd, ADumbTerminalGetsThePlainTranscriptAndSignalsStillAct) {
  for (const char* term : {"dumb", ""}) {
    SCOPED_TRACE(std::string("TERM=") + term);
    start_sim({"--default", "busy"});
    write_config();
    PtyTerminal terminal(25, 80, PtyTerminal::Modes::the_kernels);
    const unsigned modes_before = terminal.local_modes();
    auto program = start_program(SKYRELAY_BINARY, {}, {{"TERM", term}}, "transcript.txt", terminal.device());
    terminal.close_program_side();
    ASSERT_TRUE(terminal.wait_for_output("The line is busy", terminal_limit_ms)) << terminal.output();
    EXPECT_EQ(terminal.local_modes(), modes_before) << "keys are not read: the modes stay";
    program->signal(SIGINT);
    EXPECT_EQ(program->wait(run_limit_ms), 5);
    ASSERT_TRUE(terminal.wait_for_end(10000));
    const std::string out = terminal.output();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape code at all";
    EXPECT_TRUE(has("Configuration File Settings :", out));
    EXPECT_TRUE(has("F1 key pressed - User Abort!", log())) << log();
    sim_.reset();
  }
}

TEST_F(EndToEnd, ASignalTakenAsF1EndsTheLogWithTheEndTimeAndStatus) {
  start_sim({"--default", "busy"});
  write_config();
  auto program = start_program(SKYRELAY_BINARY);
  ASSERT_TRUE(wait_for_log("The line is busy"));
  program->signal(SIGINT);
  EXPECT_EQ(program->wait(run_limit_ms), 5);
  const std::string text = log();
  const auto last = text.rfind("\r\n", text.size() - 3);
  ASSERT_NE(last, std::string::npos);
  const std::string last_line = text.substr(last + 2);
  EXPECT_EQ(last_line.rfind("=== Ended on ", 0), 0u) << last_line;
  EXPECT_TRUE(has(" with exit status 5 (not obtained) ===\r\n", last_line)) << last_line;
}


// The UUCP lock of the port, as getty, cu and minicom share the modem.

// A child process that holds the lock of the device as those programs do,
// until it is killed.
class LockHolder {
 public:
  explicit LockHolder(const std::string& lock_file) {
    pid_ = fork();
    if (pid_ == 0) {
      char text[16];
      std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
      FILE* out = std::fopen(lock_file.c_str(), "w");
      std::fputs(text, out);
      std::fclose(out);
      pause();
      _exit(0);
    }
    for (int i = 0; i < 500 && read_file(lock_file).size() != 11; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~LockHolder() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

std::string hdb(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

TEST_F(EndToEnd, APortLockedByAnotherProgramIsRefusedWithItsProcessIdAndALaterTryInView) {
  start_sim({"--bps", "0"});
  write_config();
  LockHolder holder(lock_file());
  EXPECT_EQ(run_program(), 3);
  EXPECT_TRUE(has("DEVICE UNAVAILABLE has been detected near program line :  900 \r\n", log())) << log();
  EXPECT_TRUE(has("*   Program restart may be attempted   *\r\n", log())) << log();
  EXPECT_TRUE(has("is in use by process " + std::to_string(holder.pid()), log())) << log();
  EXPECT_TRUE(has("is in use by process " + std::to_string(holder.pid()), file("transcript.txt")));
  EXPECT_EQ(read_file(lock_file()), hdb(holder.pid())) << "the holder's lock was touched";
  EXPECT_EQ(modem_received(), "");
}

TEST_F(EndToEnd, AStaleLockIsTakenOverAndTheLockIsHeldWhileTheRunHasThePort) {
  start_sim({"--default", "busy"});
  write_config();
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  write_file(lock_file(), hdb(gone));
  auto program = start_program(SKYRELAY_BINARY);
  ASSERT_TRUE(wait_for_screen("The line is busy"));
  EXPECT_EQ(read_file(lock_file()), hdb(program->pid()));
  program->signal(SIGINT);
  EXPECT_EQ(program->wait(run_limit_ms), 5);
  EXPECT_TRUE(no_locks_left());
}

TEST_F(EndToEnd, ASecondRunOnTheSameDeviceIsRefused) {
  start_sim({"--default", "busy"});
  write_config();
  auto first = start_program(SKYRELAY_BINARY);
  ASSERT_TRUE(wait_for_screen("The line is busy"));
  // From a directory of its own: one in the same directory meets the
  // first run's lock on the directory before it comes to the port.
  fs::create_directory(path("other"));
  write_file(path("other/SR.CFG"), file("SR.CFG"));
  auto second = start_program(SKYRELAY_BINARY, {"-C", "other"}, {}, "second.txt");
  EXPECT_EQ(second->wait(run_limit_ms), 3);
  EXPECT_TRUE(has("is in use by process " + std::to_string(first->pid()), file("second.txt"))) << file("second.txt");
  first->signal(SIGINT);
  EXPECT_EQ(first->wait(run_limit_ms), 5);
  EXPECT_EQ(count("ATZ\r\r", modem_received()), 1) << "the second run talked to the modem";
  EXPECT_TRUE(no_locks_left());
}

// cu locks /dev/modem as LCK..modem, most other programs by the device's
// own name: a run on the link takes both, and a holder of either keeps it
// off the line.
TEST_F(EndToEnd, ASymbolicLinkToTheDeviceLocksTheGivenNameAndTheTargetsName) {
  start_sim({"--default", "busy"});
  write_config();
  std::filesystem::create_symlink(pty_, path("modem"));
  const std::map<std::string, std::string> through_the_link{{"SKYRELAY_COM1", path("modem")}};
  auto program = start_program(SKYRELAY_BINARY, {}, through_the_link);
  ASSERT_TRUE(wait_for_screen("The line is busy"));
  EXPECT_EQ(read_file(lock_file()), hdb(program->pid()));
  EXPECT_EQ(read_file(locks_ + "/LCK..modem"), hdb(program->pid()));
  program->signal(SIGINT);
  EXPECT_EQ(program->wait(run_limit_ms), 5);
  EXPECT_TRUE(no_locks_left());

  for (const std::string& held : {locks_ + "/LCK..modem", lock_file()}) {
    {
      LockHolder holder(held);
      EXPECT_EQ(start_program(SKYRELAY_BINARY, {}, through_the_link, "refused.txt")->wait(run_limit_ms), 3) << held;
      EXPECT_TRUE(has("is in use by process " + std::to_string(holder.pid()) + " (lock file " + held + ")", log()))
          << log();
      EXPECT_EQ(read_file(held), hdb(holder.pid()));
    }
    std::filesystem::remove(held);
    EXPECT_TRUE(no_locks_left()) << "the refused run left a lock beside " << held;
  }
  EXPECT_EQ(count("ATZ\r\r", modem_received()), 1) << "a refused run talked to the modem";
}

// Any user may put a FIFO in the lock directory: the port is refused with
// the reason, at once, and the FIFO is left alone. A FIFO put in place of
// the run's own lock does not hold up its ending either.
TEST_F(EndToEnd, AFifoAsTheLockRefusesThePortAndAFifoInPlaceOfOurLockDoesNotHangTheEnding) {
  start_sim({"--default", "busy"});
  write_config();
  ASSERT_EQ(mkfifo(lock_file().c_str(), 0666), 0);
  EXPECT_EQ(run_program(), 5);
  EXPECT_TRUE(has("DEVICE UNAVAILABLE has been detected near program line :  900 \r\n", log())) << log();
  EXPECT_TRUE(has(lock_file() + " is a FIFO, not a lock file", log())) << log();
  EXPECT_TRUE(has("LCK.." + std::filesystem::path(pty_).filename().string() + " is a FIFO", file("transcript.txt")));
  std::filesystem::remove(lock_file());

  auto program = start_program(SKYRELAY_BINARY);
  ASSERT_TRUE(wait_for_screen("The line is busy"));
  std::filesystem::remove(lock_file());
  ASSERT_EQ(mkfifo(lock_file().c_str(), 0666), 0);
  program->signal(SIGTERM);
  EXPECT_EQ(program->wait(run_limit_ms), 3) << "the run did not end";
  EXPECT_EQ(std::filesystem::status(lock_file()).type(), std::filesystem::file_type::fifo);
}

TEST_F(EndToEnd, ALockDirectoryThatCannotBeWrittenWarnsAndTheRunGoesOn) {
  start_sim({"--bps", "0"});
  write_config();
  const std::string missing = locks_ + "/missing";
  EXPECT_EQ(start_program(SKYRELAY_BINARY, {}, {{"SKYRELAY_LOCK_DIR", missing}})->wait(run_limit_ms), 0);
  EXPECT_TRUE(has("Warning: no lock file in " + missing, log())) << log();
  EXPECT_TRUE(has("Warning: no lock file in " + missing, file("transcript.txt")));
  EXPECT_EQ(modem_received(), full_call);
}

TEST_F(EndToEnd, NoneTakesNoLockFile) {
  start_sim({"--default", "busy"});
  write_config();
  auto program = start_program(SKYRELAY_BINARY, {}, {{"SKYRELAY_LOCK_DIR", "none"}});
  ASSERT_TRUE(wait_for_screen("The line is busy"));
  EXPECT_TRUE(no_locks_left());
  program->signal(SIGINT);
  EXPECT_EQ(program->wait(run_limit_ms), 5);
  EXPECT_FALSE(has("Warning", log()));
}

TEST_F(EndToEnd, TheLockGoesWithAnErrorTrapExitAndWithAFatalSignal) {
  start_sim({"--bps", "0"});
  write_config();
  // The local capture cannot be written: a trapped error ends the run.
  std::filesystem::create_directory(path("CMHL.DAT"));
  EXPECT_EQ(run_program(), 5);
  EXPECT_TRUE(has("has been detected near program line", log())) << log();
  EXPECT_TRUE(no_locks_left());

  std::filesystem::remove(path("CMHL.DAT"));
  auto program = start_program(SKYRELAY_BINARY);
  ASSERT_TRUE(wait_for_screen("Calling the Primary telephone number"));
  ASSERT_TRUE(file_exists(lock_file()));
  program->signal(SIGUSR2);
  EXPECT_EQ(program->wait(run_limit_ms), 128 + SIGUSR2);
  EXPECT_TRUE(no_locks_left());
}

// skyrelay --check: the configuration and the modem tried without a call.

// Every file of the directory but those the harness writes, with its bytes.
std::map<std::string, std::string> directory_files(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name == "transcript.txt" || name == "modem.rec") continue;
    files[name] = entry.is_regular_file() ? read_file(entry.path().string()) : "(not a file)";
  }
  return files;
}

struct CheckScenario {
  const char* name;
  std::vector<std::string> sim_options;
  std::map<int, std::string> config;
  // Empty: the emulator's terminal.
  std::string device;
  int exit_status;
  std::string modem_bytes;
  std::vector<std::string> log_lines;
};

const CheckScenario check_scenarios[] = {
    {"ModemAnswersOk",
     {},
     {},
     "",
     0,
     "ATZ\r\rATH0\r\r",
     {"Opening the communications port", "COM1: is @, from SKYRELAY_COM1", "The modem answered: ATZ / OK",
      "The modem reports OK", "Putting the phone on hook", "Check passed: the port opened and the modem answered OK",
      "Program ending"}},
    {"ErrorToTheInitString",
     {},
     {{7, "AT*BOGUS"}},
     "",
     5,
     "AT*BOGUS\r\rATH0\r\r",
     {"The modem reports an ERROR in the init string", "Unable to initialize!",
      "Check failed: the modem on @ is not ready"}},
    {"SilentModem",
     {"--mute"},
     {},
     "",
     5,
     "ATZ\r\rATH0\r\r",
     {"The modem on @ did not answer within 10 seconds", "Unable to initialize!",
      "Check failed: the modem on @ is not ready"}},
    {"MissingDevice",
     {},
     {},
     "/dev/skyrelay-no-such-device",
     5,
     "",
     {"DEVICE UNAVAILABLE has been detected near program line :  900 ",
      "Check failed: the port or the modem is not ready"}},
};

void PrintTo(const CheckScenario& scenario, std::ostream* out) { *out << scenario.name; }

class CheckTable : public EndToEnd, public ::testing::WithParamInterface<CheckScenario> {};

TEST_P(CheckTable, TellsWhetherTheModemIsReadyAndChangesOnlyTheLog) {
  const CheckScenario& scenario = GetParam();
  start_sim(scenario.sim_options);
  write_config(scenario.config);
  for (const char* name : {"TEMP.DAT", "CMHL.DAT", "OHS.DAT", "CMH2.DAT", "OH2.DAT"}) {
    write_file(path(name), "left by the last run\r\n");
  }
  auto before = directory_files(directory_);
  std::map<std::string, std::string> environment;
  if (!scenario.device.empty()) environment["SKYRELAY_COM1"] = scenario.device;
  // At the real pace: the bound of the wait is the check's own.
  environment["SKYRELAY_TIME_SCALE"] = "1";
  EXPECT_EQ(start_program(SKYRELAY_BINARY, {"--check"}, environment)->wait(run_limit_ms), scenario.exit_status);
  EXPECT_EQ(modem_received(), scenario.modem_bytes);
  auto after = directory_files(directory_);
  ASSERT_EQ(after.count("SR.LOG"), 1u);
  after.erase("SR.LOG");
  EXPECT_EQ(after, before);
  const std::string text = log();
  EXPECT_TRUE(has(" ===\r\n*** Check of SR.CFG and the modem: no call is placed ***\r\n", text)) << text;
  std::size_t at = 0;
  // "@" stands for the device: the emulator's terminal.
  for (const auto& line : scenario.log_lines) {
    at = text.find(replaced(line, pty_) + "\r\n", at);
    ASSERT_NE(at, std::string::npos) << "missing or out of order in SR.LOG: " << line << "\n" << text;
  }
  EXPECT_TRUE(no_locks_left());
}

INSTANTIATE_TEST_SUITE_P(Checks, CheckTable, ::testing::ValuesIn(check_scenarios),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// -C DIR and --directory=DIR: the program works in DIR.

TEST_F(EndToEnd, DirectoryOptionsWorkInTheDirectoryGiven) {
  start_sim({"--bps", "0"});
  write_config();
  const std::string parent = std::filesystem::path(directory_).parent_path().string();
  const std::string relative = std::filesystem::path(directory_).filename().string();
  const std::vector<std::vector<std::string>> forms{{"-C", relative}, {"--directory=" + directory_}};
  // Captures to edit: a program that works anywhere else finds no SR.CFG.
  ASSERT_EQ(run_program(), 0);
  for (const auto& arguments : forms) {
    std::vector<std::string> argv{SKYRELAY_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back("--edit-only");
    Process::Options options;
    options.directory = parent;
    options.output_file = path("transcript.txt");
    options.environment = {{"SKYRELAY_TIME_SCALE", "0.05"}, {"SKYRELAY_LOCK_DIR", locks_}};
    std::remove(path("SR.LOG").c_str());
    std::remove(path("CMH2.DAT").c_str());
    EXPECT_EQ(Process(argv, options).wait(run_limit_ms), 0) << arguments.front();
    EXPECT_TRUE(has("Program ending", log())) << arguments.front();
    EXPECT_TRUE(file_exists(path("CMH2.DAT"))) << arguments.front();
  }
}

TEST_F(EndToEnd, AMissingDirectoryIsOneLineAndStatusFive) {
  Process::Options options;
  options.directory = directory_;
  options.output_file = path("usage.txt");
  EXPECT_EQ(Process({SKYRELAY_BINARY, "-C", "no-such-directory"}, options).wait(run_limit_ms), 5);
  EXPECT_EQ(file("usage.txt"), "skyrelay: cannot work in no-such-directory: No such file or directory\n");
  EXPECT_FALSE(file_exists(path("TEMP.DAT")));
}

// SR.LOG rotated in the middle of a run, as the shipped logrotate stanza
// does it (renamed, then created anew): the lines before the rotation stay
// in the old file, every later one goes to the new one.
TEST_F(EndToEnd, ALogRotatedDuringTheRunLosesNoLine) {
  start_sim({"--number", std::string(primary) + "=busy:1"});
  write_config({{12, "1"}});
  auto program = start_program(SKYRELAY_BINARY);
  ASSERT_TRUE(wait_for_screen("The line is busy - will retry in about 30 seconds"));
  for (int i = 0; i < 500 && !has("The line is busy", log()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::filesystem::rename(path("SR.LOG"), path("SR.LOG.1"));
  write_file(path("SR.LOG"), "");
  ASSERT_EQ(program->wait(run_limit_ms), 0);
  const std::string old_log = file("SR.LOG.1");
  const std::string new_log = log();
  EXPECT_TRUE(has("The line is busy - will retry in about 30 seconds\r\n", old_log)) << old_log;
  EXPECT_FALSE(has("Retrying the call", old_log)) << "written to the old file after the rotation";
  EXPECT_TRUE(has("Retrying the call - attempt # 1 of 1 \r\n", new_log)) << new_log;
  EXPECT_FALSE(has("The line is busy", new_log)) << new_log;
  EXPECT_TRUE(has("* Weather information was obtained *\r\n", new_log));
  // Together they hold the run's lines once each.
  EXPECT_EQ(count("Calling the Primary telephone number", old_log + new_log), 1);
  EXPECT_EQ(count("Program ending", old_log + new_log), 1);
}

// The screen a run leaves on a terminal, read off a terminal model: the
// banner or the message from the top row, every cell in its colours, the
// cursor where the shell's prompt will come, nothing scrolled.

const std::vector<std::string> obtained_banner = {"************************************",
                                                  "* Weather information was obtained *",
                                                  "************************************"};
const std::vector<std::string> error_5_banner = {
    "****************************************", "*           E R R O R  # 5             *",
    "* Weather information was NOT obtained *", "*   Program restart is NOT possible    *",
    "****************************************"};
const std::vector<std::string> error_3_banner = {
    "****************************************", "*            E R R O R  # 3            *",
    "* Weather information was NOT obtained *", "*   Program restart may be attempted   *",
    "****************************************"};
const std::vector<std::string> startup_screen = {
    std::string(19, ' ') + expected_title,
    std::string(8, ' ') + "Unattended weather reports for bulletin boards",
    "",
    std::string(9, ' ') + "Checking files and initializing - please wait",
};

// {DIR} in a row stands for the test's working directory.
std::vector<std::string> config_failure_screen(const std::string& message, const std::string& detail) {
  std::vector<std::string> rows = startup_screen;
  for (const std::string& row : {std::string(), std::string(79, '='), message, detail, std::string(79, '=')}) {
    rows.push_back(row);
  }
  return rows;
}

const std::vector<std::string> missing_config_screen =
    config_failure_screen("The SR.CFG file was not found. Can't continue! See the docs to create this file.",
                          "Looked for {DIR}/SR.CFG (skyrelay --new-config writes one)");
const std::vector<std::string> short_config_screen =
    config_failure_screen("The SR.CFG file doesn't have all of its entries. Can't continue! See the docs.",
                          "SR.CFG in {DIR} has 7 lines; it needs 18");

enum class Config { full, missing, short_of_lines };

struct LastScreenCase {
  const char* name;
  std::vector<std::string> sim_options;
  Config config;
  int rows;
  int columns;
  int exit_status;
  std::vector<std::string> screen;
  // Lines of SR.CFG changed from the full configuration.
  std::map<int, std::string> changes = {};
};

// The banner, then, after a blank row, the lines that say why the run
// ended without the weather.
std::vector<std::string> with_cause(std::vector<std::string> banner, const std::vector<std::string>& cause) {
  banner.emplace_back();
  banner.insert(banner.end(), cause.begin(), cause.end());
  return banner;
}

void PrintTo(const LastScreenCase& last, std::ostream* out) { *out << last.name; }

// The first columns of a row as a terminal that narrow shows them.
std::string clipped(const std::string& row, int columns) {
  std::string shown = row.substr(0, static_cast<std::size_t>(columns));
  shown.erase(shown.find_last_not_of(' ') + 1);
  return shown;
}

class LastScreen : public EndToEnd, public ::testing::WithParamInterface<LastScreenCase> {
 protected:
  void write_short_config(int lines) {
    const std::vector<std::string> all = default_config();
    write_file(path("SR.CFG"), testing::config_file_bytes({all.begin(), all.begin() + lines}));
  }

  // What the terminal shows once the program has ended.
  testing::TerminalModel final_screen(PtyTerminal& terminal, Process& program, int exit_status) {
    EXPECT_EQ(program.wait(run_limit_ms), exit_status);
    EXPECT_TRUE(terminal.wait_for_end(10000)) << "the program's output did not end";
    return terminal.screen();
  }
};

void expect_nothing_scrolled(const testing::TerminalModel& shown) {
  EXPECT_TRUE(shown.faults.empty()) << shown.faults.front();
  EXPECT_FALSE(shown.scrolled);
  EXPECT_EQ(shown.line_feeds, 0);
}

void expect_rows_from_the_top(const testing::TerminalModel& shown, const std::vector<std::string>& rows,
                              const std::string& directory = "") {
  for (int row = 1; row <= shown.rows(); ++row) {
    const std::size_t at = static_cast<std::size_t>(row - 1);
    std::string text = at < rows.size() ? rows[at] : "";
    if (const auto place = text.find("{DIR}"); place != std::string::npos) text.replace(place, 5, directory);
    const std::string wanted = clipped(text, shown.columns());
    EXPECT_EQ(shown.row_text(row), wanted) << "row " << row;
  }
}

void expect_every_cell_in(const testing::TerminalModel& shown, int foreground, int background) {
  for (int row = 1; row <= shown.rows(); ++row) {
    for (int column = 1; column <= shown.columns(); ++column) {
      ASSERT_EQ(shown.at(row, column).foreground, foreground) << row << "," << column;
      ASSERT_EQ(shown.at(row, column).background, background) << row << "," << column;
    }
  }
}

TEST_P(LastScreen, ShowsTheBannerOrTheMessageFromTheTopInItsColors) {
  const LastScreenCase& last = GetParam();
  start_sim(last.sim_options);
  if (last.config == Config::full) write_config(last.changes);
  if (last.config == Config::short_of_lines) write_short_config(7);
  PtyTerminal terminal(last.rows, last.columns);
  auto program = start_on(terminal);
  const testing::TerminalModel shown = final_screen(terminal, *program, last.exit_status);
  expect_nothing_scrolled(shown);
  expect_rows_from_the_top(shown, last.screen, fs::canonical(directory_).string());
  // The banner and the start-up screen are in 7 on 0.
  expect_every_cell_in(shown, 37, 40);
  // The shell's prompt comes below, in the terminal's own colours.
  EXPECT_EQ(shown.row(), std::min(static_cast<int>(last.screen.size()) + 1, last.rows));
  EXPECT_EQ(shown.column(), 1);
  EXPECT_TRUE(shown.cursor_visible);
  EXPECT_TRUE(shown.autowrap);
}

const LastScreenCase last_screens[] = {
    {"Obtained", {"--bps", "0"}, Config::full, 25, 80, 0, obtained_banner},
    {"ObtainedOnA60x20Terminal", {"--bps", "0"}, Config::full, 20, 60, 0, obtained_banner},
    {"Error3", {"--default", "nodialtone"}, Config::full, 25, 80, 3, error_3_banner},
    {"Error5", {"--default", "nocarrier"}, Config::full, 25, 80, 5, error_5_banner},
    {"Error5OnA60x20Terminal", {"--default", "nocarrier"}, Config::full, 20, 60, 5, error_5_banner},
    {"MissingConfiguration", {}, Config::missing, 25, 80, 5, missing_config_screen},
    {"MissingConfigurationOnA60x20Terminal", {}, Config::missing, 20, 60, 5, missing_config_screen},
    {"ShortConfiguration", {}, Config::short_of_lines, 25, 80, 5, short_config_screen},
    {"ShortConfigurationOnA60x6Terminal", {}, Config::short_of_lines, 6, 60, 5, short_config_screen},
    {"ATrappedErrorKeepsItsCause",
     {},
     Config::full,
     25,
     80,
     5,
     with_cause(error_5_banner, {"BAD FILENAME has been detected near program line :  900",
                                 "SR.CFG line 1 is COM3:; the port must be COM1: or COM2:"}),
     {{1, "COM3:"}}},
    {"ATimeOutKeepsItsCause",
     {"--mute"},
     Config::full,
     25,
     80,
     3,
     with_cause(error_3_banner, {"The modem did not answer within 30 seconds: is it switched on and connected?"})},
};

INSTANTIATE_TEST_SUITE_P(Runs, LastScreen, ::testing::ValuesIn(last_screens),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// An error no trap takes (TEMP.DAT cannot be created) stops the program
// with its message under the start-up screen.
TEST_F(LastScreen, AnUntrappedErrorLeavesItsMessageUnderTheStartUpScreen) {
  write_config();
  ASSERT_TRUE(std::filesystem::create_directory(path("TEMP.DAT")));
  PtyTerminal terminal(25, 80);
  auto program = start_on(terminal);
  const testing::TerminalModel shown = final_screen(terminal, *program, 5);
  expect_nothing_scrolled(shown);
  for (int row = 1; row <= 4; ++row) EXPECT_EQ(shown.row_text(row), startup_screen[static_cast<std::size_t>(row - 1)]);
  EXPECT_EQ(shown.row_text(5), "");
  EXPECT_EQ(shown.row_text(6).rfind("Run-time error", 0), 0u) << shown.row_text(6);
  int last_text_row = 0;
  for (int row = 1; row <= shown.rows(); ++row) {
    if (!shown.row_text(row).empty()) last_text_row = row;
  }
  EXPECT_EQ(shown.row(), last_text_row + 1);
  EXPECT_EQ(shown.column(), 1);
  expect_every_cell_in(shown, 37, 40);
}

// SIGTERM on a terminal: the error-3 banner, and under it the signal's line.
TEST_F(LastScreen, ASignalKeepsItsLinesUnderTheBanner) {
  start_sim({"--default", "busy"});
  write_config();
  PtyTerminal terminal(25, 80);
  auto program = start_on(terminal);
  ASSERT_TRUE(terminal.wait_for_row_text("The line is busy", terminal_limit_ms));
  program->signal(SIGTERM);
  const testing::TerminalModel shown = final_screen(terminal, *program, 3);
  expect_nothing_scrolled(shown);
  const auto rows = with_cause(error_3_banner, {"SIGTERM received: the run is stopped; a later run may succeed"});
  expect_rows_from_the_top(shown, rows);
  expect_every_cell_in(shown, 37, 40);
  EXPECT_EQ(shown.row(), static_cast<int>(rows.size()) + 1);
}

struct SignalCase {
  const char* name;
  int rows;
  int cursor_row;
};

void PrintTo(const SignalCase& signal_case, std::ostream* out) { *out << signal_case.name; }

class EndingSignal : public EndToEnd, public ::testing::WithParamInterface<SignalCase> {};

// A signal that ends the program at once leaves the working screen as it
// was: the cursor below it, nothing scrolled.
TEST_P(EndingSignal, LeavesTheWorkingScreenInPlace) {
  const SignalCase& ending = GetParam();
  start_sim({"--default", "busy"});
  write_config();
  PtyTerminal terminal(ending.rows, 80);
  auto program = start_program(SKYRELAY_BINARY, {}, {}, "transcript.txt", terminal.device());
  terminal.close_program_side();
  ASSERT_TRUE(terminal.wait_for_row_text("The line is busy", 30000));
  program->signal(SIGUSR2);
  EXPECT_EQ(program->wait(run_limit_ms), 128 + SIGUSR2);
  ASSERT_TRUE(terminal.wait_for_end(10000));
  const testing::TerminalModel shown = terminal.screen();
  expect_nothing_scrolled(shown);
  EXPECT_NE(shown.row_text(1).find(expected_title), std::string::npos) << shown.row_text(1);
  EXPECT_FALSE(shown.row_text(25).empty());
  EXPECT_EQ(shown.row(), ending.cursor_row);
  EXPECT_EQ(shown.column(), 1);
}

INSTANTIATE_TEST_SUITE_P(Terminals, EndingSignal,
                         ::testing::Values(SignalCase{"Full", 25, 25}, SignalCase{"Taller", 30, 26}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// A configuration that is a FIFO nobody writes would once have blocked the
// start-up checks; now it is refused at once as missing, and the screen
// shows the start-up screen with the message from the top row.
TEST_F(LastScreen, AConfigurationThatWouldBlockLeavesTheStartUpScreenAndItsMessage) {
  ASSERT_EQ(mkfifo(path("SR.CFG").c_str(), 0600), 0);
  PtyTerminal terminal(25, 80);
  auto program = start_on(terminal);
  const testing::TerminalModel shown = final_screen(terminal, *program, 5);
  expect_rows_from_the_top(shown, missing_config_screen, fs::canonical(directory_).string());
}

// ---------------------------------------------------------------------------
// Files: names, links, inputs that never end, a kill

TEST_F(EndToEnd, AReportThroughASymbolicLinkReplacesItsTargetAndKeepsItsMode) {
  start_sim({"--bps", "0"});
  write_config();
  fs::create_directory(path("boards"));
  write_file(path("boards/weather.txt"), "yesterday\r\n");
  fs::permissions(path("boards/weather.txt"), fs::perms(0640));
  fs::create_symlink("boards/weather.txt", path("CMH2.DAT"));
  ASSERT_EQ(run_program(), 0);
  EXPECT_TRUE(fs::is_symlink(path("CMH2.DAT")));
  EXPECT_TRUE(has("\r\n \r\n" + expected_title + " - ", file("boards/weather.txt")));
  EXPECT_EQ(fs::status(path("boards/weather.txt")).permissions(), fs::perms(0640));
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(path("boards"))) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"weather.txt"});
}

TEST_F(EndToEnd, AReportNamedLikeTheLogIsRefusedBeforeTheCall) {
  start_sim({"--bps", "0"});
  write_config({{4, "./sr.log"}});
  write_file(path("SR.LOG"), "earlier run\r\n");
  EXPECT_EQ(run_program(), 5);
  const std::string text = log();
  EXPECT_EQ(text.substr(0, 13), "earlier run\r\n");
  EXPECT_TRUE(
      has("\r\nSR.CFG line 4 names ./SR.LOG, which is SR.LOG, the run log. Can't continue! See the "
          "docs.\r\n=== Ended on ",
          text))
      << text;
  EXPECT_TRUE(text.ends_with(" with exit status 5 (not obtained) ===\r\n")) << text;
  EXPECT_FALSE(file_exists(path("CMHL.DAT")));
  EXPECT_FALSE(file_exists(path("TEMP.DAT")));
  EXPECT_EQ(modem_received(), "");
}

// A configuration that is a pipe nobody writes would block the open; one
// that is /dev/zero would never end. Both are as good as missing.
TEST_F(EndToEnd, AConfigurationThatIsNoRegularFileIsNotFound) {
  ASSERT_EQ(mkfifo(path("SR.CFG").c_str(), 0644), 0);
  EXPECT_EQ(run_program(), 5);
  EXPECT_TRUE(has("The SR.CFG file was not found.", file("transcript.txt"))) << file("transcript.txt");
  fs::remove(path("SR.CFG"));
  fs::create_symlink("/dev/zero", path("SR.CFG"));
  EXPECT_EQ(run_program(), 5);
  EXPECT_TRUE(has("The SR.CFG file was not found.", file("transcript.txt"))) << file("transcript.txt");
  EXPECT_FALSE(file_exists(path("SR.LOG")));
}

TEST_F(EndToEnd, ACaptureThatIsNoRegularFileIsNotFound) {
  write_config();
  fs::create_symlink("/dev/zero", path("CMHL.DAT"));
  EXPECT_EQ(start_program(SKYRELAY_BINARY, {"--edit-only"})->wait(run_limit_ms), 5);
  EXPECT_TRUE(has("FILE NOT FOUND has been detected near program line :  2390 \r\n", log())) << log();
}

// Every line the run finished is in the log, however the program died
// (SIGKILL gives it no chance to write anything more). The edit never
// waits, so only writing each line as it is complete puts its first lines
// into the log before the kill.
TEST_F(EndToEnd, ARunKilledDuringTheEditLeavesItsLinesInTheLogAndThePreviousReport) {
  write_config();
  std::string capture = "METRO CMH\r\n";
  for (int line = 0; line < 300000; ++line) capture += "TONIGHT...CLOUDY WITH A CHANCE OF SNOW. LOW 25 TO 30.\r\n";
  write_file(path("CMHL.DAT"), capture + " ");
  write_file(path("OHS.DAT"), "FP OH\r\n >");
  write_file(path("CMH2.DAT"), "yesterday\r\n");
  auto program = start_program(SKYRELAY_BINARY, {"--edit-only"});
  bool editing = false;
  for (int i = 0; i < 30000 && !editing; ++i) {
    editing = file_exists(path("TEMP.DAT")) && fs::file_size(path("TEMP.DAT")) > 0;
    if (!editing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(editing);
  program->signal(SIGKILL);
  EXPECT_EQ(program->wait(run_limit_ms), 128 + SIGKILL);
  EXPECT_TRUE(
      log().ends_with("Editing the weather report(s)\r\nFull Edit invoked\r\n"
                      "Local Forecast edit in progress...\r\n"))
      << log();
  EXPECT_EQ(file("CMH2.DAT"), "yesterday\r\n");
}

// ---------------------------------------------------------------------------
// One run per directory; files that are other files; what runs leave behind

// A capture of that many report lines after its request line.
std::string capture_of(const std::string& request, int lines, const std::string& end) {
  std::string capture = request + "\r\n";
  for (int line = 0; line < lines; ++line) capture += "TONIGHT...CLOUDY WITH A CHANCE OF SNOW. LOW 25 TO 30.\r\n";
  return capture + end;
}

class FilesEndToEnd : public EndToEnd {
 protected:
  void write_captures(int lines) {
    write_file(path("CMHL.DAT"), capture_of("METRO CMH", lines, " "));
    write_file(path("OHS.DAT"), capture_of("FP OH", lines, " >"));
  }
  // The hidden new files of replacements in the directory.
  std::vector<std::string> new_files_in(const std::string& directory) const {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".") && name.find(".new-") != std::string::npos) found.push_back(name);
    }
    return found;
  }
  // Waits, polling, until the condition holds.
  static bool wait_until(const std::function<bool()>& condition) {
    for (int i = 0; i < 60000; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  int edit_only() { return start_program(SKYRELAY_BINARY, {"--edit-only"})->wait(run_limit_ms); }
};

// The first run's reports come out as they do alone, whenever a second
// start comes; each second start is refused at once, naming the first
// run's process, and leaves no trace in SR.LOG.
TEST_F(FilesEndToEnd, ASecondStartInTheDirectoryIsRefusedAtEveryMomentOfTheEdit) {
  write_config();
  write_captures(150000);
  ASSERT_EQ(edit_only(), 0);
  const std::string local = file("CMH2.DAT");
  const std::string state = file("OH2.DAT");
  fs::remove(path("SR.LOG"));
  auto first = start_program(SKYRELAY_BINARY, {"--edit-only"});
  const std::string holder = "is in use by process " + std::to_string(first->pid());
  struct Moment {
    const char* name;
    std::function<bool()> reached;
    std::vector<std::string> arguments;
  };
  const Moment moments[] = {
      {"the log is open", [&] { return has("Full Edit invoked", log()); }, {}},
      {"the local capture is filtered",
       [&] { return file_exists(path("TEMP.DAT")) && fs::file_size(path("TEMP.DAT")) > 0; },
       {"--edit-only"}},
      {"the local report is written", [&] { return !new_files_in(directory_).empty(); }, {"--check"}},
      {"the state capture is filtered",
       [&] { return has("State Summary edit in progress...", log()); },
       {"--edit-only"}},
  };
  int number = 0;
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.name);
    ASSERT_TRUE(wait_until(moment.reached));
    const std::string transcript = "second-" + std::to_string(++number) + ".txt";
    EXPECT_EQ(start_program(SKYRELAY_BINARY, moment.arguments, {}, transcript)->wait(10000), 3);
    EXPECT_TRUE(has(holder, file(transcript))) << file(transcript);
    EXPECT_TRUE(has("try again when it has ended", file(transcript))) << file(transcript);
  }
  EXPECT_EQ(first->wait(run_limit_ms), 0);
  EXPECT_EQ(file("CMH2.DAT"), local);
  EXPECT_EQ(file("OH2.DAT"), state);
  EXPECT_EQ(count("=== Skyrelay", log()), 1) << "a second start wrote to SR.LOG";
  EXPECT_FALSE(file_exists(path("TEMP.DAT")));
  EXPECT_TRUE(new_files_in(directory_).empty());
}

// A planted link (or a hard link) from the scratch file or a capture to
// SR.CFG is refused before anything is written through it.
TEST_F(FilesEndToEnd, AScratchFileOrACaptureThatIsTheConfigurationIsRefused) {
  start_sim({"--bps", "0"});
  for (const char* name : {"TEMP.DAT", "CMHL.DAT"}) {
    for (bool symbolic : {true, false}) {
      SCOPED_TRACE(std::string(name) + (symbolic ? " symbolic" : " hard"));
      write_config();
      const std::string config = file("SR.CFG");
      fs::remove(path(name));
      fs::remove(path("SR.LOG"));
      if (symbolic) {
        fs::create_symlink("SR.CFG", path(name));
      } else {
        fs::create_hard_link(path("SR.CFG"), path(name));
      }
      EXPECT_EQ(run_program(), 5);
      EXPECT_EQ(file("SR.CFG"), config);
      const std::string refused = std::string(name) == "TEMP.DAT"
                                      ? "The scratch file TEMP.DAT is SR.CFG, the configuration file."
                                      : "The local capture file CMHL.DAT (from SR.CFG line 3) is SR.CFG, the "
                                        "configuration file.";
      // The screen wraps the line at its 80 columns.
      EXPECT_TRUE(has(refused.substr(0, 60), file("transcript.txt"))) << file("transcript.txt");
      // The scratch file is refused at start-up, before the log is open.
      EXPECT_EQ(has(refused, log()), std::string(name) != "TEMP.DAT") << log();
      fs::remove(path(name));
    }
  }
  EXPECT_EQ(modem_received(), "");
}

// A scratch file that is a capture under a second name is known as one only
// once SR.CFG is read: start-up makes it a file of its own, so the capture
// is never emptied.
TEST_F(FilesEndToEnd, AScratchFileThatIsACaptureLeavesTheCaptureWhole) {
  write_config();
  write_captures(20);
  const std::string capture = file("CMHL.DAT");
  for (bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic" : "hard");
    if (symbolic) {
      fs::create_symlink("CMHL.DAT", path("TEMP.DAT"));
    } else {
      fs::create_hard_link(path("CMHL.DAT"), path("TEMP.DAT"));
    }
    EXPECT_EQ(edit_only(), 0);
    EXPECT_EQ(file("CMHL.DAT"), capture);
    EXPECT_FALSE(file_exists(path("TEMP.DAT")));
  }
}

// Root's run, and a link that another user planted in a shared sticky
// directory where the report is written.
TEST_F(FilesEndToEnd, AReportLinkOfAnotherUserInASharedDirectoryIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a link of another user";
  write_config({{4, "shared/WX.TXT"}});
  write_captures(20);
  write_file(path("victim.txt"), "root's own\r\n");
  fs::create_directory(path("shared"));
  fs::permissions(path("shared"), fs::perms(01777));
  fs::create_symlink(path("victim.txt"), path("shared/WX.TXT"));
  ASSERT_EQ(lchown(path("shared/WX.TXT").c_str(), 65534, 65534), 0);
  EXPECT_EQ(edit_only(), 5);
  EXPECT_EQ(file("victim.txt"), "root's own\r\n");
  EXPECT_TRUE(fs::is_symlink(path("shared/WX.TXT")));
  EXPECT_TRUE(new_files_in(path("shared")).empty());
  EXPECT_TRUE(has("is a symbolic link of user 65534 in the shared directory", log())) << log();
  EXPECT_TRUE(has("PERMISSION DENIED has been detected", log())) << log();
}

// Root's run with SKYRELAY_COM1 naming a link in a shared sticky directory:
// a link of another user, as the first hop or a later one, is refused
// before the device is opened, so that user's program never gets the
// access code; root's own link there is followed.
TEST_F(FilesEndToEnd, ADeviceLinkOfAnotherUserInASharedDirectoryIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a link of another user";
  struct Case {
    const char* name;
    bool first_hop_planted;
    bool second_hop_planted;
  };
  const Case cases[] = {{"FirstHop", true, false}, {"SecondHop", false, true}, {"NeitherHop", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start_sim({"--bps", "0"});
    write_config({{7, "NONE"}});
    fs::remove_all(path("shared"));
    fs::create_directory(path("shared"));
    fs::permissions(path("shared"), fs::perms(01777));
    fs::create_symlink(pty_, path("shared/hop"));
    fs::create_symlink(path("shared/hop"), path("shared/modem"));
    for (const auto& [planted, link] :
         {std::pair{c.first_hop_planted, "shared/modem"}, {c.second_hop_planted, "shared/hop"}}) {
      if (planted) {
        ASSERT_EQ(lchown(path(link).c_str(), 65534, 65534), 0);
      }
    }
    fs::remove(path("SR.LOG"));
    const bool refused = c.first_hop_planted || c.second_hop_planted;
    EXPECT_EQ(
        start_program(SKYRELAY_BINARY, {"--check"}, {{"SKYRELAY_COM1", path("shared/modem")}})->wait(run_limit_ms),
        refused ? 5 : 0);
    const std::string planted = path(c.first_hop_planted ? "shared/modem" : "shared/hop");
    EXPECT_EQ(has(planted + " is a symbolic link of user 65534 in the shared directory " + path("shared"), log()),
              refused)
        << log();
    EXPECT_EQ(has("PERMISSION DENIED has been detected near program line :  900 ", log()), refused) << log();
    EXPECT_EQ(modem_received().empty(), refused) << "the device is opened only through links that may be followed";
    EXPECT_TRUE(no_locks_left());
  }
}

// Root's call in a working directory that everybody may write: a capture
// file that another user put there first is not written (its owner could
// change it before the edit reads it), and no report is made from it.
TEST_F(FilesEndToEnd, ACaptureFileOfAnotherUserInASharedWorkingDirectoryIsNotWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
  start_sim({"--bps", "0"});
  write_config();
  fs::permissions(directory_, fs::perms(01777));
  write_file(path("CMHL.DAT"), "planted\r\n");
  ASSERT_EQ(chown(path("CMHL.DAT").c_str(), 65534, 65534), 0);
  EXPECT_EQ(run_program(), 5);
  EXPECT_EQ(file("CMHL.DAT"), "planted\r\n");
  EXPECT_FALSE(file_exists(path("CMH2.DAT")));
  EXPECT_TRUE(has("is a file of user 65534 in the shared directory", log())) << log();
}

// Run from a copy, so that a failure here cannot destroy the build's program.
TEST_F(FilesEndToEnd, AReportThatIsTheRunningProgramIsRefused) {
  fs::create_directory(path("bin"));
  fs::copy_file(SKYRELAY_BINARY, path("bin/skyrelay"));
  const std::string program = file("bin/skyrelay");
  write_config({{4, "/proc/self/exe"}});
  write_captures(20);
  EXPECT_EQ(start_program(path("bin/skyrelay"), {"--edit-only"})->wait(run_limit_ms), 5);
  EXPECT_EQ(file("bin/skyrelay"), program);
  EXPECT_EQ(fs::status(path("bin/skyrelay")).permissions(), fs::status(SKYRELAY_BINARY).permissions());
  EXPECT_TRUE(has("this is the running program or a file it runs from", log())) << log();
}

// A run killed while its new report was half written leaves that file;
// the next run removes it.
TEST_F(FilesEndToEnd, AReplacementLeftByAKilledRunIsRemovedByTheNextRun) {
  write_config();
  write_captures(300000);
  write_file(path("CMH2.DAT"), "yesterday\r\n");
  auto killed = start_program(SKYRELAY_BINARY, {"--edit-only"});
  ASSERT_TRUE(wait_until([&] { return !new_files_in(directory_).empty(); }));
  killed->signal(SIGKILL);
  EXPECT_EQ(killed->wait(run_limit_ms), 128 + SIGKILL);
  ASSERT_EQ(new_files_in(directory_).size(), 1u);
  EXPECT_EQ(file("CMH2.DAT"), "yesterday\r\n");
  start_sim({"--bps", "0"});
  EXPECT_EQ(run_program(), 0);
  EXPECT_TRUE(new_files_in(directory_).empty());
  EXPECT_TRUE(has("\r\n \r\n" + expected_title + " - ", file("CMH2.DAT")));
}

// The report's directory renamed while the report is written: the run
// fails, the old report stays, and the half-written file goes with it.
TEST_F(FilesEndToEnd, AReportDirectoryRenamedDuringTheEditKeepsNoHalfWrittenFile) {
  write_config({{4, "boards/WX.TXT"}});
  write_captures(300000);
  fs::create_directory(path("boards"));
  write_file(path("boards/WX.TXT"), "yesterday\r\n");
  auto program = start_program(SKYRELAY_BINARY, {"--edit-only"});
  ASSERT_TRUE(wait_until([&] { return !new_files_in(path("boards")).empty(); }));
  fs::rename(path("boards"), path("moved"));
  EXPECT_EQ(program->wait(run_limit_ms), 5);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path("moved"))) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"WX.TXT"});
  EXPECT_EQ(file("moved/WX.TXT"), "yesterday\r\n");
  EXPECT_TRUE(has("was moved or removed while the report was written", log())) << log();
}

// A new report takes the letters of its SR.CFG line; an existing one of
// another case is found and replaced in place. The log keeps capitals.
TEST_F(FilesEndToEnd, ANewReportIsMadeUnderItsNameAsWritten) {
  write_config({{4, "wxlocal.txt"}, {17, "oh2.dat"}});
  write_captures(20);
  write_file(path("OH2.DAT"), "yesterday\r\n");
  EXPECT_EQ(edit_only(), 0);
  EXPECT_TRUE(has("\r\n \r\n" + expected_title + " - ", file("wxlocal.txt")));
  EXPECT_FALSE(file_exists(path("WXLOCAL.TXT")));
  EXPECT_TRUE(has("\r\n \r\n" + expected_title + " - ", file("OH2.DAT")));
  EXPECT_FALSE(file_exists(path("oh2.dat")));
  EXPECT_TRUE(has("WXLOCAL.TXT", log())) << log();
  EXPECT_FALSE(has("wxlocal.txt", log())) << log();
}

// ---------------------------------------------------------------------------
// Failures that name what failed, on what, why and what to do

// The text without blanks and line ends, for comparing texts whatever
// their line ends (SR.LOG's CR LF, the transcript's LF).
std::string squeezed(const std::string& text) {
  std::string kept;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r') kept += c;
  }
  return kept;
}

enum class Device { missing, directory, regular_file, emulator };

struct DeviceFailureCase {
  const char* name;
  Device device;
  std::map<int, std::string> config;
  std::string trap;
  // The line after the trap's; "@" stands for the device's path.
  std::string detail;
};

void PrintTo(const DeviceFailureCase& failure, std::ostream* out) { *out << failure.name; }

class DeviceFailure : public EndToEnd, public ::testing::WithParamInterface<DeviceFailureCase> {
 protected:
  std::string device_for(Device device) {
    switch (device) {
      case Device::missing:
        return path("ttyUSB9");
      case Device::directory:
        return directory_;
      case Device::regular_file:
        write_file(path("modem.txt"), "not a modem\n");
        return path("modem.txt");
      case Device::emulator:
        return pty_;
    }
    return {};
  }

  // The trap's line and its detail on the screen, in SR.LOG and at the end
  // of the transcript, where the banner leaves them.
  void expect_reported(const std::string& trap, const std::string& detail) {
    expect_log_lines({trap, detail, "Program ending"});
    EXPECT_TRUE(has(trap + "\r\n" + detail + "\r\nProgram ending\r\n", log())) << log();
    const std::string screen = squeezed(file("transcript.txt"));
    EXPECT_TRUE(has(squeezed(trap + detail + "Program ending"), screen)) << file("transcript.txt");
    EXPECT_TRUE(screen.ends_with(squeezed(trap + detail))) << file("transcript.txt");
    // Without a terminal each line is written whole, as SR.LOG has it, for
    // grep and the cron mail: the 80 columns of the screen cut none.
    const std::string trap_shown = trap.substr(0, trap.find_last_not_of(' ') + 1);
    EXPECT_TRUE(has("\n" + trap_shown + "\n" + detail + "\nProgram ending\n", file("transcript.txt")))
        << file("transcript.txt");
  }
};

TEST_P(DeviceFailure, NamesTheDeviceTheSettingAndTheCause) {
  const DeviceFailureCase& failure = GetParam();
  start_sim({"--bps", "0"});
  write_config(failure.config);
  const std::string device = device_for(failure.device);
  EXPECT_EQ(start_program(SKYRELAY_BINARY, {}, {{"SKYRELAY_COM1", device}})->wait(run_limit_ms), 5);
  expect_reported(failure.trap, replaced(failure.detail, device));
  EXPECT_EQ(modem_received(), "");
  EXPECT_TRUE(no_locks_left());
}

const std::string unavailable = "DEVICE UNAVAILABLE has been detected near program line :  900 ";
const std::string device_origin = " (SR.CFG line 1 COM1: with SKYRELAY_COM1): ";
const std::string set_the_device = " Set SKYRELAY_COM1 to the modem's serial device.";

const DeviceFailureCase device_failures[] = {
    {"Missing",
     Device::missing,
     {},
     unavailable,
     "Opening @" + device_origin + "No such file or directory." + set_the_device},
    {"ADirectory",
     Device::directory,
     {},
     unavailable,
     "Opening @" + device_origin + "Is a directory." + set_the_device},
    {"ARegularFile",
     Device::regular_file,
     {},
     unavailable,
     "Opening @" + device_origin + "a regular file, not a serial device." + set_the_device},
    {"ABadSpeed",
     Device::emulator,
     {{2, "57600"}},
     "ILLEGAL FUNCTION CALL has been detected near program line :  900 ",
     "SR.CFG line 2 is 57600; the port takes 75 to 19200 (75, 110, 150, 300, 600, 1200, 1800, 2400, 4800, 9600 or "
     "19200)"},
    {"ComThree",
     Device::emulator,
     {{1, "COM3:"}},
     "BAD FILENAME has been detected near program line :  900 ",
     "SR.CFG line 1 is COM3:; the port must be COM1: or COM2:"},
};

INSTANTIATE_TEST_SUITE_P(Devices, DeviceFailure, ::testing::ValuesIn(device_failures),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// The device is held by a program that takes only the flock.
TEST_F(DeviceFailure, AnotherProgramsFlockIsInUse) {
  start_sim({"--bps", "0"});
  write_config();
  const int holder = open(pty_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  start_program(SKYRELAY_BINARY)->wait(run_limit_ms);
  close(holder);
  expect_reported(unavailable, pty_ +
                                   " is in use by another program (it holds the device's flock); try again once it "
                                   "has let go of it");
  EXPECT_EQ(modem_received(), "");
}

// A user who may not open the device is told its group and what to do.
// As root the program runs as nobody, whom the device's mode shuts out.
TEST_F(DeviceFailure, ADeviceTheUserMayNotOpenNamesItsGroup) {
  start_sim({"--bps", "0"});
  const bool as_root = geteuid() == 0;
  if (as_root && !file_exists("/usr/bin/setpriv")) GTEST_SKIP() << "running as root, and no setpriv to drop privileges";
  write_config();
  ASSERT_EQ(chmod(pty_.c_str(), 0), 0);
  for (const std::string& directory : {directory_, locks_}) ASSERT_EQ(chmod(directory.c_str(), 0777), 0);
  std::vector<std::string> argv;
  if (as_root) argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  argv.push_back(SKYRELAY_BINARY);
  Process::Options options;
  options.directory = directory_;
  options.output_file = path("transcript.txt");
  options.environment = {{"SKYRELAY_COM1", pty_}, {"SKYRELAY_TIME_SCALE", "0.05"}, {"SKYRELAY_LOCK_DIR", locks_}};
  EXPECT_EQ(Process(argv, options).wait(run_limit_ms), 5);
  const std::string text = log();
  EXPECT_TRUE(has("PERMISSION DENIED has been detected near program line :  900 \r\nOpening " + pty_ + device_origin +
                      "Permission denied. The device belongs to the group ",
                  text))
      << text;
  EXPECT_TRUE(has("add the user ", text) && has("log in again.\r\nProgram ending\r\n", text)) << text;
  EXPECT_TRUE(squeezed(file("transcript.txt")).ends_with(squeezed("log in again."))) << file("transcript.txt");
}

// A service that stops in the middle of the local report: three minutes
// later the dialogue ends as a dropped call would, the capture holds every
// byte sent, the line is released, and the edit leaves the report alone,
// saying which capture stopped where.
TEST_F(EndToEnd, AServiceThatStopsSendingEndsTheRunByItself) {
  const std::string reports = path("reports");
  ASSERT_EQ(mkdir(reports.c_str(), 0755), 0);
  std::string local = "FPUS51 KILN 140815\nZFPCMH\nZONE FORECAST PRODUCT FOR THE COLUMBUS METROPOLITAN AREA\n";
  for (int line = 0; line < 20; ++line)
    local += ".PERIOD " + std::to_string(line) + "...MOSTLY SUNNY. HIGHS IN THE 60S.\n";
  write_file(reports + "/METRO-CMH.txt", local);
  write_file(reports + "/FP-OH.txt", "FPUS61 KILN 140815\nSTATE FORECAST SUMMARY FOR OHIO\n");
  write_file(path("OHS.DAT"), "an earlier call's capture");
  start_sim({"--bps", "0", "--reports", reports, "--stall-after", "150"});
  write_config({{15, "NONE"}});
  EXPECT_EQ(run_program(), 5);
  const std::string stopped = "The service stopped sending: nothing received for 180 seconds";
  const std::string cut =
      "The local forecast stopped after 161 bytes with no closing prompt; CMH2.DAT is left as it was";
  expect_log_lines({"Weathermation System detected!", stopped, "Awaiting modem disconnect", "Taking the phone off hook",
                    "Editing the weather report(s)", "The weather forecast appears to be incomplete", cut,
                    "Program ending", "*            E R R O R  # 5            *"});
  EXPECT_FALSE(has("Complete!", log()));
  EXPECT_EQ(file("CMHL.DAT"), "METRO CMH\r\n" + with_cr_lf(local).substr(0, 150));
  EXPECT_EQ(file("OHS.DAT"), "");
  EXPECT_TRUE(squeezed(file("transcript.txt")).ends_with(squeezed(stopped + cut))) << file("transcript.txt");
  EXPECT_EQ(modem_received(), init + dial(primary) + "METRO CMH\r" + hang_up + release_and_end);
  EXPECT_TRUE(no_locks_left());
}

// What the emulator answers a command written on its terminal now, the
// program gone: read until the answer holds the word, or for ten seconds.
std::string ask_emulator(const std::string& device, const std::string& command, const std::string& word) {
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return "cannot open " + device + ": " + std::strerror(errno);
  termios modes{};
  if (tcgetattr(fd, &modes) == 0) {
    cfmakeraw(&modes);
    tcsetattr(fd, TCSANOW, &modes);
  }
  std::string answer;
  if (write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size())) {
    for (int round = 0; round < 1000 && answer.find(word) == std::string::npos; ++round) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 10) <= 0) continue;
      char bytes[256];
      const ssize_t got = read(fd, bytes, sizeof bytes);
      if (got > 0) answer.append(bytes, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  return answer;
}

struct MidCallStop {
  const char* name;
  int signal;
  int exit_status;
};

void PrintTo(const MidCallStop& stop, std::ostream* out) { *out << stop.name; }

class MidCall : public EndToEnd, public ::testing::WithParamInterface<MidCallStop> {};

// A run stopped in the middle of a report hangs the call up the Hayes way
// before it closes the port: once it has gone, the emulator is in command
// state with no call to return to.
TEST_P(MidCall, AStopHangsUpTheEmulatorsCall) {
  const MidCallStop& stop = GetParam();
  start_sim({"--bps", "0", "--stall-after", "300"});
  write_config({{15, "NONE"}});
  auto program = start_program(SKYRELAY_BINARY);
  ASSERT_TRUE(wait_for_log("Attempting to get the weather report(s)"));
  program->signal(stop.signal);
  EXPECT_EQ(program->wait(run_limit_ms), stop.exit_status);
  expect_log_lines({"Hanging up the call", "Program ending"});
  const std::string answer = ask_emulator(pty_, "ATO\r", "NO CARRIER");
  EXPECT_TRUE(has("NO CARRIER", answer)) << "the emulator's call is still up: " << answer;
  // modem_received() stops the emulator: asked last.
  EXPECT_TRUE(modem_received().ends_with("METRO CMH\r" + hang_up + "ATO\r")) << modem_received();
}

INSTANTIATE_TEST_SUITE_P(Stops, MidCall,
                         ::testing::Values(MidCallStop{"SigintAsF1", SIGINT, 5}, MidCallStop{"Sigterm", SIGTERM, 3}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

struct SignalEnding {
  int signal;
  int exit_status;
  // The transcript ends with these lines, as the last screen does.
  const char* last_lines;
};

// SIGINT is a person at the keyboard: taken as F1, said so. SIGTERM is a
// supervisor's stop: the run ends as for F1, but a later run may succeed.
TEST_F(EndToEnd, ASignalIsNamedUnderTheBannerAndASupervisorsStopMayBeRetried) {
  const SignalEnding endings[] = {
      {SIGINT, 5, "SIGINT received: taken as F1\nF1 key pressed - User Abort!\n"},
      {SIGTERM, 3, "SIGTERM received: the run is stopped; a later run may succeed\n"},
  };
  start_sim({"--default", "busy"});
  write_config();
  for (const SignalEnding& ending : endings) {
    auto program = start_program(SKYRELAY_BINARY);
    ASSERT_TRUE(wait_for_screen("The line is busy"));
    program->signal(ending.signal);
    EXPECT_EQ(program->wait(run_limit_ms), ending.exit_status);
    EXPECT_TRUE(squeezed(file("transcript.txt")).ends_with(squeezed(ending.last_lines))) << file("transcript.txt");
  }
  expect_log_lines({"SIGINT received: taken as F1", "F1 key pressed - User Abort!", "Program ending",
                    "*            E R R O R  # 5            *"});
  expect_log_lines({"SIGTERM received: the run is stopped; a later run may succeed", "Program ending",
                    "*            E R R O R  # 3            *"});
}

}  // namespace
}  // namespace skyrelay::e2e
