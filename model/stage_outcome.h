#pragma once

namespace skyrelay {

// What every stage, event handler and the error trap hands to the run
// sequence.
enum class StageOutcome { proceed, end_run, switch_to_secondary, restart_program };

// Thrown by an event handler to abandon the step it interrupted; the run
// sequence catches it and acts on the outcome.
struct StageInterrupt {
  StageOutcome outcome;
};

// Thrown to leave the program with an exit status (the result banner and
// the configuration failure exit).
struct ProgramExit {
  int status;
};

}  // namespace skyrelay
