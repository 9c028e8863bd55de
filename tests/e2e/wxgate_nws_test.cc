// The whole chain with today's weather: skyrelay -> pty -> modem-sim ->
// TCP -> wxgate -> the recorded-answer server standing in for the NWS
// API on a loopback port. Both reports are compared with expected files
// made from the samples; then the API is gone with a warm cache (the old
// report), gone with no cache (the unavailable path), and stalled (the
// answer still comes within the bound).

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/process.h"
#include "tests/support/config_file.h"
#include "tests/support/expected_title.h"

namespace skyrelay::e2e {
namespace {

constexpr int wait_limit_ms = 30000;
constexpr const char* user_agent = "wxgate-e2e/1.0 (sysop@example.org)";

// The recorded-answer server, on a free port of the loopback.
class RecordedApi {
 public:
  RecordedApi(const std::string& record, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {PYTHON3,    NWS_SERVER, "--samples",     NWS_SAMPLES_DIR,
                                     "--record", record,     "--recent-times"};
    argv.insert(argv.end(), options.begin(), options.end());
    server_ = std::make_unique<Process>(argv, Process::Options{});
    const auto line = server_->first_line(20000);
    if (line && line->rfind("PORT ", 0) == 0) port_ = line->substr(5);
  }
  std::string base() const { return "http://127.0.0.1:" + port_; }
  bool up() const { return !port_.empty(); }

 private:
  std::unique_ptr<Process> server_;
  std::string port_;
};

class WxgateNwsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = make_temporary_directory();
    cache_ = path("cache");
    std::filesystem::create_directories(cache_);
    // Started as root, wxgate runs as nobody: the cache must be its to write.
    if (geteuid() == 0) {
      if (const passwd* nobody = getpwnam("nobody")) {
        chmod(directory_.c_str(), 0711);
        EXPECT_EQ(chown(cache_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
      }
    }
  }
  void TearDown() override {
    gate_.reset();
    api_.reset();
    if (!HasFailure()) remove_tree(directory_);
  }

  std::string path(const std::string& name) const { return directory_ + "/" + name; }

  // METRO BIS from the Bismarck ZFP, FP PR a summary of San Juan's zone.
  void write_config(const std::string& api, const std::string& service_keys) {
    write_file(path("wxgate.conf"), "[service]\nlisten = 127.0.0.1:0\napi = " + api + "\nuser_agent = " + user_agent +
                                        "\ncache = " + cache_ + "\n" + service_keys +
                                        "\n[metro BIS]\nsource = zfp BIS NDZ001\n"
                                        "\n[fp PR]\ntitle = State forecast for Puerto Rico\n"
                                        "region = San Juan and Vicinity | PRZ001\nperiods = 4\nsource = regions\n");
  }

  // wxgate for `api`, listening on a free port of the loopback; its port.
  int start_gate(const std::string& api, const std::string& service_keys = "", const std::string& log = "wxgate.log") {
    gate_.reset();
    write_config(api, service_keys);
    log_ = path(log);
    Process::Options options;
    options.output_file = log_;
    gate_ =
        std::make_unique<Process>(std::vector<std::string>{WXGATE_BINARY, "--config", path("wxgate.conf")}, options);
    std::smatch found;
    const std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
    for (int i = 0; i < 3000; ++i) {
      const std::string text = read_file(log_);
      if (std::regex_search(text, found, listening)) return std::stoi(found[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "wxgate did not start listening:\n" << read_file(log_);
    return 0;
  }

  // One run of skyrelay through modem-sim to the gateway; its exit status.
  int call(int port) {
    Process sim(
        {MODEM_SIM_BINARY, "--time-scale", "0.05", "--bps", "0", "--default", "tcp:127.0.0.1:" + std::to_string(port)},
        Process::Options{});
    const auto pty = sim.first_line(10000);
    if (!pty) return -1;
    write_file(path("SR.CFG"),
               testing::config_file_bytes(testing::with_lines(
                   testing::demo_config_lines(), {{3, "BIS"}, {4, "BIS2.DAT"}, {8, "PR"}, {17, "PR2.DAT"}})));
    const std::string locks = make_temporary_directory();
    Process::Options options;
    options.directory = directory_;
    options.output_file = path("transcript.txt");
    options.environment = {
        {"SKYRELAY_COM1", *pty}, {"SKYRELAY_TIME_SCALE", "0.05"}, {"SKYRELAY_LOCK_DIR", locks}, {"TERM", "xterm"}};
    Process skyrelay({SKYRELAY_BINARY}, options);
    const int status = skyrelay.wait(90000);
    remove_tree(locks);
    return status;
  }

  // The report as written, less its trailer (which holds the run's time).
  std::string report(const std::string& name) const {
    const std::string made = read_file(path(name));
    const std::string trailer = "\r\n \r\n" + ::expected_title + " - ";
    const std::size_t at = made.find(trailer);
    if (at == std::string::npos) return "(no trailer) " + made;
    // A composed summary's third line is the time of the data, which the
    // recorded-answer server sets an hour before now.
    static const std::regex issued("Issued [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2} [A-Za-z]{3}");
    return std::regex_replace(made.substr(0, at), issued, "Issued (an hour ago)");
  }
  static std::string expected(const std::string& name) { return read_file(std::string(EXPECTED_DIR) + "/" + name); }

  void expect_both_reports() {
    EXPECT_EQ(report("BIS2.DAT"), expected("nws-BIS2.DAT")) << read_file(path("SR.LOG"));
    EXPECT_EQ(report("PR2.DAT"), expected("nws-PR2.DAT"));
  }

  std::string directory_, cache_, log_;
  std::unique_ptr<RecordedApi> api_;
  std::unique_ptr<Process> gate_;
};

TEST_F(WxgateNwsTest, BothReportsFromTheApi) {
  api_ = std::make_unique<RecordedApi>(path("requests.jsonl"), std::vector<std::string>{});
  ASSERT_TRUE(api_->up());
  const int port = start_gate(api_->base());
  ASSERT_EQ(call(port), 0) << read_file(path("SR.LOG")) << read_file(log_);
  expect_both_reports();
  // What the API was sent: a User-Agent and an Accept on every request,
  // the paths as documented, no query strings of ours.
  std::istringstream requests(read_file(path("requests.jsonl")));
  int count = 0;
  for (std::string line; std::getline(requests, line); ++count) {
    EXPECT_NE(line.find(std::string("\"User-Agent\": \"") + user_agent + "\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"Accept\": \"application/"), std::string::npos) << line;
    EXPECT_EQ(line.find('?'), std::string::npos) << line;
  }
  EXPECT_EQ(count, 3);  // the product list, the product, the zone forecast
  const std::string log = read_file(log_);
  // The background refresh or the call, whichever came first, asked.
  EXPECT_NE(log.find("METRO BIS: zfp BIS NDZ001, issued"), std::string::npos) << log;
  EXPECT_NE(log.find("call 1: METRO BIS: answered by zfp BIS NDZ001"), std::string::npos) << log;
  EXPECT_NE(log.find("call 1: FP PR: answered by regions (1)"), std::string::npos) << log;
}

TEST_F(WxgateNwsTest, WithTheApiGoneAWarmCacheGivesTheOldReport) {
  // Answers that are stale at once, and replies never reused: the second
  // call must ask the API, and finds it gone.
  api_ = std::make_unique<RecordedApi>(path("requests.jsonl"), std::vector<std::string>{"--max-age", "0"});
  ASSERT_TRUE(api_->up());
  const std::string base = api_->base();
  ASSERT_EQ(call(start_gate(base, "refresh = 0\n")), 0) << read_file(log_);
  api_.reset();
  ASSERT_EQ(call(start_gate(base, "refresh = 0\n", "wxgate-2.log")), 0) << read_file(log_);
  expect_both_reports();
  const std::string log = read_file(log_);
  EXPECT_NE(log.find("METRO BIS: answered by zfp BIS NDZ001, the last good reply, made"), std::string::npos) << log;
  EXPECT_NE(log.find("Couldn't connect to server"), std::string::npos) << log;
  // The capture holds the age line that the board's filter kept out.
  EXPECT_NE(read_file(path("BISL.DAT")).find("\r\nWeather data of "), std::string::npos);
}

TEST_F(WxgateNwsTest, WithTheApiGoneAndNoCacheTheReportsAreUnavailable) {
  write_file(path("BIS2.DAT"), "yesterday's\r\n");
  const int port = start_gate("http://127.0.0.1:9");  // the discard port: nobody answers
  const int status = call(port);
  EXPECT_NE(status, 0);
  EXPECT_EQ(read_file(path("BIS2.DAT")), "yesterday's\r\n");  // left as it was
  EXPECT_NE(read_file(path("BISL.DAT")).find("is unavailable."), std::string::npos);
  const std::string log = read_file(log_);
  EXPECT_NE(log.find("METRO BIS: unavailable, no source answered"), std::string::npos) << log;
}

TEST_F(WxgateNwsTest, AStalledApiIsAnsweredWithinTheBound) {
  api_ = std::make_unique<RecordedApi>(path("requests.jsonl"), std::vector<std::string>{"--max-age", "0"});
  ASSERT_TRUE(api_->up());
  ASSERT_EQ(call(start_gate(api_->base(), "refresh = 0\n")), 0) << read_file(log_);
  // Now every request stalls far past the gateway's answer bound, which
  // is set below the call's silence bound (its time is scaled down here).
  api_ = std::make_unique<RecordedApi>(path("requests-2.jsonl"),
                                       std::vector<std::string>{"--fault", "*=stall", "--stall-seconds", "60"});
  ASSERT_TRUE(api_->up());
  ASSERT_EQ(call(start_gate(api_->base(), "refresh = 0\nanswer_seconds = 2\n", "wxgate-2.log")), 0) << read_file(log_);
  expect_both_reports();
  const std::string log = read_file(log_);
  EXPECT_NE(log.find("the last good reply"), std::string::npos) << log;
}

}  // namespace
}  // namespace skyrelay::e2e
