#include "modem/dialling.h"

#include <array>
#include <optional>
#include <string_view>

#include "console/status_output.h"
#include "model/sections.h"
#include "modem/modem_exchange.h"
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
constexpr long switch_pause_seconds = 2;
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
  if (run.state.use_secondary == 0) {
    status_line(run, PrintList("Calling the Primary telephone number - ").text(run.state.primary_display));
  } else {
    status_line(run, PrintList("Calling the Secondary telephone number - ").text(run.state.secondary_display));
  }
}

const std::string& selected_number(const RunContext& run) {
  return run.state.use_secondary == 0 ? run.settings.primary_phone : run.settings.secondary_phone;
}

void dial(RunContext& run, const std::string& dial_line) {
  run.at(section::call_announcement);
  count_up(run.state.call_attempts);
  run.at(section::dial_line_send);
  send_modem_line(run, dial_line);
}

// Looks every three seconds until something has arrived, then takes it;
// false when the limit from the dial line passed first.
bool take_dial_reply(RunContext& run, Millis give_up_at) {
  run.at(section::dial_reply_wait);
  while (true) {
    run.events.pause(look_pause_seconds);
    if (modem_has_input(run)) break;
    if (run.platform.now() >= give_up_at) return false;
  }
  read_modem_reply(run);
  return true;
}

// The result word that begins first in the reply; last_char keeps the four
// characters looked at last, so the matched word after a match.
DialResult find_result_word(RunContext& run) {
  run.at(section::result_word_search);
  for (long position = 1; position <= word_last_start; ++position) {
    run.state.last_char = mid_text(run.state.modem_reply, position, result_word_length);
    for (const ResultWord& candidate : result_words) {
      if (run.state.last_char == candidate.word) return candidate.result;
    }
  }
  return DialResult::none;
}

StageOutcome report_failure(RunContext& run, std::string_view first, std::string_view second, bool restart_possible) {
  status_line(run, first);
  status_line(run, second);
  run.state.call_failed = 1;
  if (restart_possible) run.state.restart_possible = 1;
  return restart_possible ? StageOutcome::end_run : StageOutcome::switch_to_secondary;
}

// Reads that bring no result word are counted over the whole run;
// nothing when their limit is passed. A modem with no result word long
// after the dial line is taken to have found no answer.
std::optional<DialResult> wait_for_result_word(RunContext& run) {
  const Millis give_up_at = run.platform.now() + dial_result_limit_seconds * 1000;
  while (true) {
    if (!take_dial_reply(run, give_up_at)) return DialResult::timed_out;
    const DialResult result = find_result_word(run);
    if (result != DialResult::none) return result;
    run.at(section::result_word_polls);
    count_up(run.state.reply_polls);
    if (run.state.reply_polls > most_reply_polls) return std::nullopt;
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
      run.state.ending_cause = {silence};
      return outcome;
    }
    case DialResult::connect:
    case DialResult::busy:
    case DialResult::none:
      break;
  }
  return StageOutcome::proceed;
}

StageOutcome give_up_without_result(RunContext& run) {
  report_unexpected_reply(run);
  status_line(run, "Unable to continue!");
  return StageOutcome::end_run;
}

void wait_before_busy_retry(RunContext& run) {
  status_line(run, "The line is busy - will retry in about 30 seconds");
  run.events.pause(busy_pause_seconds);
  run.at(section::busy_retry_message);
  // The number items' blanks ("attempt # 2 of 3 ", the last one too) are kept on purpose.
  status_line(run, PrintList("Retrying the call - attempt #").number(run.state.call_attempts).text("of").number(run.state.retry_limit));
}

}  // namespace

StageOutcome dial_service(RunContext& run) {
  run.at(section::call_announcement);
  announce_call(run);
  // Every retry of a busy number dials the same line.
  const std::string dial_line = run.settings.dial_command + selected_number(run) + "\r";
  while (true) {
    dial(run, dial_line);
    const std::optional<DialResult> result = wait_for_result_word(run);
    if (!result) return give_up_without_result(run);
    if (*result != DialResult::busy) return act_on_final_result(run, *result);
    run.at(section::busy_retry);
    if (run.state.call_attempts > run.state.retry_limit) {
      run.state.call_failed = 1;
      status_line(run, "Unable to connect!");
      return StageOutcome::switch_to_secondary;
    }
    wait_before_busy_retry(run);
  }
}

std::string service_text_after_connect(const RunState& state) {
  if (state.last_char != "CONN") return {};
  // CONN decided the reply, so no result word begins before its first
  // occurrence.
  const std::string& reply = state.modem_reply;
  const std::size_t word = reply.find(state.last_char);
  if (word == std::string::npos || word >= static_cast<std::size_t>(word_last_start)) return {};
  const std::size_t line_end = reply.find_first_of("\r\n", word + result_word_length);
  if (line_end == std::string::npos) return {};
  std::size_t text = line_end + 1;
  if (reply[line_end] == '\r' && text < reply.size() && reply[text] == '\n') ++text;
  return reply.substr(text);
}

StageOutcome switch_to_secondary(RunContext& run) {
  run.at(section::secondary_switch);
  if (run.state.use_secondary == 1 || run.state.has_secondary == 0) return StageOutcome::end_run;
  run.state.use_secondary = 1;
  status_line(run, "*** Switching to Secondary phone number ***");
  // What ended the call on the first number no longer ends the run.
  run.state.ending_cause.clear();
  run.state.edit_line_count = 0;
  run.state.call_attempts = 0;
  run.state.call_failed = 0;
  run.state.report_kind = 0;
  run.state.dialogue_state = 0;
  run.state.next_request = "METRO " + run.settings.forecast_area;
  if (run.channels.serial() != nullptr) put_on_hook(run);
  // Closing the port lets the on-hook command finish sending.
  run.channels.close(serial_channel);
  run.channels.close(write_channel);
  run.channels.close(read_channel);
  return StageOutcome::proceed;
}

// A signal taken as a key says so before the key's own lines; the
// signal's line and the key's stay under the result banner.
bool note_signal_taken(RunContext& run, Key key, std::string_view key_name) {
  const std::string& signal = run.events.signal_behind(key);
  if (signal.empty()) return false;
  const std::string line = signal + " received: taken as " + std::string(key_name);
  status_line(run, line);
  run.state.ending_cause = {line};
  return true;
}

void abort_key_handler(RunContext& run) {
  run.at(section::abort_key);
  run.platform.abort_taken();
  const bool by_signal = note_signal_taken(run, Key::f1, "F1");
  status_line(run, "F1 key pressed - User Abort!");
  if (by_signal) run.state.ending_cause.emplace_back("F1 key pressed - User Abort!");
  run.state.user_abort = 1;
  throw StageInterrupt{StageOutcome::end_run};
}

void switch_key_handler(RunContext& run) {
  run.at(section::switch_key);
  run.events.key_disable(Key::f4);
  const bool by_signal = note_signal_taken(run, Key::f4, "F4");
  status_line(run, "F4 key pressed");
  if (by_signal) run.state.ending_cause.emplace_back("F4 key pressed");
  if (run.state.has_secondary == 0) {
    status_line(run, "* No Secondary phone number! Switch not allowed *");
    throw StageInterrupt{StageOutcome::end_run};
  }
  status_line(run, "*** Switching to Secondary phone number ***");
  run.events.pause(switch_pause_seconds);
  throw StageInterrupt{StageOutcome::restart_program};
}

}  // namespace skyrelay
