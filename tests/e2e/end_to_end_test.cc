// The real programs over a pseudo-terminal against modem-sim, with a fast
// clock: each scenario checks the exit status, the run log, the captures,
// the report files, the scratch file and the bytes the modem received.

#include <gtest/gtest.h>
#include <signal.h>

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
    std::vector<std::string> argv{MODEM_SIM_BINARY, "--time-scale", "20", "--record", path("modem.rec")};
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
    options.environment = {{"SKYRELAY_COM1", pty_}, {"SKYRELAY_TIME_SCALE", "20"}};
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

const std::string full_call = std::string("ATZ\r\rATDT") + primary + "\r\rMETRO CMH\rFP OH\rBYE\rATH1\r\rATH0\r\r";

TEST_F(EndToEnd, CompleteRunInFullMode) {
  start_sim({});
  write_config();
  EXPECT_EQ(run_program(), 0);
  EXPECT_EQ(modem_received(), full_call);
  EXPECT_TRUE(has("* Weather information was obtained *", log()));
  EXPECT_TRUE(has("Finished!", log()));
  EXPECT_FALSE(file_exists(path("TEMP.DAT")));
  const std::string local = file("CMH2.DAT");
  EXPECT_TRUE(has("\r\n \r\nSkyrelay [Dos] (R) 1.35 - ", local));
  EXPECT_NE(local.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << "no lower case in the edit";
  EXPECT_TRUE(has("METRO CMH", file("CMHL.DAT")));
  EXPECT_EQ(file("OHS.DAT").substr(file("OHS.DAT").size() - 2), " >");
  EXPECT_TRUE(has("* Weather information was obtained *", file("transcript.txt")));
}

TEST_F(EndToEnd, CompleteRunInJetModeKeepsCapitals) {
  start_sim({"--bps", "0"});
  write_config({{16, "JET"}});
  EXPECT_EQ(run_program(), 0);
  const std::string local = file("CMH2.DAT");
  const std::string body = local.substr(0, local.find("Skyrelay [Dos]"));
  EXPECT_EQ(body.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  EXPECT_FALSE(body.empty());
}

TEST_F(EndToEnd, BusyPrimaryThenTheSecondaryNumber) {
  start_sim({"--number", std::string(primary) + "=busy", "--bps", "0"});
  write_config({{12, "1"}});
  EXPECT_EQ(run_program(), 0);
  const std::string received = modem_received();
  EXPECT_EQ(count(std::string("ATDT") + primary + "\r\r", received), 2);
  EXPECT_EQ(count(std::string("ATDT") + secondary + "\r\r", received), 1);
  EXPECT_TRUE(has(std::string("ATDT") + primary + "\r\rATH0\r\rATZ\r\rATDT" + secondary, received));
  EXPECT_TRUE(has("*** Switching to Secondary phone number ***", log()));
  EXPECT_TRUE(has("Retrying the call - attempt # 1 of 1 ", log()));
}

TEST_F(EndToEnd, NoDialToneEndsWithStatus3) {
  start_sim({"--default", "nodialtone"});
  write_config();
  EXPECT_EQ(run_program(), 3);
  EXPECT_TRUE(has("E R R O R  # 3", log()));
  EXPECT_EQ(modem_received(), std::string("ATZ\r\rATDT") + primary + "\r\rATH0\r\r");
}

TEST_F(EndToEnd, SignatureTimeOutRestartsOnTheSecondaryNumber) {
  start_sim({"--no-prompt"});
  write_config();
  EXPECT_EQ(run_program(), 5);
  EXPECT_EQ(count("=== Skyrelay [Dos] (R) 1.35 ran on ", log()), 2);
  const std::string received = modem_received();
  EXPECT_TRUE(has(std::string("ATDT") + primary + "\r\r", received));
  EXPECT_TRUE(has(std::string("ATDT") + secondary + "\r\r", received));
  EXPECT_FALSE(has("METRO", received));
}

TEST_F(EndToEnd, AccessCodeChallengeIsAnsweredOnlyBySkyrelay) {
  start_sim({"--challenge", "--bps", "0"});
  write_config();
  EXPECT_EQ(run_program(), 0);
  EXPECT_TRUE(has("KQVK\r", modem_received()));
  EXPECT_FALSE(has("KQVK", log()));
  EXPECT_FALSE(has("KQVK", file("transcript.txt")));
}

TEST_F(EndToEnd, SkyrelayNpSendsNoAccessCode) {
  start_sim({"--challenge", "--bps", "0"});
  write_config({{15, "NONE"}});
  EXPECT_EQ(run_program(SKYRELAY_NP_BINARY), 5);
  const std::string received = modem_received();
  EXPECT_FALSE(has("KQVK", received));
  EXPECT_FALSE(has("METRO", received));
}

TEST_F(EndToEnd, NologWritesNoLog) {
  start_sim({"--bps", "0"});
  write_config({{13, "nolog"}});
  EXPECT_EQ(run_program(), 0);
  EXPECT_FALSE(file_exists(path("SR.LOG")));
  EXPECT_TRUE(file_exists(path("OH2.DAT")));
}

TEST_F(EndToEnd, SigintDuringTheBusyWaitActsAsF1) {
  start_sim({"--default", "busy"});
  write_config();
  auto program = start_program(SKYRELAY_BINARY);
  ASSERT_TRUE(wait_for_screen("The line is busy - will retry in about 30 seconds"));
  program->signal(SIGINT);
  EXPECT_EQ(program->wait(run_limit_ms), 5);
  EXPECT_TRUE(has("F1 key pressed - User Abort!", log()));
  EXPECT_FALSE(has("Putting the phone on hook", log()));
  EXPECT_FALSE(has("ATH0", modem_received()));
}

TEST_F(EndToEnd, Sigusr1ActsAsF4AndRestartsOnTheSecondaryNumber) {
  start_sim({"--number", std::string(primary) + "=silent", "--bps", "0"});
  write_config();
  auto program = start_program(SKYRELAY_BINARY);
  ASSERT_TRUE(wait_for_screen("Calling the Primary telephone number"));
  program->signal(SIGUSR1);
  EXPECT_EQ(program->wait(run_limit_ms), 0);
  EXPECT_TRUE(has("F4 key pressed", log()));
  EXPECT_EQ(count("=== Skyrelay [Dos] (R) 1.35 ran on ", log()), 2);
  EXPECT_TRUE(has(std::string("ATDT") + secondary + "\r\r", modem_received()));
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
}

TEST_F(EndToEnd, IncompleteCaptureTriesTheSecondaryNumberThenGivesUp) {
  start_sim({"--truncate=3", "--bps", "0"});
  write_config();
  EXPECT_EQ(run_program(), 5);
  EXPECT_TRUE(has(std::string("ATDT") + secondary + "\r\r", modem_received()));
  EXPECT_TRUE(has("E R R O R  # 5", log()));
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
