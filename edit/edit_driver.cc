// Placeholder until the edit driver lands.
#include "edit/edit_driver.h"

namespace skyrelay {

StageOutcome edit_local_report(RunContext&) { return StageOutcome::proceed; }
StageOutcome edit_state_report(RunContext&) { return StageOutcome::end_run; }

}  // namespace skyrelay
