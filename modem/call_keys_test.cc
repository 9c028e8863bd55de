/*
 * Checks how arm_call_keys sets the F1 and F4 traps, then presses each key in a simulated run and
 * catches the StageInterrupt its handler throws.
 */
#include "modem/call_keys.h"

#include <gtest/gtest.h>

#include "model/stage_outcome.h"
#include "tests/support/sim_run.h"

namespace skyrelay {
namespace {

using testing::SimRun;

TEST(CallKeys, F4IsArmedOnlyOnAFirstStartThatPlacesACall) {
  struct Case {
    std::int16_t use_secondary;
    bool check_only;
    TrapState f4;
  };
  // The second and third cases each change one condition of the first, so either one alone must
  // keep F4 off.
  for (const Case c : {Case{0, false, TrapState::on}, Case{1, false, TrapState::off}, Case{0, true, TrapState::off}}) {
    SimRun sim;
    sim.run.call.use_secondary = c.use_secondary;
    // The context holds its options by reference, so this change still reaches it.
    sim.options.check_only = c.check_only;
    arm_call_keys(sim.run);
    EXPECT_EQ(sim.events.key_state(Key::f1), TrapState::on) << "use_secondary " << c.use_secondary;
    EXPECT_EQ(sim.events.key_state(Key::f4), c.f4) << "use_secondary " << c.use_secondary << " check " << c.check_only;
  }
}

// Which handler each key runs: F1 abandons the step as a user abort, F4
// restarts the program on the secondary number.
TEST(CallKeys, EachKeyRunsItsHandler) {
  struct Case {
    Key key;
    StageOutcome outcome;
  };
  for (const Case c : {Case{Key::f1, StageOutcome::end_run}, Case{Key::f4, StageOutcome::restart_program}}) {
    SimRun sim;
    // With "NONE" here, F4 would throw end_run instead of restart_program.
    sim.run.settings.secondary_phone = "18005550199";
    arm_call_keys(sim.run);
    sim.platform.press_at(0, c.key);
    try {
      sim.events.boundary();
      // Reached only when boundary returns without a throw.
      ADD_FAILURE() << "no handler ran";
    } catch (const StageInterrupt& interrupt) {
      EXPECT_EQ(interrupt.outcome, c.outcome);
    }
    EXPECT_EQ(sim.run.outcome.user_abort, c.key == Key::f1 ? 1 : 0);
  }
}

}  // namespace
}  // namespace skyrelay
