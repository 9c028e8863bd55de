#include "modem/line_release.h"

#include "console/status_output.h"
#include "model/sections.h"
#include "modem/modem_exchange.h"

namespace skyrelay {

namespace {

constexpr long disconnect_wait_seconds = 10;
constexpr long off_hook_reply_seconds = 5;

// Thrown by the handler of the off-hook reply pause to end the wait for
// "OK" wherever it stands.
struct OffHookReplyWaitOver {};

void wait_for_off_hook_ok(RunContext& run) {
  while (true) {
    await_modem_input(run);
    read_modem_reply(run);
    if (reply_contains(run.call.modem_reply, "OK", ok_last_start)) return;
  }
}

}  // namespace

StageOutcome release_line(RunContext& run) {
  run.at(section::call_end);
  if (!run.call.offhook_after_call) return StageOutcome::proceed;
  status_line(run, "Awaiting modem disconnect");
  // The modem's carrier-loss report, if any, stays in the input queue.
  run.events.pause(disconnect_wait_seconds);
  // Armed before the status line and the command, so the five seconds
  // include both.
  run.events.timeout_arm(off_hook_reply_seconds, [] { throw OffHookReplyWaitOver{}; });
  try {
    status_line(run, "Taking the phone off hook");
    send_modem_line(run, "ATH1\r");
    wait_for_off_hook_ok(run);
  } catch (const OffHookReplyWaitOver&) {
    return StageOutcome::proceed;
  }
  status_line(run, "The modem reports OK");
  run.events.timeout_cancel();
  return StageOutcome::proceed;
}

}  // namespace skyrelay
