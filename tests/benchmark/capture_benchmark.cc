// How fast skyrelay captures a 10 MiB report sent unpaced over a pty by a
// plain writer (the benchmark itself answers as the modem and the service,
// and writes the report with write() as fast as the pty takes it, faster
// than either reader), next to cat reading the same bytes from the same
// kind of pty in the same run; the most memory the whole run of skyrelay
// held, its FULL edit of that report included; and what a whole call with
// the small sample reports costs beyond its pauses, which are scaled down
// to almost nothing. Run by `make benchmark`; prints the medians and
// whether they meet the bars (a capture at 0.9 times cat or better, under
// 8 MiB resident, a run's own cost under 10 ms).

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/process.h"
#include "tests/support/pty_pair.h"

namespace {

using skyrelay::e2e::Process;
using Clock = std::chrono::steady_clock;

constexpr std::size_t report_bytes = std::size_t{10} << 20;
constexpr const char* time_scale = "0.0001";
constexpr int runs = 5;
constexpr double least_ratio = 0.9;
constexpr long most_resident_kib = 8 * 1024;
constexpr double most_overhead_seconds = 0.010;
constexpr auto give_up_after = std::chrono::seconds(120);
const std::string echo = "METRO CMH\r\n";

std::string with_cr_lf(const std::string& lines) {
  std::string wire;
  wire.reserve(lines.size() + lines.size() / 16);
  for (char c : lines) {
    if (c == '\n') wire += '\r';
    wire += c;
  }
  return wire;
}

// The sample report again and again, until it is 10 MiB on the line.
std::string large_report(const std::string& sample) {
  std::string report;
  std::size_t wire_size = 0;
  const std::size_t sample_lines = static_cast<std::size_t>(std::count(sample.begin(), sample.end(), '\n'));
  while (wire_size < report_bytes) {
    report += sample;
    wire_size += sample.size() + sample_lines;
  }
  return report;
}

void write_file(const std::string& path, const std::string& bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    throw std::runtime_error("cannot write " + path);
  }
  std::fclose(out);
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void pause_briefly() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

bool has_ended(const Process& process) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(process.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

struct Rate {
  std::size_t bytes = 0;
  double seconds = 0;
  double mib_per_second() const { return seconds > 0 ? static_cast<double>(bytes) / seconds / (1 << 20) : 0; }
};

double seconds_of(const Rate& rate) { return rate.seconds; }
double seconds_of(double seconds) { return seconds; }

// The modem and the service behind it, as plainly as can be: it answers
// every AT command with OK and the dial command with CONNECT and the
// service's greeting, each request with its echo, its report and the
// prompt, and BYE with the goodbye and the carrier's loss; a reply is
// written with write() in pieces of 64 KiB as fast as the pty takes them.
class PlainModem {
 public:
  PlainModem(std::string local_reply, std::string state_reply)
      : pty_({.master_nonblocking = true, .open_slave = true, .raw = true}),
        local_reply_(std::move(local_reply)),
        state_reply_(std::move(state_reply)) {}

  const std::string& device() const { return pty_.slave_path; }

  // Answers until the program ends; the time from the local request to the
  // state request, when both came.
  std::optional<double> serve(const Process& program) {
    std::optional<Clock::time_point> local_asked;
    std::optional<double> capture_seconds;
    const auto start = Clock::now();
    while (!has_ended(program) && Clock::now() - start < give_up_after) {
      pollfd ready{pty_.master, POLLIN, 0};
      if (poll(&ready, 1, 5) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(pty_.master, buffer, sizeof buffer);
      if (got <= 0) continue;
      for (char c : std::string_view(buffer, static_cast<std::size_t>(got))) {
        if (c == '\n') continue;
        if (c != '\r') {
          line_ += c;
          continue;
        }
        const std::string line = std::exchange(line_, {});
        if (line.empty()) continue;
        if (line == "METRO CMH") local_asked = Clock::now();
        if (line == "FP OH" && local_asked) capture_seconds = since(*local_asked);
        send(answer(line));
      }
    }
    return capture_seconds;
  }

 private:
  std::string answer(const std::string& line) const {
    if (line.rfind("AT", 0) == 0 || line.rfind("at", 0) == 0) {
      if (line.find_first_of("Dd") != std::string::npos) {
        return "\r\nCONNECT 2400\r\n\r\nWEATHERMATION WEATHER INFORMATION SERVICE\r\n\r\nRequests: METRO area, FP "
               "state, "
               "BYE\r\n >";
      }
      return "\r\nOK\r\n";
    }
    if (line == "METRO CMH") return local_reply_;
    if (line == "FP OH") return state_reply_;
    if (line == "BYE") return "BYE\r\nThank you for calling Weathermation - goodbye.\r\n\r\nNO CARRIER\r\n";
    return line + "\r\nUnrecognized request - please use METRO, FP or BYE.\r\n\r\n >";
  }

  // Gives up when the pty has taken nothing for ten seconds: the program
  // ended in the middle of a reply (its silence bound, scaled down, may
  // pass on a loaded machine) and nobody reads any more.
  void send(std::string_view bytes) const {
    constexpr std::size_t piece = 64 * 1024;
    auto last_taken = Clock::now();
    while (!bytes.empty()) {
      if (Clock::now() - last_taken > std::chrono::seconds(10))
        throw std::runtime_error("the program no longer reads the pty");
      const ssize_t written = write(pty_.master, bytes.data(), std::min(bytes.size(), piece));
      if (written > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(written));
        last_taken = Clock::now();
        continue;
      }
      if (written < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error("cannot write to the pty");
      pollfd room{pty_.master, POLLOUT, 0};
      poll(&room, 1, 100);
    }
  }

  skyrelay::pty_testing::PtyPair pty_;
  std::string line_;
  std::string local_reply_;
  std::string state_reply_;
};

class Bench {
 public:
  Bench() : directory_(skyrelay::e2e::make_temporary_directory()) {
    const std::string samples = MODEM_SIM_REPORTS_DIR;
    sample_local_ = skyrelay::e2e::read_file(samples + "/METRO-CMH.txt");
    state_reply_ = "FP OH\r\n" + with_cr_lf(skyrelay::e2e::read_file(samples + "/FP-OH.txt")) + "\r\n >";
    // The service's reply to the request: its echo, the report, a line end
    // and the prompt.
    reply_ = echo + with_cr_lf(large_report(sample_local_)) + "\r\n >";
    write_config();
  }
  ~Bench() { skyrelay::e2e::remove_tree(directory_); }

  // A whole run of skyrelay: the rate of its local capture, and its peak
  // resident memory. Nothing when the capture was not byte for byte.
  std::optional<Rate> skyrelay_run(long& peak_kib) {
    clear_run_files();
    PlainModem modem(reply_, state_reply_);
    auto program = start_skyrelay(modem.device());
    const std::optional<double> seconds = modem.serve(*program);
    const int status = program->wait(static_cast<int>(std::chrono::milliseconds(give_up_after).count()));
    peak_kib = std::atol(skyrelay::e2e::read_file(path("peak.txt")).c_str());
    const std::string captured = skyrelay::e2e::read_file(path("CMHL.DAT"));
    if (status != 0 || !seconds || captured != reply_.substr(0, reply_.size() - 1)) {
      std::fprintf(stderr, "skyrelay: exit status %d, %zu of %zu bytes captured\n", status, captured.size(),
                   reply_.size() - 1);
      return std::nullopt;
    }
    return Rate{captured.size(), *seconds};
  }

  // The seconds of a whole run with the small sample reports, from its
  // start to its end; nothing when it did not end with the reports.
  std::optional<double> small_run() {
    clear_run_files();
    PlainModem modem(echo + with_cr_lf(sample_local_) + "\r\n >", state_reply_);
    const auto start = Clock::now();
    auto program = start_skyrelay(modem.device());
    modem.serve(*program);
    const int status = program->wait(static_cast<int>(std::chrono::milliseconds(give_up_after).count()));
    const double seconds = since(start);
    if (status != 0) {
      std::fprintf(stderr, "skyrelay: exit status %d on the small reports\n", status);
      return std::nullopt;
    }
    return seconds;
  }

  // The seconds of a process that does nothing but start and end, as the
  // harness starts skyrelay: the floor under a run's own cost.
  double empty_run() {
    const auto start = Clock::now();
    Process::Options options;
    options.output_file = path("empty.txt");
    Process nothing({"/usr/bin/time", "-f", "%M", "-o", path("empty-peak.txt"), "/bin/true"}, options);
    nothing.wait(10000);
    return since(start);
  }

  // cat reading the same reply, written by the same plain writer, from a
  // fresh pty.
  std::optional<Rate> cat_run() {
    skyrelay::pty_testing::PtyPair pty({.master_nonblocking = false, .open_slave = true, .raw = true});
    const std::string out = path("cat.out");
    Process::Options options;
    options.output_file = out;
    Process cat({"/bin/cat", pty.slave_path}, options);
    // cat is reading before the reply goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = Clock::now();
    std::string_view left = reply_;
    while (!left.empty()) {
      const ssize_t written = write(pty.master, left.data(), std::min<std::size_t>(left.size(), 64 * 1024));
      if (written <= 0) break;
      left.remove_prefix(static_cast<std::size_t>(written));
    }
    while (file_size(out) < reply_.size() && Clock::now() - start < give_up_after) pause_briefly();
    const double seconds = since(start);
    cat.signal(SIGTERM);
    cat.wait(5000);
    if (skyrelay::e2e::read_file(out) != reply_) {
      std::fprintf(stderr, "cat: %zu of %zu bytes read\n", file_size(out), reply_.size());
      return std::nullopt;
    }
    return Rate{reply_.size(), seconds};
  }

  std::size_t report_size() const { return reply_.size(); }

 private:
  std::string path(const std::string& name) const { return directory_ + "/" + name; }

  std::unique_ptr<Process> start_skyrelay(const std::string& device) {
    Process::Options options;
    options.directory = directory_;
    options.output_file = path("transcript.txt");
    options.environment = {{"SKYRELAY_COM1", device}, {"SKYRELAY_TIME_SCALE", time_scale}};
    // The benchmark's own memory would count as the child's if it spawned
    // skyrelay itself, so GNU time measures it.
    return std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/time", "-f", "%M", "-o", path("peak.txt"), SKYRELAY_BINARY}, options);
  }

  void write_config() const {
    const std::vector<std::string> lines{"COM1:", "2400",   "CMH",   "CMH2.DAT", "18005550123", "ATDT",
                                         "ATZ",   "OH",     "COLOR", "15",       "1",           "3",
                                         "LOG",   "NOBEEP", "NONE",  "FULL",     "OH2.DAT",     "YES"};
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    write_file(path("SR.CFG"), bytes);
  }

  void clear_run_files() const {
    for (const char* name : {"CMHL.DAT", "OHS.DAT", "CMH2.DAT", "OH2.DAT", "SR.LOG"})
      std::filesystem::remove(path(name));
  }

  static std::size_t file_size(const std::string& name) {
    struct stat status {};
    return stat(name.c_str(), &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0;
  }

  std::string directory_;
  std::string sample_local_;
  std::string state_reply_;
  std::string reply_;
};

// The median of the runs; nothing when one of them failed.
template <typename Run>
auto median_of(Run run) -> decltype(run()) {
  std::vector<typename decltype(run())::value_type> results;
  for (int round = 0; round < runs; ++round) {
    auto result = run();
    if (!result) return std::nullopt;
    results.push_back(*result);
  }
  std::sort(results.begin(), results.end(), [](const auto& a, const auto& b) { return seconds_of(a) < seconds_of(b); });
  return results[results.size() / 2];
}

const char* verdict(bool met) { return met ? "meets the bar" : "BELOW THE BAR"; }

}  // namespace

int main() {
  try {
    if (!std::filesystem::exists("/usr/bin/time")) {
      throw std::runtime_error("GNU time (/usr/bin/time) measures the peak memory: apt-get install time");
    }
    Bench bench;
    long peak_kib = 0;
    const auto capture = median_of([&] {
      long run_peak = 0;
      auto rate = bench.skyrelay_run(run_peak);
      peak_kib = std::max(peak_kib, run_peak);
      return rate;
    });
    const auto cat = median_of([&] { return bench.cat_run(); });
    const auto small = median_of([&] { return bench.small_run(); });
    const auto empty = median_of([&] { return std::optional<double>(bench.empty_run()); });
    if (!capture || !cat || !small || !empty) {
      std::fprintf(stderr, "capture benchmark: a run did not deliver the reports byte for byte\n");
      return 1;
    }
    const double ratio = capture->mib_per_second() / cat->mib_per_second();
    std::printf("Capture of a %.1f MiB report sent unpaced over a pty by a plain writer (median of %d runs):\n",
                static_cast<double>(bench.report_size()) / (1 << 20), runs);
    std::printf("  skyrelay capture  %9zu bytes in %7.4f s  %7.1f MiB/s\n", capture->bytes, capture->seconds,
                capture->mib_per_second());
    std::printf("  cat, same pty     %9zu bytes in %7.4f s  %7.1f MiB/s\n", cat->bytes, cat->seconds,
                cat->mib_per_second());
    std::printf("  ratio             %.2f (at least %.1f: %s)\n", ratio, least_ratio, verdict(ratio >= least_ratio));
    std::printf("  peak RSS of skyrelay, whole run with the FULL edit: %.1f MiB (under %ld MiB: %s)\n",
                static_cast<double>(peak_kib) / 1024, most_resident_kib / 1024, verdict(peak_kib < most_resident_kib));
    // The pauses of a call at this time scale: the release's 10 s, the
    // ending's 1 s and the modem's settling, well under 2 ms together.
    const double overhead = *small - *empty;
    std::printf("  whole call with the sample reports %.1f ms, a process that does nothing %.1f ms:\n", *small * 1e3,
                *empty * 1e3);
    std::printf("  the run's own cost %.1f ms, its pauses included (under %.0f ms: %s)\n", overhead * 1e3,
                most_overhead_seconds * 1e3, verdict(overhead < most_overhead_seconds));
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "capture benchmark: %s\n", failure.what());
    return 1;
  }
}
