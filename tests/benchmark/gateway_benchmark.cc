// Many boards calling one gateway at once: N dialogues (METRO, FP, BYE)
// started together over loopback against the real wxgate, which answers
// from file sources (the sample reports) without pacing. Prints the median
// and 99th-percentile time of a whole dialogue, from connect to the
// gateway's hang-up, the gateway's own CPU time per dialogue and its peak
// resident memory (VmHWM). Run by `make benchmark`; it prints figures and
// fails only when a dialogue does not go through.
//
// Usage: gateway_benchmark [DIALOGUES [ROUNDS]] (defaults 256 and 4): each
// round starts DIALOGUES calls at once and waits for all of them to end.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/e2e/process.h"

namespace {

using skyrelay::e2e::Process;
using Clock = std::chrono::steady_clock;

// No dialogue, and no wait for the gateway, lasts longer than this.
constexpr auto give_up_after = std::chrono::seconds(60);
constexpr std::string_view prompt = " >";
const char* const requests[] = {"METRO CMH\r", "FP OH\r", "BYE\r"};
// Both reports must have come: a word of each sample.
const char* const expected_words[] = {"COLUMBUS", "STATE FORECAST FOR OHIO"};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "gateway_benchmark: %s\n", what.c_str());
  std::exit(1);
}

// A port that nothing listens on now: the kernel's choice for a socket
// bound to port 0, which is closed again for the gateway to take.
int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    fail(std::string("no loopback port to be had: ") + std::strerror(errno));
  }
  close(fd);
  return ntohs(address.sin_port);
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// One board's call, driven without blocking.
struct Dialogue {
  int fd = -1;
  Clock::time_point started;
  std::optional<Clock::duration> took;
  int prompts_seen = 0;
  int requests_sent = 0;
  std::string received;
  std::string failure;

  bool done() const { return fd < 0; }
  void finish(std::string why = "") {
    failure = std::move(why);
    if (failure.empty()) took = Clock::now() - started;
    close(fd);
    fd = -1;
  }
};

void start(Dialogue& dialogue, const sockaddr_in& address) {
  dialogue.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (dialogue.fd < 0) fail(std::string("socket: ") + std::strerror(errno));
  dialogue.started = Clock::now();
  if (connect(dialogue.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    dialogue.finish(std::string("connect: ") + std::strerror(errno));
  }
}

// Takes what the gateway sent; answers each prompt with the next request.
// A request is a few bytes on a fresh socket: its write does not block.
void take_input(Dialogue& dialogue) {
  char buffer[16384];
  for (;;) {
    ssize_t got = read(dialogue.fd, buffer, sizeof buffer);
    if (got == 0) {
      if (dialogue.requests_sent < 3) return dialogue.finish("the gateway hung up before BYE");
      for (const char* word : expected_words) {
        if (dialogue.received.find(word) == std::string::npos)
          return dialogue.finish(std::string("no \"") + word + "\" in the replies");
      }
      return dialogue.finish();
    }
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      return dialogue.finish(std::string("read: ") + std::strerror(errno));
    }
    std::size_t searched_from = dialogue.received.size() < prompt.size() ? 0 : dialogue.received.size() - 1;
    dialogue.received.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t at = dialogue.received.find(prompt, searched_from); at != std::string::npos;
         at = dialogue.received.find(prompt, at + prompt.size())) {
      ++dialogue.prompts_seen;
    }
    while (dialogue.requests_sent < dialogue.prompts_seen && dialogue.requests_sent < 3) {
      std::string_view request = requests[dialogue.requests_sent++];
      if (write(dialogue.fd, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        return dialogue.finish(std::string("write: ") + std::strerror(errno));
    }
  }
}

// Runs the dialogues at once until each has ended or the time is up.
void run_round(std::vector<Dialogue>& dialogues, const sockaddr_in& address) {
  for (Dialogue& dialogue : dialogues) start(dialogue, address);
  auto deadline = Clock::now() + give_up_after;
  std::vector<pollfd> polled;
  std::vector<Dialogue*> owners;
  for (;;) {
    polled.clear();
    owners.clear();
    for (Dialogue& dialogue : dialogues) {
      if (dialogue.done()) continue;
      polled.push_back({dialogue.fd, POLLIN, 0});
      owners.push_back(&dialogue);
    }
    if (polled.empty()) return;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      for (Dialogue* dialogue : owners)
        dialogue->finish("no hang-up within " + std::to_string(give_up_after.count()) + " s");
      return;
    }
    if (poll(polled.data(), polled.size(), static_cast<int>(left)) < 0 && errno != EINTR)
      fail(std::string("poll: ") + std::strerror(errno));
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].revents != 0) take_input(*owners[i]);
    }
  }
}

// Whether the gateway takes calls yet.
bool answers(const sockaddr_in& address) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// A field of /proc/PID/status in KiB ("VmHWM"), or -1.
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

// The process's user and system CPU time so far, in milliseconds.
double cpu_ms(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));  // after the command's name
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::strtod(field.c_str(), nullptr);  // utime, stime
  }
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// The value below which the given share of the sorted times lie.
Clock::duration percentile(const std::vector<Clock::duration>& sorted, double share) {
  std::size_t at = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(at, sorted.size() - 1)];
}

int count_argument(char** argv, int at, int fallback) {
  if (argv[at] == nullptr) return fallback;
  int value = std::atoi(argv[at]);
  if (value < 1) fail(std::string("not a count: ") + argv[at] + "\nUsage: gateway_benchmark [DIALOGUES [ROUNDS]]");
  return value;
}

}  // namespace

int main(int, char** argv) {
  int dialogues_at_once = count_argument(argv, 1, 256);
  int rounds = argv[1] ? count_argument(argv, 2, 4) : 4;
  signal(SIGPIPE, SIG_IGN);

  std::string directory = skyrelay::e2e::make_temporary_directory();
  int port = free_loopback_port();
  // Bounds wide enough for every dialogue of a round, all from one address.
  std::string limit = std::to_string(dialogues_at_once + 16);
  std::string reports = MODEM_SIM_REPORTS_DIR;
  skyrelay::e2e::write_file(directory + "/wxgate.conf",
                            "[service]\n"
                            "listen = 127.0.0.1:" +
                                std::to_string(port) +
                                "\n"
                                "max_sessions = " +
                                limit +
                                "\n"
                                "max_per_address = " +
                                limit +
                                "\n"
                                "[metro CMH]\n"
                                "source = file " +
                                reports +
                                "/METRO-CMH.txt\n"
                                "[fp OH]\n"
                                "source = file " +
                                reports + "/FP-OH.txt\n");
  Process::Options options;
  options.output_file = directory + "/wxgate.log";
  int failed = 0;
  {
    Process gateway({WXGATE_BINARY, "--config", directory + "/wxgate.conf"}, options);
    sockaddr_in address = loopback(port);
    auto ready_by = Clock::now() + std::chrono::seconds(10);
    while (!answers(address)) {
      if (Clock::now() > ready_by) {
        fail("wxgate did not listen on 127.0.0.1:" + std::to_string(port) + ": " +
             skyrelay::e2e::read_file(options.output_file));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    double cpu_before = cpu_ms(gateway.pid());

    std::vector<Clock::duration> times;
    for (int round = 0; round < rounds; ++round) {
      std::vector<Dialogue> dialogues(static_cast<std::size_t>(dialogues_at_once));
      run_round(dialogues, address);
      for (const Dialogue& dialogue : dialogues) {
        if (dialogue.took) {
          times.push_back(*dialogue.took);
        } else if (++failed <= 5) {
          std::fprintf(stderr, "gateway_benchmark: a dialogue failed: %s\n", dialogue.failure.c_str());
        }
      }
    }
    double cpu_per_dialogue =
        (cpu_ms(gateway.pid()) - cpu_before) / static_cast<double>(std::max<std::size_t>(times.size(), 1));
    long peak_kib = status_kib(gateway.pid(), "VmHWM");
    gateway.signal(SIGTERM);
    gateway.wait(10000);

    std::sort(times.begin(), times.end());
    std::printf(
        "wxgate, %d dialogues at once (METRO CMH, FP OH, BYE) over loopback, %d rounds, file sources, unpaced:\n",
        dialogues_at_once, rounds);
    if (!times.empty()) {
      std::printf("  whole dialogue: median %.2f ms, 99th percentile %.2f ms, longest %.2f ms (%zu dialogues)\n",
                  ms(percentile(times, 0.5)), ms(percentile(times, 0.99)), ms(times.back()), times.size());
      std::printf("  gateway CPU time: %.3f ms a dialogue\n", cpu_per_dialogue);
    }
    std::printf("  gateway peak resident memory (VmHWM): %.1f MiB\n", static_cast<double>(peak_kib) / 1024.0);
    if (failed > 0) {
      std::printf("  %d dialogues failed; the gateway's log: %s\n", failed, options.output_file.c_str());
      return 1;
    }
  }
  skyrelay::e2e::remove_tree(directory);
  return 0;
}
