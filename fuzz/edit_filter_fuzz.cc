// Capture files as the line may deliver them: the line reader, the edit
// filter, the completeness test and the case engine, through the edit-only
// run. The first byte picks the edit mode; the rest is the local capture,
// then, after a 0x1E byte, the state capture.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skyrelay;
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool jet = (input.front() & 1) != 0;
  input.remove_prefix(1);
  const std::size_t split = input.find('\x1e');
  const std::string_view local = input.substr(0, split);
  const std::string_view state = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  testing::SimPlatform platform;
  auto config = fuzzing::default_config();
  if (jet) config[15] = "JET";
  platform.memory_files().write("SR.CFG", fuzzing::config_file(config));
  platform.memory_files().write("CMHL.DAT", std::string(local));
  platform.memory_files().write("OHS.DAT", std::string(state));
  RunOptions options;
  options.edit_only = true;
  const auto old_reports = fuzzing::write_old_reports(platform);
  const int status = fuzzing::run_bounded(platform, options);
  fuzzing::check_reports_obtained(platform, status, old_reports);
  return 0;
}
