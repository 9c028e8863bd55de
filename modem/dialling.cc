// Placeholder until dialling lands.
#include "modem/dialling.h"

namespace skyrelay {

StageOutcome dial_service(RunContext&) { return StageOutcome::proceed; }
StageOutcome switch_to_secondary(RunContext&) { return StageOutcome::end_run; }
void abort_key_handler(RunContext& run) {
  run.state.user_abort = 1;
  throw StageInterrupt{StageOutcome::end_run};
}
void switch_key_handler(RunContext&) { throw StageInterrupt{StageOutcome::end_run}; }

}  // namespace skyrelay
