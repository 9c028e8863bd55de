#include "modem/call_keys.h"

#include "modem/dialling.h"

namespace skyrelay {

void arm_call_keys(RunContext& run) {
  run.events.key_arm(Key::f1, [&run] { abort_key_handler(run); });
  run.events.key_enable(Key::f1);
  run.events.key_arm(Key::f4, [&run] { switch_key_handler(run); });
  // A restart runs on the secondary number already; F4 has nothing to switch
  // to. A check places no call to switch.
  if (run.state.use_secondary == 0 && !run.options.check_only) {
    run.events.key_enable(Key::f4);
  } else {
    run.events.key_disable(Key::f4);
  }
}

}  // namespace skyrelay
