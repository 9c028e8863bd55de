// A modem and a service that answer anything at all: the modem exchange,
// the dialling, the service dialogue with its capture and whatever the
// edit makes of it, in a whole run. The input is a list of answers
// separated by 0x1E bytes: the first goes back after the program's first
// line (a command, a request), the next after its second, and so on. A
// 0x1F byte within an answer sends the rest of it five seconds later, after
// the dial stage has looked at what came with CONNECT.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_run.h"
#include "service/setting_access_code.h"

namespace {

using skyrelay::Millis;

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

class FuzzedPeer : public skyrelay::testing::SimPeer {
 public:
  explicit FuzzedPeer(std::string_view input) : answers_(split(input, '\x1e')) {}

  void on_bytes(skyrelay::testing::SimLine& line, std::string_view bytes) override {
    for (char c : bytes) {
      const bool line_end = c == '\r';
      if (!line_end) {
        in_line_ = true;
        continue;
      }
      // A command ended by two carriage returns is one line.
      if (!std::exchange(in_line_, false) || next_ >= answers_.size()) continue;
      answer(line, answers_[next_++]);
    }
  }

 private:
  void answer(skyrelay::testing::SimLine& line, std::string_view text) {
    constexpr Millis first_delay = 100;
    constexpr Millis later_delay = 5000;
    Millis delay = first_delay;
    for (std::string_view piece : split(text, '\x1f')) {
      if (!piece.empty()) line.send(piece, delay);
      delay += later_delay;
    }
  }

  std::vector<std::string_view> answers_;
  std::size_t next_ = 0;
  bool in_line_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skyrelay;
  const std::string input(reinterpret_cast<const char*>(data), size);
  testing::SimPlatform platform;
  FuzzedPeer peer(input);
  platform.set_peer(&peer);
  platform.memory_files().write("SR.CFG", fuzzing::config_file(fuzzing::default_config()));
  const SettingAccessCode access_code("");
  RunOptions options;
  options.access_code = &access_code;
  const auto old_reports = fuzzing::write_old_reports(platform);
  const int status = fuzzing::run_bounded(platform, options);
  fuzzing::check_reports_obtained(platform, status, old_reports);
  return 0;
}
