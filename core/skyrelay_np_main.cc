#include "core/program_main.h"
#include "platform/posix/interrupt_signals.h"

// This build never answers the service with an access code.
int main(int argc, char** argv) {
  skyrelay::catch_signals_from_start();
  return skyrelay::program_main(argc, argv, {"skyrelay-np"});
}
