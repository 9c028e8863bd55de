// Whole runs on the simulated machine against the modem and service of the
// demo and the end-to-end tests, at virtual time: a three-minute wait for
// the signature costs nothing.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "service/setting_access_code.h"
#include "tests/support/config_file.h"
#include "tests/support/expected_title.h"
#include "tests/support/modem_sim_peer.h"
#include "tests/support/sim_run.h"

namespace skyrelay::testing {
namespace {

constexpr const char* primary = demo_primary_number;
constexpr const char* secondary = demo_secondary_number;

std::string dial(const char* number) { return std::string("ATDT") + number + "\r\r"; }

const std::string init = "ATZ\r\r";
const std::string dialogue = "METRO CMH\rFP OH\rBYE\r";
const std::string release_and_end = "ATH1\r\rATH0\r\r";
// A call the program leaves still up: the escape, then ATH0 once the modem
// has said OK.
const std::string hang_up = "+++ATH0\r";
const std::string full_call = init + dial(primary) + dialogue + release_and_end;
const std::string trailer_start = "\r\n \r\n" + expected_title + " - ";

struct DemoCase {
  const char* name;
  // How the emulator behaves.
  void (*set_up_modem)(modem_sim::SimConfig&);
  std::map<int, std::string> config;
  // The skyrelay build answers a bare ">" with its access code.
  bool with_access_code = true;

  int exit_status = 0;
  std::string modem_bytes;
  // In this order in SR.LOG.
  std::vector<std::string> log_lines;
  bool reports = true;
};

const DemoCase demo_cases[] = {
    {"TheDemoRun",
     [](modem_sim::SimConfig&) {},
     {},
     true,
     0,
     full_call,
     {"Connected!", "Weathermation System detected!", "Full Edit invoked", "Finished!", "Putting the phone on hook",
      "* Weather information was obtained *"}},
    {"BusyThenSecondary",
     [](modem_sim::SimConfig& modem) { modem.numbers[primary] = {modem_sim::DialResult::busy}; },
     {{12, "1"}},
     true,
     0,
     init + dial(primary) + dial(primary) + "ATH0\r\r" + init + dial(secondary) + dialogue + release_and_end,
     {"Retrying the call - attempt # 1 of 1 ", "Unable to connect!", "*** Switching to Secondary phone number ***",
      "Calling the Secondary telephone number - 1-800-555-0199", "* Weather information was obtained *"}},
    {"NoDialTone",
     [](modem_sim::SimConfig& modem) { modem.default_outcome = {modem_sim::DialResult::no_dialtone}; },
     {},
     true,
     3,
     init + dial(primary) + "ATH0\r\r",
     {"The modem reports No Dial Tone", "Program ending", "*            E R R O R  # 3            *"},
     false},
    {"SignatureTimeOutRestarts",
     [](modem_sim::SimConfig& modem) { modem.no_prompt = true; },
     {},
     true,
     5,
     init + dial(primary) + hang_up + init + dial(secondary) + hang_up + "ATH0\r\r",
     {"Calling the Primary telephone number - 1-800-555-0123",
      "This number doesn't appear to be a Weathermation System",
      "Calling the Secondary telephone number - 1-800-555-0199", "*            E R R O R  # 5            *"},
     false},
    {"ChallengeAnswered",
     [](modem_sim::SimConfig& modem) { modem.challenge = true; },
     {},
     true,
     0,
     init + dial(primary) + "KQVK\r" + dialogue + release_and_end,
     {"* Weather information was obtained *"}},
    // Each wait that the emulator can leave without an end has a bound.
    {"MuteModem",
     [](modem_sim::SimConfig& modem) { modem.mute = true; },
     {},
     true,
     3,
     init + "ATH0\r\r",
     {"Sending the init string to the modem",
      "The modem did not answer within 30 seconds: is it switched on and connected?", "Unable to initialize!",
      "Program ending", "*            E R R O R  # 3            *"},
     false},
    {"DialWithoutAResultWord",
     [](modem_sim::SimConfig& modem) { modem.default_outcome = {modem_sim::DialResult::silent}; },
     {},
     true,
     5,
     init + dial(primary) + "ATH0\r\r" + init + dial(secondary) + "ATH0\r\r",
     {"The modem gave no result within 300 seconds of the dial", "There was no answer", "Unable to connect!",
      "*** Switching to Secondary phone number ***", "The modem gave no result within 300 seconds of the dial",
      "There was no answer", "Unable to connect!", "Program ending", "*            E R R O R  # 5            *"},
     false},
    {"ServiceStopsInTheReport",
     [](modem_sim::SimConfig& modem) { modem.stall_after = 60; },
     {{15, "NONE"}},
     true,
     5,
     init + dial(primary) + "METRO CMH\r" + hang_up + release_and_end,
     {"Weathermation System detected!", "The service stopped sending: nothing received for 180 seconds",
      "Hanging up the call", "Awaiting modem disconnect", "The modem reports OK", "Editing the weather report(s)",
      "The weather forecast appears to be incomplete", "Program ending", "*            E R R O R  # 5            *"},
     false},
    // The line drops in the middle of the local report: the modem's NO
    // CARRIER is captured as text, the silence bound ends the wait, and the
    // escape finds the modem out of the call already (no OK, no ATH0).
    // However many lines it holds, the cut capture makes no report.
    {"LineDropsInTheReport",
     [](modem_sim::SimConfig& modem) { modem.drop_after = 1000; },
     {{15, "NONE"}},
     true,
     5,
     init + dial(primary) + "METRO CMH\r+++" + release_and_end,
     {"Weathermation System detected!", "The service stopped sending: nothing received for 180 seconds",
      "Hanging up the call", "Taking the phone off hook", "The modem reports OK",
      "The weather forecast appears to be incomplete",
      "The local forecast stopped after 1025 bytes with no closing prompt; CMH2.DAT is left as it was",
      "Program ending", "*            E R R O R  # 5            *"},
     false},
    {"ChallengeNotAnsweredWithoutAnAccessCode",
     [](modem_sim::SimConfig& modem) { modem.challenge = true; },
     {{15, "NONE"}},
     false,
     5,
     init + dial(primary) + hang_up + "ATH0\r\r",
     {"*            E R R O R  # 5            *"},
     false},
};

void PrintTo(const DemoCase& demo_case, std::ostream* out) { *out << demo_case.name; }

class DemoModem : public ::testing::TestWithParam<DemoCase> {};

TEST_P(DemoModem, RunsAsAgainstTheEmulator) {
  const DemoCase& c = GetParam();
  SimRun sim;
  modem_sim::SimConfig modem_config;
  c.set_up_modem(modem_config);
  ModemSimPeer modem(sim.platform, modem_config, demo_reports());
  const SettingAccessCode code("");
  if (c.with_access_code) sim.options.access_code = &code;
  sim.write_config(with_lines(demo_config_lines(), c.config));

  EXPECT_EQ(sim.run_program(), c.exit_status);
  EXPECT_EQ(sim.platform.line().received(), c.modem_bytes);
  // However the run ended, no call is left up behind the closed port.
  EXPECT_FALSE(modem.modem().call_up()) << "the emulator's call is still up";
  const std::string log = sim.file("SR.LOG");
  std::size_t from = 0;
  for (const std::string& line : c.log_lines) {
    const std::size_t at = log.find(line + "\r\n", from);
    ASSERT_NE(at, std::string::npos) << "\"" << line << "\" in this order in\n" << log;
    from = at + line.size();
  }
  EXPECT_EQ(log.find("KQVK"), std::string::npos) << "the access code was logged";
  EXPECT_FALSE(sim.platform.memory_files().exists("TEMP.DAT"));
  for (const char* report : {"CMH2.DAT", "OH2.DAT"}) {
    EXPECT_EQ(sim.platform.memory_files().exists(report), c.reports) << report;
    if (c.reports) {
      EXPECT_NE(sim.file(report).find(trailer_start), std::string::npos) << report;
    }
  }
  if (c.reports) {
    EXPECT_EQ(sim.file("CMHL.DAT").substr(0, 9), "METRO CMH");
    EXPECT_EQ(sim.file("OHS.DAT").substr(0, 5), "FP OH");
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, DemoModem, ::testing::ValuesIn(demo_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace skyrelay::testing
