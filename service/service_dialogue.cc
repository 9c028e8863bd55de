#include "service/service_dialogue.h"

#include <string>
#include <string_view>
#include <utility>

#include "config/capture_names.h"
#include "console/status_output.h"
#include "model/sections.h"
#include "modem/hang_up.h"
#include "modem/modem_exchange.h"
#include "service/service_input.h"

namespace skyrelay {

namespace {

constexpr long signature_wait_seconds = 180;
constexpr long restart_pause_seconds = 2;
// Once the service has been recognised it answers within seconds; this
// much silence means it has stopped, and the line would be held for ever.
constexpr long service_silence_seconds = 180;

// Thrown by the reader when the service has sent nothing for the silence
// limit, to leave the capture wherever it stands.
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

// How far the dialogue has come: each request moves it on.
enum class DialogueStage { awaiting_first_prompt, capturing_local, capturing_state };

// The reading of the service's output, character by character, with what
// only the dialogue needs to tell a prompt and how far it has come.
class ServiceReader {
 public:
  ServiceReader(RunContext& run, ServiceInput& input) : run_(run), input_(input) {}

  DialogueStage stage() const { return stage_; }
  // Bytes stored in the capture file now open.
  long captured_bytes() const { return captured_bytes_; }

  // Every character read here is discarded. A ">" after anything but a
  // blank asks for the access code in the build that has one. False when
  // the signature had not come by the deadline.
  bool wait_for_signature(Millis deadline) {
    while (true) {
      run_.at(section::signature_wait);
      if (!input_.await(run_, deadline)) return false;
      note_preceding_blank();
      run_.at(section::service_character);
      last_char() = input_.read_char(run_);
      if (last_char() == ">" && !blank_before_last_ && answers_bare_prompts(run_))
        send_modem_line(run_, run_.options.access_code->code());
      if (at_prompt()) {
        prompt_pending_ = true;
        return true;
      }
    }
  }

  // The prompt that ends the local report is handled before it could be
  // stored; the one that ends the state summary is stored before the
  // sign-off, so the two files end differently.
  void capture_reports() {
    while (true) {
      if (store_text_before_prompt()) continue;
      take_next_character();
      const bool prompt = at_prompt();
      if (prompt && stage_ == DialogueStage::awaiting_first_prompt) {
        request_local_forecast();
        continue;
      }
      if (prompt && stage_ == DialogueStage::capturing_local) {
        request_state_summary();
        continue;
      }
      run_.at(section::capture);
      if (stage_ != DialogueStage::awaiting_first_prompt) store(last_char());
      if (prompt && stage_ == DialogueStage::capturing_state) {
        send_modem_line(run_, "BYE");
        // Signed off: the service ends the call.
        run_.call.online = false;
        return;
      }
    }
  }

 private:
  std::string& last_char() { return last_char_; }

  void request_local_forecast() {
    run_.at(section::capture);
    send_modem_line(run_, "METRO " + run_.settings.forecast_area);
    stage_ = DialogueStage::capturing_local;
    last_char_.clear();
  }

  void request_state_summary() {
    run_.at(section::state_request);
    stage_ = DialogueStage::capturing_state;
    run_.channels.close(write_channel);
    run_.channels.open(write_channel, state_capture_name(run_.setup), FileMode::output);
    captured_bytes_ = 0;
    send_modem_line(run_, "FP " + run_.settings.state_code);
    last_char_.clear();
  }

  // Whether the character read before the next one was a single blank.
  void note_preceding_blank() { blank_before_last_ = last_char() == " "; }

  bool at_prompt() { return last_char() == ">" && blank_before_last_; }

  void store(std::string_view bytes) {
    run_.channels.write_bytes(write_channel, bytes);
    captured_bytes_ += static_cast<long>(bytes.size());
  }

  // Waits for the service's next character, at most the silence limit
  // from now. Any byte ends the silence, a NUL as much as a letter: the
  // bound is for a service that has stopped, and one that keeps sending
  // could hold the line as well with text.
  void await_service() {
    if (!input_.await(run_, run_.platform.now() + service_silence_seconds * 1000)) throw ServiceStopped{};
  }

  // The next character from the service; the signature's ">" is handed out
  // once more as the first prompt.
  void take_next_character() {
    run_.at(section::service_character);
    if (prompt_pending_) {
      prompt_pending_ = false;
      return;
    }
    await_service();
    run_.at(section::capture);
    note_preceding_blank();
    last_char() = input_.read_char(run_);
  }

  // While a capture file is open, the characters that arrived up to the
  // next prompt are stored in one turn, leaving the state as though they
  // had been read one by one; a fast peer is then captured at memory speed.
  // False when the next character may be a prompt, which takes a turn of
  // its own.
  bool store_text_before_prompt() {
    if (prompt_pending_ || stage_ == DialogueStage::awaiting_first_prompt) return false;
    run_.at(section::service_character);
    await_service();
    run_.at(section::capture);
    const std::string_view waiting = input_.waiting(run_);
    const std::size_t length = length_before_prompt(waiting, last_char());
    if (length == 0) return false;
    store(waiting.substr(0, length));
    blank_before_last_ = length >= 2 ? waiting[length - 2] == ' ' : last_char() == " ";
    last_char().assign(1, waiting[length - 1]);
    input_.skip(run_, length);
    return true;
  }

  RunContext& run_;
  ServiceInput& input_;
  DialogueStage stage_ = DialogueStage::awaiting_first_prompt;
  // The last character read; the prompts are told by it and the one
  // before it.
  std::string last_char_;
  // The character read before the last one was a single blank.
  bool blank_before_last_ = false;
  // The signature's ">" is still to be handed out as the first prompt.
  bool prompt_pending_ = false;
  long captured_bytes_ = 0;
};

std::string cut_capture_line(std::string_view report, long bytes, const std::string& report_file) {
  return "The " + std::string(report) + " forecast stopped after " + std::to_string(bytes) +
         " bytes with no closing prompt; " + report_file + " is left as it was";
}

// Notes which capture the call left without its closing prompt, and how
// far it had come; the edit leaves that capture's report as it was.
void note_cut_capture(RunContext& run, const ServiceReader& reader) {
  const std::string never_requested =
      "The state forecast was never requested; " + run.settings.state_file + " is left as it was";
  switch (reader.stage()) {
    case DialogueStage::awaiting_first_prompt:
    case DialogueStage::capturing_local:
      run.captures.local_cut = cut_capture_line("local", reader.captured_bytes(), run.settings.local_file);
      run.captures.state_cut = never_requested;
      return;
    case DialogueStage::capturing_state:
      run.captures.state_cut = cut_capture_line("state", reader.captured_bytes(), run.settings.state_file);
      return;
  }
}

// The line that says which capture was cut, for an ending that will not
// reach the edit to say it.
void tell_cut_capture(RunContext& run) {
  const std::string& cut = run.captures.local_cut.empty() ? run.captures.state_cut : run.captures.local_cut;
  status_line(run, cut);
}

// A service that stops sending is left as though the call had dropped:
// the capture keeps what came and the line is released; the edit leaves
// the cut capture's report as it was. A state capture not yet begun is
// made empty, so that an edit of the captures on disk finds it incomplete
// rather than editing an earlier call's.
StageOutcome leave_stopped_service(RunContext& run, const ServiceReader& reader) {
  const DialogueStage stage = reader.stage();
  note_cut_capture(run, reader);
  run.at(section::call_end);
  const std::string stopped =
      "The service stopped sending: nothing received for " + std::to_string(service_silence_seconds) + " seconds";
  status_line(run, stopped);
  run.outcome.ending_cause = {stopped};
  // Nothing more is wanted from this call.
  hang_up_call(run);
  run.channels.close(write_channel);
  if (stage == DialogueStage::capturing_local) {
    run.channels.open(write_channel, state_capture_name(run.setup), FileMode::output);
    run.channels.close(write_channel);
  }
  return StageOutcome::proceed;
}

StageOutcome complete_dialogue(RunContext& run) {
  run.at(section::capture);
  run.events.timeout_cancel();
  status_line(run, "Complete!");
  run.at(section::call_end);
  run.channels.close(write_channel);
  return StageOutcome::proceed;
}

}  // namespace

StageOutcome service_dialogue(RunContext& run, std::string service_text) {
  run.at(section::connected);
  status_line(run, "Connected!");
  status_line(run, "Waiting for the Weathermation signature");
  run.at(section::signature_wait);
  ServiceInput input(std::move(service_text));
  ServiceReader reader(run, input);
  run.captures = CaptureEndings{};
  if (!reader.wait_for_signature(run.platform.now() + signature_wait_seconds * 1000))
    return signature_timeout_handler(run);
  status_line(run, "Weathermation System detected!");
  status_line(run, "Attempting to get the weather report(s)");
  run.channels.open(write_channel, local_capture_name(run.setup), FileMode::output);
  try {
    reader.capture_reports();
  } catch (const ServiceStopped&) {
    return leave_stopped_service(run, reader);
  } catch (const StageInterrupt&) {
    // F1, F4 or a signal: the run ends or starts again without the edit.
    note_cut_capture(run, reader);
    tell_cut_capture(run);
    throw;
  }
  return complete_dialogue(run);
}

StageOutcome signature_timeout_handler(RunContext& run) {
  run.at(section::signature_timeout);
  status_line(run, "This number doesn't appear to be a Weathermation System");
  status_line(run, "Terminating Connection");
  hang_up_call(run);
  if (!run.call.has_secondary || run.call.use_secondary) return StageOutcome::end_run;
  run.events.pause(restart_pause_seconds);
  return StageOutcome::restart_program;
}

}  // namespace skyrelay
