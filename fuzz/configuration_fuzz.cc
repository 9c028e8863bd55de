// SR.CFG as anybody may write it: the configuration reader, the derived
// settings and every stage that uses them, in a whole call against the
// scripted modem; then the check's judgement of every line. A log that was
// written ends with its end line.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_run.h"
#include "tests/support/scripted_modem.h"

namespace {

// A reply long enough to make a complete report, whatever was asked for.
std::string complete_reply(const std::string& request) {
  std::string reply = request + "\r\nFPUS51 KILN 140815\r\nZFPCMH\r\n\r\nZONE FORECAST PRODUCT\r\n";
  for (const char* period : {"TODAY", "TONIGHT", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY", "SUNDAY", "MONDAY"}) {
    reply += std::string(".") + period + "...CLOUDY WITH A CHANCE OF RAIN IN THE EVENING. HIGH IN THE 60S.\r\n";
  }
  return reply + "$$\r\n\r\nSMITH\r\nENTER COMMAND >";
}

void check_log_ends(skyrelay::testing::SimPlatform& platform) {
  if (!platform.memory_files().exists("SR.LOG")) return;
  const std::string log = platform.memory_files().contents("SR.LOG");
  const auto start = log.rfind("\r\n", log.size() >= 2 ? log.size() - 3 : 0);
  const std::string last = start == std::string::npos ? log : log.substr(start + 2);
  if (last.rfind("=== Ended on ", 0) != 0) skyrelay::fuzzing::fail("SR.LOG without its end line");
}

void run_once(const std::string& config, bool check_only) {
  using namespace skyrelay;
  testing::SimPlatform platform;
  testing::ScriptedModem modem;
  modem.local_reply = complete_reply("METRO");
  modem.state_reply = complete_reply("FP");
  platform.set_peer(&modem);
  platform.memory_files().write("SR.CFG", config);
  RunOptions options;
  options.check_only = check_only;
  const int status = fuzzing::run_bounded(platform, options);
  if (check_only && status == 3) fuzzing::fail("a check that exits with status 3");
  check_log_ends(platform);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string config(reinterpret_cast<const char*>(data), size);
  run_once(config, false);
  run_once(config, true);
  return 0;
}
