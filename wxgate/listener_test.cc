/*
 * Runs a Gateway on a loopback port and plays two callers against it, to check that a source
 * blocking one call does not delay the other. serve() has its own thread, while the test's thread
 * acts for both callers through dial, say and hear. HeldSource sets the order: the quick caller
 * dials only once the slow call is inside its source, which is let go only after the quick call's
 * goodbye. The calls must end before the stop signal is sent, and serve() before the listener is
 * closed.
 */
#include "wxgate/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "wxgate/file_source.h"
#include "wxgate/stop_signals.h"

namespace wxgate {
namespace {

using namespace std::chrono_literals;

// Shared by the serving thread and the calls' threads, so both methods lock, and text() hands out
// a copy.
class QuietLog final : public GateLog {
 public:
  void line(std::string_view text) override {
    std::lock_guard<std::mutex> hold(mutex_);
    text_ += std::string(text) + "\n";
  }
  std::string text() {
    std::lock_guard<std::mutex> hold(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

// A source that holds its caller until the test lets it go, as a fetch
// over a slow network would.
class HeldSource final : public Source {
 public:
  SourceAnswer answer(const farend::Request&, Deadline) override {
    std::unique_lock<std::mutex> hold(mutex_);
    asked_ = true;
    changed_.notify_all();
    // Waiting gives up the mutex, which lets wait_until_asked() and release() in. One condition
    // variable serves both directions, so each waiter tests its own flag, and a notice given
    // before the wait is not lost.
    changed_.wait(hold, [this] { return released_; });
    std::string text;
    for (int i = 1; i <= 9; ++i) text += "held line " + std::to_string(i) + "\n";
    return {text, "held"};
  }
  void wait_until_asked() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return asked_; });
  }
  void release() {
    std::lock_guard<std::mutex> hold(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool asked_ = false;
  bool released_ = false;
};

// Gives the same ten lines for any path, so the configured cmh.txt need not exist.
class MemoryFiles final : public TextFiles {
 public:
  FileText read(const std::string&, std::size_t) const override {
    std::string text;
    for (int i = 1; i <= 10; ++i) text += "file line " + std::to_string(i) + "\n";
    return {text, ""};
  }
};

// Reads from the socket until the text has come or a long time has passed.
bool hear(int fd, const std::string& text, std::string& heard) {
  // 3000 turns of at most 10 ms give a silent peer about 30 s. `heard` keeps what earlier calls
  // read, so a text already in it is found without reading.
  for (int turn = 0; turn < 3000 && heard.find(text) == std::string::npos; ++turn) {
    pollfd watch{fd, POLLIN, 0};
    if (poll(&watch, 1, 10) != 1) continue;
    char buffer[4096];
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    heard.append(buffer, static_cast<std::size_t>(count));
  }
  return heard.find(text) != std::string::npos;
}

int dial(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

void say(int fd, const std::string& text) {
  // MSG_NOSIGNAL turns a closed peer into a failed send here, not a SIGPIPE that ends the test
  // program.
  ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// A call whose source takes its time holds up no other call: each call
// has a thread of its own.
TEST(GatewayTest, ASourceThatBlocksHoldsUpOnlyItsOwnCall) {
  sigset_t wait_mask = install_stop_signals();
  MemoryFiles files;
  auto held = std::make_shared<HeldSource>();
  SourceRegistry registry;
  register_file_source(registry, files);
  registry.add_kind("held", [held](std::string_view, const SourceSettings&) -> MadeSource { return {held, ""}; });
  ConfigReading reading =
      read_config("[metro SLOW]\nsource = held\n[metro CMH]\nsource = file cmh.txt\n", registry, "/srv");
  ASSERT_TRUE(reading.findings.empty());
  QuietLog log;
  Gateway gateway(reading.config, log);
  std::string problem;
  // Port 0 lets the kernel pick a free port, which is then read back from the socket.
  int listener = open_listener(*parse_listen_address("127.0.0.1:0", problem));
  int port = std::stoi(socket_name(listener, false).substr(10));
  std::thread serving([&] { gateway.serve({listener}, wait_mask); });

  int slow = dial(port);
  std::string slow_heard;
  ASSERT_TRUE(hear(slow, " >", slow_heard));
  say(slow, "METRO SLOW\r");
  held->wait_until_asked();

  int quick = dial(port);
  std::string quick_heard;
  ASSERT_TRUE(hear(quick, " >", quick_heard));
  // BYE travels with the request, so once the goodbye is heard the whole report is in quick_heard
  // too.
  say(quick, "METRO CMH\rBYE\r");
  EXPECT_TRUE(hear(quick, "goodbye.\r\n", quick_heard));
  EXPECT_NE(quick_heard.find("FILE LINE 10\r\n"), std::string::npos);
  EXPECT_EQ(slow_heard.find("HELD"), std::string::npos);

  held->release();
  EXPECT_TRUE(hear(slow, "HELD LINE 9\r\n", slow_heard));
  close(slow);
  close(quick);
  // The calls' threads are done with the gateway before it goes.
  for (int turn = 0; turn < 3000 && gateway.calls_in_progress() > 0; ++turn) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(gateway.calls_in_progress(), 0);
  // Aimed at the thread inside serve(), so that no other thread takes the signal.
  pthread_kill(serving.native_handle(), SIGTERM);
  serving.join();
  close(listener);
  EXPECT_NE(log.text().find("stopping on a signal"), std::string::npos);
}

}  // namespace
}  // namespace wxgate
