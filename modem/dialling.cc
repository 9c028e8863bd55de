#include "modem/dialling.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "console/phone_display.h"
#include "console/status_output.h"
#include "model/sections.h"
#include "modem/modem_exchange.h"
#include "modem/hang_up.h"
#include "modem/modem_port.h"
#include "platform/text.h"

namespace skyrelay {

namespace {

constexpr long look_pause_seconds = 3;
// Longer than the longest wait for carrier a modem can be set to (S7 is
// at most 255 seconds): a modem still without a result word by then will
// not give one.
constexpr long dial_result_limit_seconds = 300;
constexpr long busy_pause_seconds = 30;
constexpr std::int16_t most_reply_polls = 32760;
constexpr std::size_t result_word_length = 4;

enum class DialResult { connect, busy, no_dialtone, no_carrier, no_answer, voice, ring, none, timed_out };

struct ResultWord {
  std::string_view word;
  DialResult result;
};

// The first four characters of each Hayes result code, in the order they
// are compared at each position.
constexpr std::array<ResultWord, 7> result_words{{
    {"CONN", DialResult::connect},
    {"BUSY", DialResult::busy},
    {"NO D", DialResult::no_dialtone},
    {"NO C", DialResult::no_carrier},
    {"NO A", DialResult::no_answer},
    {"VOIC", DialResult::voice},
    {"RING", DialResult::ring},
}};

void announce_call(RunContext& run) {
  if (!run.call.use_secondary) {
    status_line(run, PrintList("Calling the Primary telephone number - ").text(primary_phone_display(run.settings)));
  } else {
    status_line(run,
                PrintList("Calling the Secondary telephone number - ").text(secondary_phone_display(run.settings)));
  }
}

const std::string& selected_number(const RunContext& run) {
  return !run.call.use_secondary ? run.settings.primary_phone : run.settings.secondary_phone;
}

void dial(RunContext& run, const std::string& dial_line) {
  run.at(section::call_announcement);
  count_up(run.call.call_attempts);
  run.at(section::dial_line_send);
  send_modem_line(run, dial_line);
}

// Looks every three seconds until something has arrived, then takes it;
// false when the bound passed first. Each look waits its whole three
// seconds, so that a reply collects; the last one ends at the bound.
bool take_dial_reply(RunContext& run, Millis give_up_at) {
  run.at(section::dial_reply_wait);
  while (run.platform.now() < give_up_at) {
    const Millis next_look = std::min(run.platform.now() + look_pause_seconds * 1000, give_up_at);
    run.events.wait_until(next_look, [] { return false; });
    if (modem_has_input(run)) {
      read_modem_reply(run);
      return true;
    }
  }
  return false;
}

// The result word that begins first in the reply.
DialResult find_result_word(RunContext& run) {
  run.at(section::result_word_search);
  for (long position = 1; position <= word_last_start; ++position) {
    const std::string looked_at = mid_text(run.call.modem_reply, position, result_word_length);
    for (const ResultWord& candidate : result_words) {
      if (looked_at == candidate.word) return candidate.result;
    }
  }
  return DialResult::none;
}

StageOutcome report_failure(RunContext& run, std::string_view first, std::string_view second, bool restart_possible) {
  status_line(run, first);
  status_line(run, second);
  run.outcome.call_failed = true;
  if (restart_possible) run.outcome.restart_possible = true;
  return restart_possible ? StageOutcome::end_run : StageOutcome::switch_to_secondary;
}

// Reads that bring no result word are counted over the whole run;
// nothing when their limit is passed. A modem with no result word long
// after the dial line is taken to have found no answer, however much
// other text it sends meanwhile.
std::optional<DialResult> wait_for_result_word(RunContext& run) {
  const Millis give_up_at = run.platform.now() + dial_result_limit_seconds * 1000;
  while (true) {
    if (!take_dial_reply(run, give_up_at)) return DialResult::timed_out;
    const DialResult result = find_result_word(run);
    if (result != DialResult::none) return result;
    run.at(section::result_word_polls);
    count_up(run.call.reply_polls);
    if (run.call.reply_polls > most_reply_polls) return std::nullopt;
  }
}

StageOutcome act_on_final_result(RunContext& run, DialResult result) {
  switch (result) {
    case DialResult::no_dialtone:
      run.at(section::no_dialtone);
      return report_failure(run, "The modem reports No Dial Tone", "Unable to connect!", true);
    case DialResult::no_carrier:
      // NO CARRIER is told as no answer, kept on purpose.
      run.at(section::no_carrier);
      return report_failure(run, "There was no answer", "Unable to connect!", false);
    case DialResult::no_answer:
      run.at(section::no_answer);
      return report_failure(run, "There was no answer", "Unable to connect!", false);
    case DialResult::voice:
      run.at(section::voice_answer);
      return report_failure(run, "The modem reports a VOICE answered", "Terminating Connection!", false);
    case DialResult::ring:
      run.at(section::incoming_ring);
      // "incomming" is the message's own spelling, kept on purpose.
      return report_failure(run, "The modem reports an incomming RING", "Terminating Connection Attempt!", true);
    case DialResult::timed_out: {
      const std::string silence =
          "The modem gave no result within " + std::to_string(dial_result_limit_seconds) + " seconds of the dial";
      status_line(run, silence);
      run.at(section::no_answer);
      const StageOutcome outcome = report_failure(run, "There was no answer", "Unable to connect!", false);
      run.outcome.ending_cause = {silence};
      return outcome;
    }
    case DialResult::connect:
    case DialResult::busy:
    case DialResult::none:
      break;
  }
  return StageOutcome::proceed;
}

// What the reply held after the CONNECT line. CONN decided the reply, so
// no result word begins before its first occurrence.
std::string service_text_after_connect(const std::string& reply) {
  const std::size_t word = reply.find("CONN");
  if (word == std::string::npos || word >= static_cast<std::size_t>(word_last_start)) return {};
  const std::size_t line_end = reply.find_first_of("\r\n", word + result_word_length);
  if (line_end == std::string::npos) return {};
  std::size_t text = line_end + 1;
  if (reply[line_end] == '\r' && text < reply.size() && reply[text] == '\n') ++text;
  return reply.substr(text);
}

StageOutcome give_up_without_result(RunContext& run) {
  report_unexpected_reply(run);
  status_line(run, "Unable to continue!");
  return StageOutcome::end_run;
}

void wait_before_busy_retry(RunContext& run, std::int16_t retry_limit) {
  status_line(run, "The line is busy - will retry in about 30 seconds");
  run.events.pause(busy_pause_seconds);
  run.at(section::busy_retry_message);
  // The number items' blanks ("attempt # 2 of 3 ", the last one too) are kept on purpose.
  status_line(run,
              PrintList("Retrying the call - attempt #").number(run.call.call_attempts).text("of").number(retry_limit));
}

}  // namespace

DialOutcome dial_service(RunContext& run) {
  run.at(section::call_announcement);
  announce_call(run);
  // Every retry of a busy number dials the same line.
  const std::string dial_line = run.settings.dial_command + selected_number(run) + "\r";
  const std::int16_t retry_limit = call_retry_limit(run.settings);
  while (true) {
    dial(run, dial_line);
    const std::optional<DialResult> result = wait_for_result_word(run);
    if (!result) return {give_up_without_result(run), {}};
    if (*result == DialResult::connect) {
      run.call.online = true;
      return {StageOutcome::proceed, service_text_after_connect(run.call.modem_reply)};
    }
    if (*result != DialResult::busy) return {act_on_final_result(run, *result), {}};
    run.at(section::busy_retry);
    if (run.call.call_attempts > retry_limit) {
      run.outcome.call_failed = true;
      status_line(run, "Unable to connect!");
      return {StageOutcome::switch_to_secondary, {}};
    }
    wait_before_busy_retry(run, retry_limit);
  }
}

StageOutcome switch_to_secondary(RunContext& run) {
  run.at(section::secondary_switch);
  if (run.call.use_secondary || !has_secondary_number(run.settings)) return StageOutcome::end_run;
  hang_up_call(run);
  run.call.move_to_secondary();
  status_line(run, "*** Switching to Secondary phone number ***");
  run.outcome.move_to_secondary();
  if (run.channels.serial() != nullptr) put_on_hook(run);
  // Closing the port lets the on-hook command finish sending.
  run.channels.close(serial_channel);
  run.channels.close(write_channel);
  run.channels.close(read_channel);
  return StageOutcome::proceed;
}

}  // namespace skyrelay
