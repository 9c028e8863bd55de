// Placeholder until the modem exchange lands.
#include "modem/modem_port.h"

namespace skyrelay {

StageOutcome initialise_modem(RunContext&) { return StageOutcome::proceed; }
void put_on_hook(RunContext&) {}

}  // namespace skyrelay
