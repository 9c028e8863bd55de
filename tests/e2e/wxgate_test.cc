// The real wxgate: over TCP on an ephemeral port of the loopback, over
// systemd's sockets (listening, and Accept=yes), over --stdio, under the
// load and the callers its bounds are for, and at the end of the chain
// skyrelay -> modem-sim -> wxgate.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/process.h"
#include "tests/support/config_file.h"
#include "tests/support/expected_title.h"

extern char** environ;

namespace skyrelay::e2e {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int wait_limit_ms = 30000;

const std::string greeting =
    "\r\nWEATHERMATION WEATHER INFORMATION SERVICE\r\n"
    "Forecasts of the National Weather Service, updated hourly\r\n\r\n"
    "Requests: METRO area, FP state, BYE\r\n >";
const std::string busy_line = "\r\nWEATHERMATION is busy - please call again later.\r\n";
const std::string goodbye = "Thank you for calling Weathermation - goodbye.\r\n";

// A program started with chosen descriptors: fd 3 for systemd's socket,
// standard input and output, its standard error to a file. Ended and
// reaped by the destructor when it still runs.
class Spawned {
 public:
  struct Fds {
    int fd3 = -1;
    int in = -1;
    int out = -1;
    std::string log_file;
    int err = -1;  // instead of log_file
  };
  Spawned(const std::vector<std::string>& argv, const Fds& fds) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fds.in >= 0) posix_spawn_file_actions_adddup2(&actions, fds.in, 0);
    if (fds.out >= 0) posix_spawn_file_actions_adddup2(&actions, fds.out, 1);
    if (!fds.log_file.empty()) {
      posix_spawn_file_actions_addopen(&actions, 2, fds.log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (fds.err >= 0) posix_spawn_file_actions_adddup2(&actions, fds.err, 2);
    if (fds.fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fds.fd3, 3);
    std::vector<char*> pointers;
    for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
    pointers.push_back(nullptr);
    int failed = posix_spawn(&pid_, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) pid_ = -1;
  }
  ~Spawned() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGTERM);
      if (wait(5000) < 0) waitpid(pid_, nullptr, 0);
    }
  }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status; -1 (the program killed) when it has not ended in time.
  int wait(int timeout_ms) {
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!status_) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (Clock::now() > until) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        status_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return *status_;
  }
  // Peak resident memory in KiB (VmHWM), while it runs.
  long peak_rss_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
  }
  std::string status_line(const std::string& name) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(name + ":", 0) == 0) return line;
    }
    return "";
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A caller on a socket or a pipe.
class Caller {
 public:
  explicit Caller(Fd in, int out = -1) : in_(std::move(in)), out_(out < 0 ? in_.get() : out) {
    struct stat status {};
    socket_ = fstat(out_, &status) == 0 && S_ISSOCK(status.st_mode);
  }

  static Caller dial(int port) {
    Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    return Caller(std::move(fd));
  }

  static Caller dial_ipv6(int port) {
    Fd fd(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<std::uint16_t>(port));
    address.sin6_addr = in6addr_loopback;
    EXPECT_EQ(connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    return Caller(std::move(fd));
  }

  void say(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t count = send_bytes(bytes.data() + sent, bytes.size() - sent);
      if (count <= 0) return;
      sent += static_cast<std::size_t>(count);
    }
  }
  // Reads until the text has come (true), the far end closed or the time is up.
  bool hear(const std::string& text, int timeout_ms = wait_limit_ms) {
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (heard.find(text) == std::string::npos) {
      if (!read_some(until)) return false;
    }
    return true;
  }
  // Reads until the far end closes; false when it does not in time.
  bool hear_hang_up(int timeout_ms = wait_limit_ms) {
    auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (read_some(until)) {
    }
    return closed_;
  }
  int fd() const { return in_.get(); }
  void hang_up() { in_.reset(); }

  std::string heard;

 private:
  ssize_t send_bytes(const char* data, std::size_t size) {
    if (!socket_) return write(out_, data, size);
    return send(out_, data, size, MSG_NOSIGNAL);
  }
  bool read_some(Clock::time_point until) {
    if (closed_) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd watch{in_.get(), POLLIN, 0};
    if (poll(&watch, 1, static_cast<int>(left)) <= 0) return false;
    char buffer[65536];
    ssize_t count = read(in_.get(), buffer, sizeof buffer);
    if (count <= 0) {
      closed_ = true;
      return false;
    }
    heard.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  Fd in_;
  int out_;
  bool socket_ = false;
  bool closed_ = false;
};

// The next call on a listening socket; none when it does not come in time.
Fd accept_within(int listener, int timeout_ms) {
  pollfd watch{listener, POLLIN, 0};
  if (poll(&watch, 1, timeout_ms) != 1) return Fd();
  return Fd(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
}

Fd loopback_listener(int& port) {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(fd.get(), 16), 0);
  socklen_t length = sizeof address;
  getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

class WxgateTest : public ::testing::Test {
 protected:
  void SetUp() override { directory_ = make_temporary_directory(); }
  void TearDown() override {
    gate_.reset();
    sim_.reset();
    if (!HasFailure()) remove_tree(directory_);
  }

  std::string path(const std::string& name) const { return directory_ + "/" + name; }
  std::string log() const { return read_file(path("wxgate.log")); }

  // A configuration with the sample reports for METRO CMH and FP OH.
  void write_config(const std::string& service_keys = "") {
    const std::string reports = MODEM_SIM_REPORTS_DIR;
    write_file(path("wxgate.conf"), "[service]\nlisten = 127.0.0.1:0\n" + service_keys +
                                        "\n[metro CMH]\nsource = file " + reports + "/METRO-CMH.txt\n" +
                                        "\n[fp OH]\nsource = file " + reports + "/FP-OH.txt\n");
  }

  std::vector<std::string> gate_argv(std::vector<std::string> more = {}) const {
    std::vector<std::string> argv{WXGATE_BINARY, "--config", path("wxgate.conf")};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
  }

  // Starts wxgate listening on a free port of the loopback; returns the port.
  int start_gate(const std::string& service_keys = "") {
    write_config(service_keys);
    gate_ = std::make_unique<Spawned>(gate_argv(), Spawned::Fds{-1, -1, -1, path("wxgate.log")});
    std::smatch found;
    std::regex listening("listening on 127\\.0\\.0\\.1:([0-9]+)");
    for (int i = 0; i < 3000; ++i) {
      std::string text = log();
      if (std::regex_search(text, found, listening)) return std::stoi(found[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "wxgate did not start listening:\n" << log();
    return 0;
  }

  bool wait_for_log(const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // A whole METRO/FP/BYE dialogue; the far end hangs up after BYE.
  void expect_whole_dialogue(Caller& caller) {
    ASSERT_TRUE(caller.hear(greeting)) << caller.heard;
    caller.say("METRO CMH\r");
    ASSERT_TRUE(caller.hear("\r\n >", wait_limit_ms)) << caller.heard;
    caller.say("FP OH\r");
    ASSERT_TRUE(caller.hear("Session time used: 1 minute\r\n >")) << caller.heard;
    caller.say("BYE\r");
    EXPECT_TRUE(caller.hear_hang_up());
    EXPECT_NE(caller.heard.find("METRO CMH\r\nFPUS51 KILN 140815\r\nZFPCMH\r\n"), std::string::npos) << caller.heard;
    EXPECT_NE(caller.heard.find("FP OH\r\n"), std::string::npos);
    EXPECT_EQ(caller.heard.substr(caller.heard.size() - goodbye.size()), goodbye);
  }

  std::string directory_;
  std::unique_ptr<Spawned> gate_;
  std::unique_ptr<Process> sim_;
};

TEST_F(WxgateTest, AnswersAWholeDialogueOverTcp) {
  int port = start_gate();
  Caller caller = Caller::dial(port);
  expect_whole_dialogue(caller);
  ASSERT_TRUE(wait_for_log("call 1: ended after"));
  std::string text = log();
  EXPECT_NE(text.find("call 1: from 127.0.0.1:"), std::string::npos) << text;
  EXPECT_NE(text.find("call 1: METRO CMH: answered by file "), std::string::npos) << text;
  EXPECT_NE(text.find("call 1: FP OH: answered by file "), std::string::npos) << text;
  EXPECT_NE(text.find("call 1: BYE\n"), std::string::npos) << text;
}

TEST_F(WxgateTest, ListensOnIpv6) {
  Fd probe(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 loopback{};
  loopback.sin6_family = AF_INET6;
  loopback.sin6_addr = in6addr_loopback;
  if (probe.get() < 0 || bind(probe.get(), reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) != 0) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  probe.reset();
  write_config();
  gate_ = std::make_unique<Spawned>(gate_argv({"--listen", "[::1]:0"}), Spawned::Fds{-1, -1, -1, path("wxgate.log")});
  std::smatch found;
  std::regex listening("listening on \\[::1\\]:([0-9]+)");
  std::string text;
  for (int i = 0; i < 3000 && !std::regex_search(text, found, listening); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = log();
  }
  ASSERT_TRUE(std::regex_search(text, found, listening)) << text;
  Caller caller = Caller::dial_ipv6(std::stoi(found[1]));
  expect_whole_dialogue(caller);
  EXPECT_TRUE(wait_for_log("call 1: from [::1]:"));
}

// systemd's .socket unit: the listening socket is descriptor 3.
TEST_F(WxgateTest, ServesTheListeningSocketOfSocketActivation) {
  write_config();
  int port = 0;
  Fd listener = loopback_listener(port);
  std::vector<std::string> argv = {"/bin/sh", "-c", "LISTEN_PID=$$ LISTEN_FDS=1 exec \"$0\" \"$@\""};
  for (const std::string& arg : gate_argv()) argv.push_back(arg);
  gate_ = std::make_unique<Spawned>(argv, Spawned::Fds{listener.get(), -1, -1, path("wxgate.log")});
  listener.reset();
  for (int call = 1; call <= 2; ++call) {
    Caller caller = Caller::dial(port);
    expect_whole_dialogue(caller);
  }
  EXPECT_TRUE(wait_for_log("call 2: ended after"));
  EXPECT_NE(log().find("listening on 127.0.0.1:" + std::to_string(port)), std::string::npos) << log();
}

// Accept=yes: one connected call as descriptor 3; the program ends with it.
TEST_F(WxgateTest, ServesTheConnectedSocketOfAcceptYes) {
  write_config();
  int port = 0;
  Fd listener = loopback_listener(port);
  Caller caller = Caller::dial(port);
  Fd accepted(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_GE(accepted.get(), 0);
  std::vector<std::string> argv = {"/bin/sh", "-c", "LISTEN_PID=$$ LISTEN_FDS=1 exec \"$0\" \"$@\""};
  for (const std::string& arg : gate_argv()) argv.push_back(arg);
  gate_ = std::make_unique<Spawned>(argv, Spawned::Fds{accepted.get(), -1, -1, path("wxgate.log")});
  accepted.reset();
  expect_whole_dialogue(caller);
  EXPECT_EQ(gate_->wait(wait_limit_ms), 0);
  EXPECT_NE(log().find("call 1: from 127.0.0.1:"), std::string::npos) << log();
}

TEST_F(WxgateTest, ServesOneCallOverStandardInputAndOutput) {
  write_config();
  int to_gate[2];
  int from_gate[2];
  ASSERT_EQ(pipe2(to_gate, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(from_gate, O_CLOEXEC), 0);
  gate_ =
      std::make_unique<Spawned>(gate_argv({"--stdio"}), Spawned::Fds{-1, to_gate[0], from_gate[1], path("wxgate.log")});
  close(to_gate[0]);
  close(from_gate[1]);
  Caller caller{Fd(from_gate[0]), to_gate[1]};
  expect_whole_dialogue(caller);
  close(to_gate[1]);
  EXPECT_EQ(gate_->wait(wait_limit_ms), 0);
  EXPECT_NE(log().find("call 1: from standard input"), std::string::npos) << log();
}

// 300 callers at once: the first max_sessions are served, the others get
// the polite line and are hung up on, and memory stays small.
TEST_F(WxgateTest, ThreeHundredCallersAtOnce) {
  int port = start_gate("max_per_address = 64\n");
  std::vector<Caller> callers;
  for (int i = 0; i < 300; ++i) callers.push_back(Caller::dial(port));
  int greeted = 0;
  int refused = 0;
  for (Caller& caller : callers) {
    // Each caller hears either the greeting or the busy line and the hang-up.
    ASSERT_TRUE(caller.hear(" >", wait_limit_ms) || caller.heard.find(busy_line) != std::string::npos) << caller.heard;
    if (caller.heard.find(greeting) != std::string::npos) ++greeted;
    if (caller.heard == busy_line) ++refused;
  }
  EXPECT_EQ(greeted, 64);
  EXPECT_EQ(refused, 236);
  EXPECT_NE(log().find("refused a call from 127.0.0.1:"), std::string::npos);
  EXPECT_NE(log().find(": bound: 64 calls at once"), std::string::npos);
  // The calls in progress are served meanwhile.
  for (Caller& caller : callers) {
    if (caller.heard != greeting) continue;
    caller.say("METRO CMH\r");
  }
  for (Caller& caller : callers) {
    if (caller.heard.rfind(greeting, 0) != 0) continue;
    EXPECT_TRUE(caller.hear("WORTHINGTON...WESTERVILLE\r\n")) << caller.heard.size();
  }
  [[maybe_unused]] long peak = gate_->peak_rss_kib();
  RecordProperty("peak_rss_kib", std::to_string(peak));
  callers.clear();
  Caller late = Caller::dial(port);
  // Once they have hung up there is room again.
  for (int attempt = 0; attempt < 100 && !late.hear(greeting, 200); ++attempt) {
    late = Caller::dial(port);
  }
  expect_whole_dialogue(late);
#ifndef SKYRELAY_SANITIZED
  EXPECT_LT(peak, 64 * 1024) << "peak resident memory in KiB";
#endif
}

TEST_F(WxgateTest, CallsFromOneAddressAreBounded) {
  int port = start_gate("max_per_address = 2\n");
  Caller first = Caller::dial(port);
  Caller second = Caller::dial(port);
  ASSERT_TRUE(first.hear(greeting));
  ASSERT_TRUE(second.hear(greeting));
  Caller third = Caller::dial(port);
  EXPECT_TRUE(third.hear_hang_up());
  EXPECT_EQ(third.heard, busy_line);
  EXPECT_TRUE(wait_for_log(": bound: 2 calls at once from one address"));
  first.hang_up();
  ASSERT_TRUE(wait_for_log("call 1: ended after"));
  Caller fourth = Caller::dial(port);
  expect_whole_dialogue(fourth);
}

// Callers that would tie the gateway up: one that never speaks, one that
// sends a line of 1 MB without a line end, one that stops reading in the
// middle of a reply and then vanishes. The others are served meanwhile.
TEST_F(WxgateTest, HostileCallersHoldUpNoOne) {
  int port = start_gate("max_per_address = 64\n");
  Caller silent = Caller::dial(port);
  ASSERT_TRUE(silent.hear(greeting));

  Caller flood = Caller::dial(port);
  ASSERT_TRUE(flood.hear(greeting));
  std::thread flooding([&flood] { flood.say(std::string(1 << 20, 'x')); });

  // A caller whose receive window is tiny and who never reads.
  Fd stuck_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int small = 1024;
  setsockopt(stuck_fd.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(stuck_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Caller stuck(std::move(stuck_fd));
  for (int i = 0; i < 50; ++i) stuck.say("METRO CMH\r");

  for (int call = 0; call < 3; ++call) {
    Caller caller = Caller::dial(port);
    expect_whole_dialogue(caller);
  }
  flooding.join();
  EXPECT_TRUE(flood.hear("Too many unrecognized requests - goodbye.\r\n"));
  EXPECT_TRUE(flood.hear_hang_up());
  EXPECT_TRUE(wait_for_log("(bound: a line longer than 80 characters)"));
  // The stuck caller vanishes without a word: a reset, its reply unread.
  linger abrupt{1, 0};
  setsockopt(stuck.fd(), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
  stuck.hang_up();
  EXPECT_TRUE(wait_for_log("call 3: ended after"));
  Caller after = Caller::dial(port);
  expect_whole_dialogue(after);
  // The silent caller is still up, never answered: the idle bound is minutes away.
  EXPECT_EQ(log().find("call 1: ended"), std::string::npos) << log();
#ifndef SKYRELAY_SANITIZED
  EXPECT_LT(gate_->peak_rss_kib(), 64 * 1024) << "peak resident memory in KiB";
#endif
}

// The idle bound, shortened to its least: a silent caller is told and hung up on.
TEST_F(WxgateTest, ASilentCallerIsHungUpOnAtTheIdleBound) {
  int port = start_gate("idle_seconds = 5\n");
  Caller silent = Caller::dial(port);
  EXPECT_TRUE(silent.hear_hang_up(20000));
  EXPECT_EQ(silent.heard, greeting + "\r\nNo request for 5 seconds - goodbye.\r\n");
  EXPECT_TRUE(wait_for_log(": bound: 5 s without a request"));
}

// A log that nobody reads (a full pipe on standard error) holds up no call.
TEST_F(WxgateTest, ALogNobodyReadsHoldsUpNoCall) {
  write_config();
  int log_pipe[2];
  ASSERT_EQ(pipe2(log_pipe, O_CLOEXEC), 0);
  gate_ = std::make_unique<Spawned>(gate_argv(), Spawned::Fds{-1, -1, -1, "", log_pipe[1]});
  close(log_pipe[1]);
  Caller log_reader{Fd(log_pipe[0])};
  std::smatch found;
  ASSERT_TRUE(log_reader.hear("\n"));
  ASSERT_TRUE(std::regex_search(log_reader.heard, found, std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)")))
      << log_reader.heard;
  int port = std::stoi(found[1]);
  // From here on the log is never read: 800 calls log more than twice what a pipe holds.
  // A call holds its place among the address's calls until the gateway has
  // closed it, a moment after the caller heard the hang-up; a caller that
  // dials again at once may find them all still taken, and dials again.
  for (int call = 0; call < 800; ++call) {
    std::string heard;
    for (int attempt = 0; attempt < 100; ++attempt) {
      Caller caller = Caller::dial(port);
      caller.say("METRO CMH\rBYE\r");
      ASSERT_TRUE(caller.hear_hang_up()) << "call " << call;
      heard = caller.heard;
      if (heard != busy_line) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(heard.find(goodbye), std::string::npos) << "call " << call << ": " << heard;
  }
}

TEST_F(WxgateTest, CheckJudgesEveryLineAndExitsAsSkyrelayDoes) {
  write_config();
  Process good({WXGATE_BINARY, "--config", path("wxgate.conf"), "--check"}, {"", {}, path("check.out"), ""});
  EXPECT_EQ(good.wait(wait_limit_ms), 0);
  EXPECT_NE(read_file(path("check.out")).find("every line is good, 2 request section(s)"), std::string::npos);
  write_file(path("bad.conf"), "[service]\nmax_sessions = none\n[metro TOOLONGAREA]\nsource = file x\n[fp OH]\n");
  Process bad({WXGATE_BINARY, "--config", path("bad.conf"), "--check"}, {"", {}, path("check.out"), ""});
  EXPECT_EQ(bad.wait(wait_limit_ms), 5);
  std::string out = read_file(path("check.out"));
  EXPECT_NE(out.find("line 2: max_sessions = none: not a whole number from 1 to 4096"), std::string::npos) << out;
  EXPECT_NE(out.find("line 3: [metro TOOLONGAREA]: the area is not 1 to 7"), std::string::npos) << out;
  EXPECT_NE(out.find("line 5: [FP OH]: no source line"), std::string::npos) << out;
  EXPECT_NE(out.find("3 problem(s)"), std::string::npos) << out;
  // A bad configuration serves nothing.
  Process serve({WXGATE_BINARY, "--config", path("bad.conf")}, {"", {}, path("serve.out"), ""});
  EXPECT_EQ(serve.wait(wait_limit_ms), 5);
}

TEST_F(WxgateTest, NewConfigNeverWritesOverAFile) {
  Process fresh({WXGATE_BINARY, "--config", path("new.conf"), "--new-config"}, {"", {}, path("out"), ""});
  EXPECT_EQ(fresh.wait(wait_limit_ms), 0);
  std::string written = read_file(path("new.conf"));
  EXPECT_NE(written.find("[service]"), std::string::npos);
  Process check({WXGATE_BINARY, "--config", path("new.conf"), "--check"}, {"", {}, path("out"), ""});
  EXPECT_EQ(check.wait(wait_limit_ms), 0) << read_file(path("out"));
  write_file(path("new.conf"), "mine\n");
  Process again({WXGATE_BINARY, "--config", path("new.conf"), "--new-config"}, {"", {}, path("out"), ""});
  EXPECT_EQ(again.wait(wait_limit_ms), 1);
  EXPECT_NE(read_file(path("out")).find("File exists (it is never written over"), std::string::npos);
  EXPECT_EQ(read_file(path("new.conf")), "mine\n");
}

TEST_F(WxgateTest, ShowPrintsTheReplyACallerWouldGet) {
  write_config();
  Process shown({WXGATE_BINARY, "--config", path("wxgate.conf"), "--show", "metro cmh"}, {"", {}, path("out"), ""});
  EXPECT_EQ(shown.wait(wait_limit_ms), 0);
  std::string out = read_file(path("out"));
  EXPECT_NE(out.find("metro cmh\r\nFPUS51 KILN 140815\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("METRO CMH: answered by file "), std::string::npos) << out;
  Process missing({WXGATE_BINARY, "--config", path("wxgate.conf"), "--show", "FP XX"}, {"", {}, path("out"), ""});
  EXPECT_EQ(missing.wait(wait_limit_ms), 3);
  EXPECT_NE(read_file(path("out")).find("The state forecast for XX is unavailable."), std::string::npos);
}

// Started as root, it serves as the configured user, or not at all.
TEST_F(WxgateTest, NeverServesAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  int port = start_gate("user = nobody\n");
  ASSERT_TRUE(wait_for_log("running as user nobody"));
  EXPECT_EQ(gate_->status_line("Uid").find_first_of("0123456789"), gate_->status_line("Uid").find("65534"));
  Caller caller = Caller::dial(port);
  expect_whole_dialogue(caller);

  write_config("user = no-such-user-here\n");
  Process refused({WXGATE_BINARY, "--config", path("wxgate.conf")}, {"", {}, path("out"), ""});
  EXPECT_EQ(refused.wait(wait_limit_ms), 1);
  EXPECT_NE(
      read_file(path("out")).find("started as root and cannot run as user no-such-user-here: there is no such user"),
      std::string::npos)
      << read_file(path("out"));
}

// The modem side of modem-sim, as a client program opens it: raw, its
// input flushed (which tells modem-sim that the port was opened afresh).
Fd open_modem(const std::string& pty) {
  Fd fd(open(pty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios modes{};
  tcgetattr(fd.get(), &modes);
  cfmakeraw(&modes);
  tcsetattr(fd.get(), TCSANOW, &modes);
  tcflush(fd.get(), TCIFLUSH);
  return fd;
}

// modem-sim's tcp: outcome against far ends that the test plays: one
// that cannot be reached, one that says a word and hangs up, and one that
// waits until the modem's port is closed.
TEST_F(WxgateTest, ModemSimDialsOverTcpAndHangsUpWithTheFarEnd) {
  int port = 0;
  Fd far_end = loopback_listener(port);
  int closed_port = 0;
  loopback_listener(closed_port);  // bound and closed again at once: nobody listens there
  std::vector<std::string> argv{MODEM_SIM_BINARY,
                                "--time-scale",
                                "0.05",
                                "--bps",
                                "0",
                                "--number",
                                "1=tcp:127.0.0.1:" + std::to_string(port),
                                "--number",
                                "2=tcp:127.0.0.1:" + std::to_string(closed_port)};
  sim_ = std::make_unique<Process>(argv, Process::Options{});
  auto pty = sim_->first_line(10000);
  ASSERT_TRUE(pty.has_value());

  Caller modem(open_modem(*pty));
  modem.say("ATDT2\r");
  EXPECT_TRUE(modem.hear("\r\nNO CARRIER\r\n")) << modem.heard;

  modem.say("ATDT1\r");
  Fd answered = accept_within(far_end.get(), wait_limit_ms);
  ASSERT_GE(answered.get(), 0);
  Caller far(std::move(answered));
  ASSERT_TRUE(modem.hear("CONNECT 2400\r\n")) << modem.heard;
  far.say("HELLO BOARD\r\n");
  ASSERT_TRUE(modem.hear("HELLO BOARD\r\n"));
  modem.say("METRO CMH\r");
  ASSERT_TRUE(far.hear("METRO CMH\r"));
  far.hang_up();
  EXPECT_TRUE(modem.hear("HELLO BOARD\r\n\r\nNO CARRIER\r\n")) << modem.heard;

  // A client that closes the port in the middle of a call hangs it up.
  modem.say("ATDT1\r");
  Fd second = accept_within(far_end.get(), wait_limit_ms);
  ASSERT_GE(second.get(), 0);
  Caller held(std::move(second));
  ASSERT_TRUE(modem.hear("NO CARRIER\r\nATDT1\r\r\nCONNECT 2400\r\n")) << modem.heard;
  modem.hang_up();
  Caller reopened(open_modem(*pty));
  EXPECT_TRUE(held.hear_hang_up());
}

// A far end that floods a line whose client reads nothing: modem-sim reads
// it no further ahead of the line than its bound, so TCP holds the far end
// back and the simulator's memory stays small.
TEST_F(WxgateTest, ModemSimHoldsBackAFarEndThatFloodsTheLine) {
  int port = 0;
  Fd far_end = loopback_listener(port);
  for (const char* bps : {"2400", "0"}) {
    std::vector<std::string> argv{
        MODEM_SIM_BINARY, "--time-scale", "0.05", "--bps", bps, "--default", "tcp:127.0.0.1:" + std::to_string(port)};
    sim_ = std::make_unique<Process>(argv, Process::Options{});
    auto pty = sim_->first_line(10000);
    ASSERT_TRUE(pty.has_value());
    Caller modem(open_modem(*pty));
    modem.say("ATDT1\r");
    Fd answered = accept_within(far_end.get(), wait_limit_ms);
    ASSERT_GE(answered.get(), 0);
    ASSERT_TRUE(modem.hear("CONNECT 2400\r\n")) << modem.heard;
    // From here on nobody reads the modem's port.
    fcntl(answered.get(), F_SETFL, fcntl(answered.get(), F_GETFL) | O_NONBLOCK);
    constexpr std::size_t flood = std::size_t{512} << 20;
    const std::string chunk(1 << 16, 'x');
    std::size_t sent = 0;
    while (sent < flood) {
      ssize_t count = send(answered.get(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (count > 0) {
        sent += static_cast<std::size_t>(count);
        continue;
      }
      ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
      // Full, and staying full while the simulator has time to read more.
      pollfd room{answered.get(), POLLOUT, 0};
      if (poll(&room, 1, 2000) == 0) break;
    }
    EXPECT_LT(sent, flood) << "--bps " << bps;
    std::ifstream status("/proc/" + std::to_string(sim_->pid()) + "/status");
    long peak_kib = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) peak_kib = std::stol(line.substr(6));
    }
#ifndef SKYRELAY_SANITIZED
    EXPECT_LT(peak_kib, 64 * 1024) << "--bps " << bps << ": peak resident memory in KiB";
#endif
    RecordProperty(std::string("modem_sim_peak_rss_kib_bps_") + bps, std::to_string(peak_kib));
    sim_.reset();
  }
}

// The whole chain: skyrelay on a pty, modem-sim dialling wxgate over TCP,
// both reports as expected.
TEST_F(WxgateTest, SkyrelayGetsBothReportsThroughModemSim) {
  int port = start_gate();
  std::vector<std::string> argv{
      MODEM_SIM_BINARY, "--time-scale", "0.05", "--bps", "0", "--default", "tcp:127.0.0.1:" + std::to_string(port)};
  sim_ = std::make_unique<Process>(argv, Process::Options{});
  auto pty = sim_->first_line(10000);
  ASSERT_TRUE(pty.has_value());
  write_file(path("SR.CFG"), testing::config_file_bytes(testing::demo_config_lines()));
  std::string locks = make_temporary_directory();
  Process::Options options;
  options.directory = directory_;
  options.output_file = path("transcript.txt");
  options.environment = {
      {"SKYRELAY_COM1", *pty}, {"SKYRELAY_TIME_SCALE", "0.05"}, {"SKYRELAY_LOCK_DIR", locks}, {"TERM", "xterm"}};
  Process skyrelay({SKYRELAY_BINARY}, options);
  EXPECT_EQ(skyrelay.wait(60000), 0) << read_file(path("SR.LOG"));
  remove_tree(locks);
  for (const std::string report : {"CMH2.DAT", "OH2.DAT"}) {
    std::string made = read_file(path(report));
    // The trailer's line holds the time of the run; the rest is fixed.
    std::string trailer = "\r\n \r\n" + ::expected_title + " - ";
    ASSERT_NE(made.find(trailer), std::string::npos) << report;
    EXPECT_EQ(made.substr(0, made.find(trailer)), read_file(std::string(EXPECTED_DIR) + "/wxgate-" + report)) << report;
  }
  EXPECT_TRUE(wait_for_log("call 1: ended after"));
  EXPECT_NE(log().find("call 1: BYE"), std::string::npos) << log();
}

}  // namespace
}  // namespace skyrelay::e2e
