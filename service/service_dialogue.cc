#include "service/service_dialogue.h"

#include <string>
#include <string_view>
#include <utility>

#include "console/status_output.h"
#include "model/report.h"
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

// The reading of the service's output, character by character, with what
// only the dialogue needs to tell a prompt and how far it has come.
class ServiceReader {
 public:
  ServiceReader(RunContext& run, ServiceInput& input) : run_(run), input_(input) {}

  // The report whose capture is open; null before the first request.
  const Report* capturing() const { return capturing_; }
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

  // The prompt that ends a report with another after it is handled before
  // it could be stored; the one that ends the last is stored before the
  // sign-off, so the local and the state capture end differently.
  void capture_reports() {
    while (true) {
      if (store_text_before_prompt()) continue;
      take_next_character();
      const bool prompt = at_prompt();
      if (prompt && next_report() != nullptr) {
        request(*next_report());
        continue;
      }
      run_.at(section::capture);
      if (capturing_ != nullptr) store(last_char());
      if (prompt) {
        send_modem_line(run_, "BYE");
        leave_call_to_service(run_);
        return;
      }
    }
  }

 private:
  std::string& last_char() { return last_char_; }

  // The report the next prompt asks for; null once the last is captured.
  const Report* next_report() const { return capturing_ == nullptr ? &reports.front() : report_after(*capturing_); }

  // The first capture is open before the first prompt; each later one
  // replaces the one before as its request goes out.
  void request(const Report& report) {
    const bool first = capturing_ == nullptr;
    capturing_ = &report;
    if (first) {
      run_.at(section::capture);
    } else {
      run_.at(section::state_request);
      run_.channels.close(write_channel);
      run_.channels.open(write_channel, capture_name(run_.setup, report), FileMode::output);
      captured_bytes_ = 0;
    }
    send_modem_line(run_, report_request(run_.settings, report));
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
    if (prompt_pending_ || capturing_ == nullptr) return false;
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
  const Report* capturing_ = nullptr;
  // The last character read; the prompts are told by it and the one
  // before it.
  std::string last_char_;
  // The character read before the last one was a single blank.
  bool blank_before_last_ = false;
  // The signature's ">" is still to be handed out as the first prompt.
  bool prompt_pending_ = false;
  long captured_bytes_ = 0;
};

std::string cut_capture_line(const Report& report, long bytes, const Settings& settings) {
  return "The " + std::string(report.label) + " forecast stopped after " + std::to_string(bytes) +
         " bytes with no closing prompt; " + report_file(settings, report) + " is left as it was";
}

std::string never_requested_line(const Report& report, const Settings& settings) {
  return "The " + std::string(report.label) + " forecast was never requested; " + report_file(settings, report) +
         " is left as it was";
}

// Notes which capture the call left without its closing prompt, and how
// far it had come, and that the later ones were never requested; the edit
// leaves the report of each as it was.
void note_cut_capture(RunContext& run, const ServiceReader& reader) {
  const Report& cut = reader.capturing() != nullptr ? *reader.capturing() : reports.front();
  run.captures.*cut.cut = cut_capture_line(cut, reader.captured_bytes(), run.settings);
  for (const Report* later = report_after(cut); later != nullptr; later = report_after(*later))
    run.captures.*later->cut = never_requested_line(*later, run.settings);
}

// The line that says which capture was cut, for an ending that will not
// reach the edit to say it.
void tell_cut_capture(RunContext& run) {
  for (const Report& report : reports) {
    const std::string& cut = run.captures.*report.cut;
    if (!cut.empty()) {
      status_line(run, cut);
      return;
    }
  }
}

// A service that stops sending is left as though the call had dropped:
// the capture keeps what came and the line is released; the edit leaves
// the cut capture's report as it was. A state capture not yet begun is
// made empty, so that an edit of the captures on disk finds it incomplete
// rather than editing an earlier call's.
StageOutcome leave_stopped_service(RunContext& run, const ServiceReader& reader) {
  note_cut_capture(run, reader);
  run.at(section::call_end);
  const std::string stopped =
      "The service stopped sending: nothing received for " + std::to_string(service_silence_seconds) + " seconds";
  status_line(run, stopped);
  run.outcome.ending_cause = {stopped};
  // Nothing more is wanted from this call.
  hang_up_call(run);
  run.channels.close(write_channel);
  if (reader.capturing() != nullptr) {
    for (const Report* later = report_after(*reader.capturing()); later != nullptr; later = report_after(*later)) {
      run.channels.open(write_channel, capture_name(run.setup, *later), FileMode::output);
      run.channels.close(write_channel);
    }
  }
  return StageOutcome::proceed;
}

StageOutcome complete_dialogue(RunContext& run) {
  run.at(section::capture);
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
  run.channels.open(write_channel, capture_name(run.setup, reports.front()), FileMode::output);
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
  if (!has_secondary_number(run.settings) || run.call.use_secondary) return StageOutcome::end_run;
  run.events.pause(restart_pause_seconds);
  return StageOutcome::restart_program;
}

}  // namespace skyrelay
