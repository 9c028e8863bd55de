#include "modem/line_release.h"

#include "console/status_output.h"
#include "model/sections.h"
#include "modem/modem_exchange.h"

namespace skyrelay {

namespace {

constexpr long disconnect_wait_seconds = 10;
constexpr long off_hook_reply_seconds = 5;

// False when no reply with "OK" came before the deadline.
bool wait_for_off_hook_ok(RunContext& run, Millis deadline) {
  while (await_modem_input(run, deadline)) {
    read_modem_reply(run);
    if (reply_contains(run.call.modem_reply, "OK", ok_last_start)) return true;
  }
  return false;
}

}  // namespace

StageOutcome release_line(RunContext& run) {
  run.at(section::call_end);
  if (!offhook_after_call(run.settings)) return StageOutcome::proceed;
  status_line(run, "Awaiting modem disconnect");
  // The modem's carrier-loss report, if any, stays in the input queue.
  run.events.pause(disconnect_wait_seconds);
  // Counted from before the status line and the command, so the five
  // seconds include both.
  const Millis deadline = run.platform.now() + off_hook_reply_seconds * 1000;
  status_line(run, "Taking the phone off hook");
  send_modem_line(run, "ATH1\r");
  if (wait_for_off_hook_ok(run, deadline)) status_line(run, "The modem reports OK");
  return StageOutcome::proceed;
}

}  // namespace skyrelay
