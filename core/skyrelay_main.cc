/*
 * Starts the program with an access code for the service: the code comes from the environment, a
 * malformed one ends the run with status 5 before anything else starts, and program_main does the
 * rest.
 */
#include <cstdio>
#include <cstdlib>

#include "core/program_main.h"
#include "platform/posix/interrupt_signals.h"
#include "service/setting_access_code.h"

int main(int argc, char** argv) {
  skyrelay::catch_signals_from_start();
  const char* setting = std::getenv("SKYRELAY_ACCESS_CODE");
  // An empty variable counts as unset and skips the check.
  const std::string code = setting != nullptr ? setting : "";
  if (!code.empty() && !skyrelay::SettingAccessCode::valid_access_code(code)) {
    std::fprintf(stderr, "skyrelay: SKYRELAY_ACCESS_CODE must be four letters A to Z\n");
    return 5;
  }
  const skyrelay::SettingAccessCode access_code(code);
  return skyrelay::program_main(
      argc, argv,
      {"skyrelay", &access_code, "  SKYRELAY_ACCESS_CODE  the service's four-letter access code (default KQVK)\n"});
}
