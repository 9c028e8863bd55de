// A capture with a line of 100 MiB, through a whole call against modem-sim:
// the program's memory stays bounded, the capture is byte for byte, and the
// report holds the long line in lines of at most 64 KiB.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/process.h"
#include "tests/support/config_file.h"

namespace skyrelay::e2e {
namespace {

constexpr std::size_t long_line_bytes = std::size_t{100} << 20;
constexpr std::size_t longest_report_line = 64 * 1024;
constexpr long most_resident_kib = 16 * 1024;
constexpr int run_limit_ms = 120000;

std::string long_line() {
  const std::string phrase = "CLOUDY WITH A CHANCE OF SNOW IN SOUTHWESTERN OHIO. LOWS 25 TO 30 ";
  std::string line;
  line.reserve(long_line_bytes);
  while (line.size() < long_line_bytes) line += phrase;
  line.resize(long_line_bytes);
  return line;
}

// The lines of a file, LF ended, as the service's report files are written.
std::string report_text(const std::string& middle) {
  std::string text = "FPUS51 KILN 140815\nZFPCMH\nZONE FORECAST PRODUCT FOR THE COLUMBUS METROPOLITAN AREA\n";
  text += middle + "\n";
  for (int line = 0; line < 10; ++line) text += ".TONIGHT...MOSTLY CLOUDY. LOWS AROUND " + std::to_string(20 + line) + ".\n";
  return text;
}

std::string with_cr_lf(const std::string& lines) {
  std::string wire;
  wire.reserve(lines.size() + lines.size() / 32);
  for (char c : lines) {
    if (c == '\n') wire += '\r';
    wire += c;
  }
  return wire;
}

// True when the file holds exactly the bytes, read a piece at a time.
bool file_holds(const std::string& path, const std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  std::string piece(1 << 20, '\0');
  std::size_t at = 0;
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    if (bytes.compare(at, got, piece, 0, got) != 0) return false;
    at += got;
  }
  return at == bytes.size();
}

// The length of the longest CR LF ended line of the file, and its size.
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

// The last bytes of the file.
std::string file_tail(const std::string& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const auto size = static_cast<std::size_t>(in.tellg());
  const std::size_t start = size > count ? size - count : 0;
  in.seekg(static_cast<std::streamoff>(start));
  std::string tail(size - start, '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  return tail;
}

class LongLine : public ::testing::Test {
 protected:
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

  std::string directory_;
  std::string locks_;
  std::unique_ptr<Process> sim_;
};

TEST_F(LongLine, ALineOf100MiBIsCapturedWholeAndEditedInBoundedMemory) {
#if defined(SKYRELAY_SANITIZED)
  GTEST_SKIP() << "the sanitizers' own memory would be measured";
#endif
  const std::string reports = path("reports");
  std::filesystem::create_directory(reports);
  const std::string local = report_text(long_line());
  write_file(reports + "/METRO-CMH.txt", local);
  write_file(reports + "/FP-OH.txt", read_file(std::string(MODEM_SIM_REPORTS_DIR) + "/FP-OH.txt"));
  sim_ = std::make_unique<Process>(std::vector<std::string>{MODEM_SIM_BINARY, "--time-scale", "0.05", "--bps", "0",
                                                            "--reports", reports},
                                   Process::Options{});
  const auto pty = sim_->first_line(10000);
  ASSERT_TRUE(pty.has_value()) << "modem-sim printed no terminal path";
  write_file(path("SR.CFG"), testing::config_file_bytes(testing::demo_config_lines()));

  Process::Options options;
  options.directory = directory_;
  options.output_file = path("transcript.txt");
  options.environment = {{"SKYRELAY_COM1", *pty}, {"SKYRELAY_TIME_SCALE", "0.05"}, {"SKYRELAY_LOCK_DIR", locks_}};
  // GNU time measures the program alone, not this test that starts it.
  Process program({"/usr/bin/time", "-f", "%M", "-o", path("peak.txt"), SKYRELAY_BINARY}, options);
  ASSERT_EQ(program.wait(run_limit_ms), 0) << read_file(path("SR.LOG"));

  const long peak_kib = std::atol(read_file(path("peak.txt")).c_str());
  RecordProperty("peak_resident_kib", static_cast<int>(peak_kib));
  EXPECT_GT(peak_kib, 0);
  EXPECT_LT(peak_kib, most_resident_kib) << "peak resident memory in KiB";
  EXPECT_TRUE(file_holds(path("CMHL.DAT"), "METRO CMH\r\n" + with_cr_lf(local) + "\r\n "));
  const auto [longest, size] = longest_line_and_size(path("CMH2.DAT"));
  EXPECT_EQ(longest, longest_report_line);
  EXPECT_GT(size, long_line_bytes);
  const std::string trailer = "\r\n \r\nSkyrelay [Dos] (R) 1.35 - Unattended weather reports for bulletin boards\r\n";
  EXPECT_EQ(file_tail(path("CMH2.DAT"), trailer.size()), trailer);
}

}  // namespace
}  // namespace skyrelay::e2e
