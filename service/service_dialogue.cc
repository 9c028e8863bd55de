// Placeholder until the dialogue lands.
#include "service/service_dialogue.h"

namespace skyrelay {

StageOutcome service_dialogue(RunContext&) { return StageOutcome::proceed; }

}  // namespace skyrelay
