// How fast skyrelay captures a 10 MiB report that the bundled emulator
// sends unpaced over a pty, next to cat reading the same bytes from the
// same emulator over the same kind of pty, and the most memory the whole
// run of skyrelay held, its FULL edit of that report included. Run by
// `make benchmark`; prints the figures and whether they meet the bars (a
// capture at least half as fast as cat, under 8 MiB resident).

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

using skyrelay::e2e::Process;
using Clock = std::chrono::steady_clock;

constexpr std::size_t report_bytes = std::size_t{10} << 20;
constexpr const char* time_scale = "0.01";
constexpr int runs = 3;
constexpr double least_ratio = 0.5;
constexpr long most_resident_kib = 8 * 1024;
constexpr auto give_up_after = std::chrono::seconds(120);
const std::string request = "METRO CMH\r";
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

// The most memory a running process has held resident, in KiB, from
// /proc: its own high-water mark since it started its program.
long resident_high_water_kib(pid_t pid) {
  const std::string status = skyrelay::e2e::read_file("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

struct Rate {
  std::size_t bytes = 0;
  double seconds = 0;
  double mib_per_second() const { return seconds > 0 ? static_cast<double>(bytes) / seconds / (1 << 20) : 0; }
};

class Bench {
 public:
  Bench() : directory_(skyrelay::e2e::make_temporary_directory()) {
    const std::string reports = path("reports");
    std::filesystem::create_directory(reports);
    const std::string samples = MODEM_SIM_REPORTS_DIR;
    local_ = large_report(skyrelay::e2e::read_file(samples + "/METRO-CMH.txt"));
    write_file(reports + "/METRO-CMH.txt", local_);
    std::filesystem::copy_file(samples + "/FP-OH.txt", reports + "/FP-OH.txt");
    // The service's reply to the request: its echo, the report, a line end
    // and the prompt.
    reply_ = echo + with_cr_lf(local_) + "\r\n >";
    write_config();
  }
  ~Bench() { skyrelay::e2e::remove_tree(directory_); }

  // A whole run of skyrelay: the rate of its local capture, and its peak
  // resident memory. Nothing when the capture was not byte for byte.
  std::optional<Rate> skyrelay_run(long& peak_kib, long& emulator_peak_kib) {
    clear_run_files();
    auto sim = start_sim();
    Process::Options options;
    options.directory = directory_;
    options.output_file = path("transcript.txt");
    options.environment = {{"SKYRELAY_COM1", sim.second}, {"SKYRELAY_TIME_SCALE", time_scale}};
    // The benchmark's own memory would count as the child's if it spawned
    // skyrelay itself, so GNU time measures it.
    Process program({"/usr/bin/time", "-f", "%M", "-o", path("peak.txt"), SKYRELAY_BINARY}, options);
    // The local capture file is created when the signature is found, just
    // before the request goes out, and the state capture file when the
    // prompt that ends the local report has come.
    std::optional<Clock::time_point> local_created;
    const auto start = Clock::now();
    while (!std::filesystem::exists(path("OHS.DAT"))) {
      if (!local_created && std::filesystem::exists(path("CMHL.DAT"))) local_created = Clock::now();
      if (has_ended(program) || Clock::now() - start > give_up_after) break;
      pause_briefly();
    }
    const double seconds = local_created ? since(*local_created) : 0;
    const int status = program.wait(static_cast<int>(std::chrono::milliseconds(give_up_after).count()));
    peak_kib = std::atol(skyrelay::e2e::read_file(path("peak.txt")).c_str());
    emulator_peak_kib = resident_high_water_kib(sim.first->pid());
    const std::string captured = skyrelay::e2e::read_file(path("CMHL.DAT"));
    if (status != 0 || !local_created || captured != reply_.substr(0, reply_.size() - 1)) {
      std::fprintf(stderr, "skyrelay: exit status %d, %zu of %zu bytes captured\n", status, captured.size(),
                   reply_.size() - 1);
      return std::nullopt;
    }
    return Rate{captured.size(), seconds};
  }

  // cat reading the emulator's reply to the same request from a fresh pty.
  std::optional<Rate> cat_run() {
    auto sim = start_sim();
    const int line = open_raw(sim.second);
    write_all(line, "ATDT18005550123\r");
    if (!read_until(line, " >")) {
      close(line);
      return std::nullopt;
    }
    const std::string out = path("cat.out");
    Process::Options options;
    options.output_file = out;
    Process cat({"/bin/cat", sim.second}, options);
    // cat is reading before the request goes out.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = Clock::now();
    write_all(line, request);
    while (file_size(out) < reply_.size() && Clock::now() - start < give_up_after) pause_briefly();
    const double seconds = since(start);
    cat.signal(SIGTERM);
    cat.wait(5000);
    close(line);
    if (skyrelay::e2e::read_file(out) != reply_) {
      std::fprintf(stderr, "cat: %zu of %zu bytes read\n", file_size(out), reply_.size());
      return std::nullopt;
    }
    return Rate{reply_.size(), seconds};
  }

  std::size_t report_size() const { return reply_.size(); }

 private:
  std::string path(const std::string& name) const { return directory_ + "/" + name; }

  // The emulator, unpaced, on a fresh pty; and that pty's path.
  std::pair<std::unique_ptr<Process>, std::string> start_sim() {
    auto sim = std::make_unique<Process>(std::vector<std::string>{MODEM_SIM_BINARY, "--bps", "0", "--time-scale",
                                                                  time_scale, "--reports", path("reports")},
                                         Process::Options{});
    const auto pty = sim->first_line(10000);
    if (!pty) throw std::runtime_error("modem-sim printed no terminal path");
    return {std::move(sim), *pty};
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

  static int open_raw(const std::string& pty) {
    const int fd = open(pty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + pty);
    termios settings{};
    tcgetattr(fd, &settings);
    cfmakeraw(&settings);
    tcsetattr(fd, TCSANOW, &settings);
    return fd;
  }

  static void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = write(fd, bytes.data(), bytes.size());
      if (written <= 0) throw std::runtime_error("cannot write to the pty");
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  static bool read_until(int fd, const std::string& end) {
    std::string seen;
    const auto start = Clock::now();
    while (seen.find(end) == std::string::npos && Clock::now() - start < std::chrono::seconds(10)) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
    }
    return seen.find(end) != std::string::npos;
  }

  std::string directory_;
  std::string local_;
  std::string reply_;
};

// The fastest of the runs; nothing when one of them failed.
template <typename Run>
std::optional<Rate> fastest(Run run) {
  std::optional<Rate> best;
  for (int round = 0; round < runs; ++round) {
    const std::optional<Rate> rate = run();
    if (!rate) return std::nullopt;
    if (!best || rate->seconds < best->seconds) best = rate;
  }
  return best;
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
    long emulator_peak_kib = 0;
    const auto capture = fastest([&] {
      long run_peak = 0;
      long emulator_peak = 0;
      auto rate = bench.skyrelay_run(run_peak, emulator_peak);
      peak_kib = std::max(peak_kib, run_peak);
      emulator_peak_kib = std::max(emulator_peak_kib, emulator_peak);
      return rate;
    });
    const auto cat = fastest([&] { return bench.cat_run(); });
    if (!capture || !cat) {
      std::fprintf(stderr, "capture benchmark: a run did not deliver the report byte for byte\n");
      return 1;
    }
    const double ratio = capture->mib_per_second() / cat->mib_per_second();
    std::printf("Capture of a %.1f MiB report sent unpaced over a pty by modem-sim (fastest of %d runs):\n",
                static_cast<double>(bench.report_size()) / (1 << 20), runs);
    std::printf("  skyrelay capture  %9zu bytes in %7.4f s  %7.1f MiB/s\n", capture->bytes, capture->seconds,
                capture->mib_per_second());
    std::printf("  cat, same pty     %9zu bytes in %7.4f s  %7.1f MiB/s\n", cat->bytes, cat->seconds,
                cat->mib_per_second());
    std::printf("  ratio             %.2f (at least %.1f: %s)\n", ratio, least_ratio, verdict(ratio >= least_ratio));
    std::printf("  peak RSS of skyrelay, whole run with the FULL edit: %.1f MiB (under %ld MiB: %s)\n",
                static_cast<double>(peak_kib) / 1024, most_resident_kib / 1024, verdict(peak_kib < most_resident_kib));
    std::printf("  peak RSS of modem-sim, which holds the report to send it: %.1f MiB (no bar)\n",
                static_cast<double>(emulator_peak_kib) / 1024);
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "capture benchmark: %s\n", failure.what());
    return 1;
  }
}
