// SR.CFG as anybody may write it: the configuration reader, the derived
// settings and every stage that uses them, in a whole call against the
// scripted modem.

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skyrelay;
  testing::SimPlatform platform;
  testing::ScriptedModem modem;
  modem.local_reply = complete_reply("METRO");
  modem.state_reply = complete_reply("FP");
  platform.set_peer(&modem);
  platform.memory_files().write("SR.CFG", std::string(reinterpret_cast<const char*>(data), size));
  fuzzing::run_bounded(platform, RunOptions{});
  return 0;
}
