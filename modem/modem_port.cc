#include "modem/modem_port.h"

#include "console/status_output.h"
#include "model/sections.h"
#include "modem/modem_exchange.h"

namespace skyrelay {

namespace {

constexpr long init_reply_pause_seconds = 5;
constexpr std::int16_t most_init_resends = 3;
// A check is tried by hand: its whole wait for the modem, re-sends
// included, ends this long after the first init string. The first pause
// takes half of it.
constexpr long check_wait_limit_seconds = 10;
// A run waits far longer than any modem takes, but not for ever: a modem
// switched off would hold the port and its lock all night.
constexpr long init_answer_limit_seconds = 30;

enum class InitReply { ok, error, unexpected };

void send_init_string(RunContext& run) {
  run.at(section::port_opening);
  status_line(run, "Sending the init string to the modem");
  run.at(section::init_string_send);
  send_modem_line(run, run.settings.init_string + "\r");
}

// The whole seconds left before a check's deadline, rounded down so that
// no wait passes it.
long check_seconds_left(RunContext& run, Millis deadline) {
  const Millis left = deadline - run.platform.now();
  return left > 0 ? left / 1000 : 0;
}

// Whether the modem sent anything within the limit.
bool await_answer(RunContext& run, long limit_seconds) {
  if (modem_has_input(run)) return true;
  if (limit_seconds <= 0) return false;
  return await_modem_input(run, run.platform.now() + limit_seconds * 1000);
}

// The echo and the result collect in the input queue during the pause;
// after it the first piece that has arrived is taken. False when nothing
// came within the limit: the run's own, or what is left of a check's.
bool take_init_reply(RunContext& run, Millis check_deadline) {
  run.at(section::init_reply_wait);
  run.events.pause(init_reply_pause_seconds);
  const long limit = run.options.check_only ? check_seconds_left(run, check_deadline) : init_answer_limit_seconds;
  if (!await_answer(run, limit)) return false;
  read_modem_reply(run);
  if (run.options.check_only) status_line(run, "The modem answered: " + readable_reply(run.call.modem_reply));
  return true;
}

StageOutcome give_up_on_silence(RunContext& run) {
  if (run.options.check_only) {
    const std::string modem = run.call.device.empty() ? "The modem" : "The modem on " + run.call.device;
    status_line(run, modem + " did not answer within " + std::to_string(check_wait_limit_seconds) + " seconds");
  } else {
    // A modem switched off may well be on again for the next run.
    const std::string silence = "The modem did not answer within " + std::to_string(init_answer_limit_seconds) +
                                " seconds: is it switched on and connected?";
    status_line(run, silence);
    run.outcome.ending_cause = {silence};
    run.outcome.restart_possible = true;
  }
  status_line(run, "Unable to initialize!");
  run.outcome.call_failed = true;
  return StageOutcome::end_run;
}

// "OK" anywhere in the examined part wins over "ERRO".
InitReply judge_init_reply(RunContext& run) {
  run.at(section::init_ok_test);
  if (reply_contains(run.call.modem_reply, "OK", ok_last_start)) return InitReply::ok;
  run.at(section::init_error_test);
  if (reply_contains(run.call.modem_reply, "ERRO", word_last_start)) return InitReply::error;
  return InitReply::unexpected;
}

StageOutcome give_up_on_unexpected_replies(RunContext& run) {
  report_unexpected_reply(run);
  status_line(run, "Unable to initialize!");
  run.outcome.call_failed = true;
  return StageOutcome::end_run;
}

}  // namespace

StageOutcome initialise_modem(RunContext& run) {
  run.at(section::port_opening);
  status_line(run, "Opening the communications port");
  run.call.port_spec = build_port_spec(run.settings);
  open_modem_port(run);
  if (run.settings.init_string == "NONE") return StageOutcome::proceed;
  const Millis check_deadline = run.platform.now() + check_wait_limit_seconds * 1000;
  while (true) {
    send_init_string(run);
    if (!take_init_reply(run, check_deadline)) return give_up_on_silence(run);
    switch (judge_init_reply(run)) {
      case InitReply::ok:
        status_line(run, "The modem reports OK");
        return StageOutcome::proceed;
      case InitReply::error:
        run.outcome.call_failed = true;
        status_line(run, "The modem reports an ERROR in the init string");
        status_line(run, "Unable to initialize!");
        return StageOutcome::end_run;
      case InitReply::unexpected:
        break;
    }
    // Counted over the whole run: the in-place switch does not reset it.
    count_up(run.call.init_attempts);
    if (run.call.init_attempts > most_init_resends) return give_up_on_unexpected_replies(run);
    // A check sends again only while a whole pause still fits its limit.
    if (run.options.check_only && check_seconds_left(run, check_deadline) < init_reply_pause_seconds) {
      return give_up_on_unexpected_replies(run);
    }
    status_line(run, "Unexpected response received from the modem");
  }
}

void put_on_hook(RunContext& run) { send_modem_line(run, "ATH0\r"); }

}  // namespace skyrelay
