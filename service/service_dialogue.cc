#include "service/service_dialogue.h"

#include <string>
#include <string_view>

#include "config/capture_names.h"
#include "console/status_output.h"
#include "modem/dialling.h"
#include "modem/modem_exchange.h"
#include "service/service_input.h"

namespace skyrelay {

namespace {

constexpr long signature_wait_seconds = 180;
constexpr long restart_pause_seconds = 2;
// Once the service has been recognised it answers within seconds; this
// much silence means it has stopped, and the line would be held for ever.
constexpr long service_silence_seconds = 180;

// Thrown by the handler of the signature pause to abandon the wait
// wherever it stands.
struct SignatureWaitOver {};
// Thrown when the service has sent nothing for the silence limit.
struct ServiceStopped {};

bool answers_bare_prompts(const RunContext& run) { return run.options.access_code != nullptr; }

// How many of the waiting characters come before the next ">" that
// follows a blank; previous is the character read before the first.
std::size_t length_before_prompt(std::string_view waiting, const std::string& previous) {
  for (std::size_t caret = waiting.find('>'); caret != std::string_view::npos; caret = waiting.find('>', caret + 1)) {
    const bool after_blank = caret == 0 ? previous == " " : waiting[caret - 1] == ' ';
    if (after_blank) return caret;
  }
  return waiting.size();
}

void request_local_forecast(RunContext& run) {
  run.at(2320);
  send_modem_line(run, run.state.next_request);
  run.state.dialogue_state = 1;
  run.state.next_request = "FP " + run.settings.state_code;
  run.state.last_char.clear();
}

void request_state_summary(RunContext& run) {
  run.at(3300);
  run.state.dialogue_state = 2;
  run.channels.close(write_channel);
  run.channels.open(write_channel, state_capture_name(run.state), FileMode::output);
  send_modem_line(run, run.state.next_request);
  run.state.next_request = "BYE";
  run.state.last_char.clear();
}

// The reading of the service's output, character by character, with what
// only the dialogue needs to tell a prompt. The last character read stays
// in the run state, where the dialling left the CONNECT word.
class ServiceReader {
 public:
  ServiceReader(RunContext& run, ServiceInput& input) : run_(run), input_(input) {}

  // Every character read here is discarded. A ">" after anything but a
  // blank asks for the access code in the build that has one.
  void wait_for_signature() {
    while (true) {
      run_.at(2300);
      input_.await(run_);
      note_preceding_blank();
      run_.at(2310);
      last_char() = input_.read_char(run_);
      if (last_char() == ">" && !blank_before_last_ && answers_bare_prompts(run_))
        send_modem_line(run_, run_.state.access_code);
      if (at_prompt()) {
        prompt_pending_ = true;
        return;
      }
    }
  }

  // The prompt that ends the local report is handled before it could be
  // stored; the one that ends the state summary is stored before the
  // sign-off, so the two files end differently.
  void capture_reports() {
    RunState& state = run_.state;
    while (true) {
      if (store_text_before_prompt()) continue;
      take_next_character();
      const bool prompt = at_prompt();
      if (prompt && state.dialogue_state == 0) {
        request_local_forecast(run_);
        continue;
      }
      if (prompt && state.dialogue_state == 1) {
        request_state_summary(run_);
        continue;
      }
      run_.at(2320);
      if (state.dialogue_state != 0) run_.channels.write_bytes(write_channel, last_char());
      if (prompt && state.dialogue_state == 2) {
        send_modem_line(run_, state.next_request);
        return;
      }
    }
  }

 private:
  std::string& last_char() { return run_.state.last_char; }

  // Whether the character read before the next one was a single blank.
  void note_preceding_blank() { blank_before_last_ = last_char() == " "; }

  bool at_prompt() { return last_char() == ">" && blank_before_last_; }

  // Waits for the service's next character, at most the silence limit
  // from now.
  void await_service() {
    run_.events.timeout_arm(service_silence_seconds, [] { throw ServiceStopped{}; });
    input_.await(run_);
  }

  // The next character from the service; the signature's ">" is handed out
  // once more as the first prompt.
  void take_next_character() {
    run_.at(2310);
    if (prompt_pending_) {
      prompt_pending_ = false;
      return;
    }
    await_service();
    run_.at(2320);
    note_preceding_blank();
    last_char() = input_.read_char(run_);
  }

  // While a capture file is open, the characters that arrived up to the
  // next prompt are stored in one turn, leaving the state as though they
  // had been read one by one; a fast peer is then captured at memory speed.
  // False when the next character may be a prompt, which takes a turn of
  // its own.
  bool store_text_before_prompt() {
    if (prompt_pending_ || run_.state.dialogue_state == 0) return false;
    run_.at(2310);
    await_service();
    run_.at(2320);
    const std::string_view waiting = input_.waiting(run_);
    const std::size_t length = length_before_prompt(waiting, last_char());
    if (length == 0) return false;
    run_.channels.write_bytes(write_channel, waiting.substr(0, length));
    blank_before_last_ = length >= 2 ? waiting[length - 2] == ' ' : last_char() == " ";
    last_char().assign(1, waiting[length - 1]);
    input_.skip(run_, length);
    return true;
  }

  RunContext& run_;
  ServiceInput& input_;
  // The character read before the last one was a single blank.
  bool blank_before_last_ = false;
  // The signature's ">" is still to be handed out as the first prompt.
  bool prompt_pending_ = false;
};

// A service that stops sending is left as though the call had dropped:
// the capture keeps what came, the line is released and the edit judges
// the capture. A state capture not yet begun is made empty, so that the
// edit finds it incomplete rather than editing an earlier call's.
StageOutcome leave_stopped_service(RunContext& run) {
  run.at(2350);
  const std::string stopped =
      "The service stopped sending: nothing received for " + std::to_string(service_silence_seconds) + " seconds";
  status_line(run, stopped);
  run.state.ending_cause = {stopped};
  run.channels.close(write_channel);
  if (run.state.dialogue_state == 1) {
    run.channels.open(write_channel, state_capture_name(run.state), FileMode::output);
    run.channels.close(write_channel);
  }
  return StageOutcome::proceed;
}

StageOutcome complete_dialogue(RunContext& run) {
  run.at(2320);
  run.events.timeout_cancel();
  status_line(run, "Complete!");
  run.at(2350);
  run.channels.close(write_channel);
  return StageOutcome::proceed;
}

}  // namespace

StageOutcome service_dialogue(RunContext& run) {
  run.at(2200);
  status_line(run, "Connected!");
  status_line(run, "Waiting for the Weathermation signature");
  run.at(2300);
  ServiceInput input(service_text_after_connect(run.state));
  ServiceReader reader(run, input);
  run.events.timeout_arm(signature_wait_seconds, [] { throw SignatureWaitOver{}; });
  try {
    reader.wait_for_signature();
  } catch (const SignatureWaitOver&) {
    return signature_timeout_handler(run);
  }
  run.events.timeout_cancel();
  status_line(run, "Weathermation System detected!");
  status_line(run, "Attempting to get the weather report(s)");
  run.channels.open(write_channel, local_capture_name(run.state), FileMode::output);
  try {
    reader.capture_reports();
  } catch (const ServiceStopped&) {
    return leave_stopped_service(run);
  }
  return complete_dialogue(run);
}

StageOutcome signature_timeout_handler(RunContext& run) {
  run.at(3300);
  status_line(run, "This number doesn't appear to be a Weathermation System");
  status_line(run, "Terminating Connection");
  if (run.state.has_secondary == 0 || run.state.use_secondary == 1) return StageOutcome::end_run;
  run.events.pause(restart_pause_seconds);
  return StageOutcome::restart_program;
}

}  // namespace skyrelay
