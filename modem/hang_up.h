#pragma once

#include "model/run_context.h"

namespace skyrelay {

// Ends a call that the program leaves while it is still up (F1, a signal,
// a bound, a number that is not the service, a run-time error), the Hayes
// way: a second and a half of silence, "+++", the modem's OK after its own second,
// then "ATH0" and its OK. Every step has its bound, and a step that finds
// no answer ends it: nothing more is sent into a call the modem did not
// leave. Closing the port afterwards drops DTR as well, which a real modem
// set to follow it takes as a hang-up; a pseudo-terminal has no DTR, and a
// virtual modem behind one hears only the escape. Does nothing when no
// call is up. A failing port is not reported: the run is ending already.
void hang_up_call(RunContext& run);
// The dialogue has signed off: the service ends the call, and the program
// no longer has one to hang up.
void leave_call_to_service(RunContext& run);

}  // namespace skyrelay
