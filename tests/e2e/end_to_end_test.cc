// The real programs over a pseudo-terminal against modem-sim, with a fast
// clock: each scenario checks the exit status, the run log, the captures,
// the report files, the scratch file and the bytes the modem received.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "tests/e2e/process.h"

namespace skyrelay::e2e {
namespace {

constexpr const char* primary = "18005550123";
constexpr const char* secondary = "18005550199";
constexpr int run_limit_ms = 60000;

std::vector<std::string> default_config() {
  return {"COM1:", "2400", "CMH", "CMH2.DAT", primary, "ATDT", "ATZ", "OH", "COLOR", "15", "1", "3",
          "LOG",   "BEEP", secondary, "FULL", "OH2.DAT", "YES"};
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { directory_ = make_temporary_directory(); }
  void TearDown() override {
    sim_.reset();
    if (!HasFailure()) remove_tree(directory_);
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
    auto lines = default_config();
    for (const auto& [line, value] : changes) lines[static_cast<std::size_t>(line - 1)] = value;
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    FILE* out = std::fopen(path("SR.CFG").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }

  std::unique_ptr<Process> start_program(const std::string& binary, std::vector<std::string> arguments = {}) {
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Process::Options options;
    options.directory = directory_;
    options.output_file = path("transcript.txt");
    options.environment = {{"SKYRELAY_COM1", pty_}, {"SKYRELAY_TIME_SCALE", "0.05"}};
    return std::make_unique<Process>(argv, options);
  }

  int run_program(const std::string& binary = SKYRELAY_BINARY) { return start_program(binary)->wait(run_limit_ms); }

  // Waits until the transcript shows the text.
  bool wait_for_screen(const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
      if (file("transcript.txt").find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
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
  std::string pty_;
  std::unique_ptr<Process> sim_;
};

std::string dial(const char* number) { return std::string("ATDT") + number + "\r\r"; }

const std::string init = "ATZ\r\r";
const std::string dialogue = "METRO CMH\rFP OH\rBYE\r";
const std::string release_and_end = "ATH1\r\rATH0\r\r";
const std::string full_call = init + dial(primary) + dialogue + release_and_end;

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
    {"FullMode", {}, {}, SKYRELAY_BINARY, nullptr, 0, 0, full_call,
     {"Full Edit invoked", "Finished!", "Putting the phone on hook", "* Weather information was obtained *"}},
    {"JetMode", {"--bps", "0"}, {{16, "JET"}}, SKYRELAY_BINARY, nullptr, 0, 0, full_call,
     {"Finished!", "* Weather information was obtained *"}},
    {"BusyThenSecondary", {"--number", std::string(primary) + "=busy", "--bps", "0"}, {{12, "1"}},
     SKYRELAY_BINARY, nullptr, 0, 0,
     init + dial(primary) + dial(primary) + "ATH0\r\r" + init + dial(secondary) + dialogue + release_and_end,
     {"Retrying the call - attempt # 1 of 1 ", "Unable to connect!", "*** Switching to Secondary phone number ***",
      "Calling the Secondary telephone number - 1-800-555-0199", "* Weather information was obtained *"}},
    {"NoDialTone", {"--default", "nodialtone"}, {}, SKYRELAY_BINARY, nullptr, 0, 3,
     init + dial(primary) + "ATH0\r\r", {"Program ending", "*            E R R O R  # 3            *"}, false, false},
    {"SignatureTimeOutRestarts", {"--no-prompt"}, {}, SKYRELAY_BINARY, nullptr, 0, 5,
     init + dial(primary) + init + dial(secondary) + "ATH0\r\r",
     {"Calling the Primary telephone number - 1-800-555-0123", "Calling the Secondary telephone number - 1-800-555-0199",
      "*            E R R O R  # 5            *"},
     false, false},
    {"ChallengeAnsweredBySkyrelay", {"--challenge", "--bps", "0"}, {}, SKYRELAY_BINARY, nullptr, 0, 0,
     init + dial(primary) + "KQVK\r" + dialogue + release_and_end, {"* Weather information was obtained *"}},
    // A host that greets the moment the call is up: the greeting comes in
    // the same read as CONNECT.
    {"GreetingWithTheConnect", {"--greeting-delay", "0"}, {}, SKYRELAY_BINARY, nullptr, 0, 0, full_call,
     {"Weathermation System detected!", "* Weather information was obtained *"}},
    {"ChallengeWithTheConnectAnsweredBySkyrelay", {"--challenge", "--greeting-delay", "0", "--bps", "0"}, {},
     SKYRELAY_BINARY, nullptr, 0, 0, init + dial(primary) + "KQVK\r" + dialogue + release_and_end,
     {"* Weather information was obtained *"}},
    {"ChallengeNotAnsweredBySkyrelayNp", {"--challenge", "--bps", "0"}, {{15, "NONE"}}, SKYRELAY_NP_BINARY, nullptr,
     0, 5, init + dial(primary) + "ATH0\r\r", {"*            E R R O R  # 5            *"}, false, false},
    {"Nolog", {"--bps", "0"}, {{13, "nolog"}}, SKYRELAY_BINARY, nullptr, 0, 0, full_call, {}},
    {"SigintDuringTheBusyWait", {"--default", "busy"}, {}, SKYRELAY_BINARY,
     "The line is busy - will retry in about 30 seconds", SIGINT, 5, init + dial(primary),
     {"F1 key pressed - User Abort!", "Program ending", "*            E R R O R  # 5            *"}, false, false},
    {"Sigusr1RestartsOnTheSecondaryNumber", {"--number", std::string(primary) + "=silent", "--bps", "0"}, {},
     SKYRELAY_BINARY, "Calling the Primary telephone number", SIGUSR1, 0,
     init + dial(primary) + init + dial(secondary) + dialogue + release_and_end,
     {"F4 key pressed", "*** Switching to Secondary phone number ***",
      "Calling the Secondary telephone number - 1-800-555-0199", "* Weather information was obtained *"}},
    {"IncompleteCaptureOnBothNumbers", {"--truncate=3", "--bps", "0"}, {}, SKYRELAY_BINARY, nullptr, 0, 5,
     init + dial(primary) + dialogue + "ATH1\r\rATH0\r\r" + init + dial(secondary) + dialogue + release_and_end,
     {"*** Switching to Secondary phone number ***", "*            E R R O R  # 5            *"}, true, false},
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
    const std::string text = log();
    std::size_t at = 0;
    for (const auto& line : scenario.log_lines) {
      at = text.find(line + "\r\n", at);
      ASSERT_NE(at, std::string::npos) << "missing or out of order in SR.LOG: " << line << "\n" << text;
    }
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
      EXPECT_TRUE(has("\r\n \r\nSkyrelay [Dos] (R) 1.35 - ", file(report))) << report;
    }
  }
  EXPECT_FALSE(has("KQVK", log() + file("transcript.txt"))) << "the access code was shown or logged";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EndToEndTable, ::testing::ValuesIn(scenarios),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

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
  FILE* out = std::fopen(path("XYZ2.DAT").c_str(), "wb");
  std::fputs("yesterday\r\n", out);
  std::fclose(out);
  EXPECT_EQ(run_program(), 0);
  EXPECT_EQ(file("XYZ2.DAT"), "yesterday\r\n");
  EXPECT_TRUE(has("Skyrelay [Dos] (R) 1.35 - ", file("OH2.DAT")));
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

void write_file(const std::string& file_path, const std::string& bytes) {
  FILE* out = std::fopen(file_path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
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
  for (int line = 0; line < 20; ++line) state += "NORTHERN OHIO...CLOUDY WITH A CHANCE OF RAIN " + std::to_string(line) + ".\n";
  write_file(reports + "/METRO-CMH.txt", local);
  write_file(reports + "/FP-OH.txt", state);
  start_sim({"--bps", "0", "--reports", reports});
  write_config();
  EXPECT_EQ(run_program(), 0);
  EXPECT_TRUE(file("CMHL.DAT") == "METRO CMH\r\n" + with_cr_lf(local) + "\r\n ")
      << "the local capture holds " << file("CMHL.DAT").size() << " bytes";
  EXPECT_TRUE(file("OHS.DAT").starts_with("FP OH\r\n" + with_cr_lf(state) + "\r\n"));
  EXPECT_TRUE(file("OHS.DAT").ends_with(" >"));
  EXPECT_TRUE(has("\r\n \r\nSkyrelay [Dos] (R) 1.35 - ", file("CMH2.DAT")));
  EXPECT_FALSE(has("COMM-BUFFER OVERFLOW", log()));
  EXPECT_EQ(modem_received(), full_call);
}

TEST_F(EndToEnd, UnknownArgumentsTouchNoFile) {
  write_config();
  Process::Options options;
  options.directory = directory_;
  options.output_file = path("usage.txt");
  EXPECT_EQ(Process({SKYRELAY_BINARY, "--frobnicate"}, options).wait(run_limit_ms), 5);
  EXPECT_FALSE(file_exists(path("TEMP.DAT")));
  EXPECT_FALSE(file_exists(path("SR.LOG")));
  EXPECT_TRUE(has("Usage:", file("usage.txt")));
}

}  // namespace
}  // namespace skyrelay::e2e
