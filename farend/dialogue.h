// The weather service's end of the call: the greeting and its prompt, the
// echo of each request, the report or the "unavailable" answer, the session
// line, BYE, and the optional access-code challenge. Pure: the caller's
// bytes and the call's time go in, the service's replies come out; how
// fast they go out and over what is the transport's business (modem-sim
// paces them as a modem would, wxgate writes them to a socket).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "farend/request.h"
#include "farend/request_line.h"

namespace farend {

using Nanos = std::chrono::nanoseconds;

// Where the reports come from.
class ReportSource {
 public:
  virtual ~ReportSource() = default;
  // The report body, every line ended by CR LF; nothing when there is none.
  virtual std::optional<std::string> report(const Request& request, Nanos now) = 0;
  // Whether there is a report for it, without fetching it: the service
  // tries the first word of a multi-word area, and says so when it has none.
  virtual bool knows(const Request& request) = 0;
};

struct DialogueConfig {
  bool challenge = false;  // ask for the access code before the greeting
  std::string access_code = "KQVK";
  bool prompt = true;  // false: the service never sends its prompt
  // A request line longer than this is answered as not understood at once,
  // without waiting for its end; 0: no bound.
  std::size_t longest_request = 0;
  // The call ends after this many requests not understood; 0: never.
  int most_unrecognized = 0;
};

// One reply of the service, in its parts, so that a transport may cut a
// report short (modem-sim's faults) and keep the rest of the dialogue.
struct Reply {
  std::string lead;     // the echo of the request and any notes before the report
  std::string report;   // the report body; empty when there is none
  std::string closing;  // after the report: its blank line, and the session line of FP
  std::string prompt;   // " >", or nothing when the call ends or the prompt is off
  bool ends_call = false;
  // What it answered, for a log: the line as heard (or as far as it was
  // kept, when it was too long), and what the service made of it.
  enum class Kind { report, bye, unrecognized, code_accepted, code_refused };
  Kind kind = Kind::unrecognized;
  std::string heard;
  bool overlong = false;  // the line was cut at the bound
  bool gave_up = false;   // the last request not understood that the call allows
  std::optional<Request> request;
  std::string text() const { return lead + report + closing + prompt; }
};

class Dialogue {
 public:
  Dialogue(DialogueConfig config, ReportSource& reports);

  // The first words once the call is up, `now` its start: the greeting and
  // the prompt, or the access-code challenge.
  std::string open(Nanos now);
  // One character from the caller; a reply when it completes a request.
  std::optional<Reply> receive_char(char c, Nanos now);

  bool awaiting_code() const { return awaiting_code_; }
  bool ended() const { return ended_; }

 private:
  Reply answer_line(std::string_view line, Nanos now);
  Reply answer_code(std::string_view line);
  Reply answer_request(std::string_view line, Nanos now);
  Reply report_reply(const Request& request, std::string echo, Nanos now);
  Reply unrecognized(std::string echo);
  Reply ending(std::string text);
  std::string prompt() const;
  std::string session_line(Nanos now) const;

  DialogueConfig config_;
  ReportSource& reports_;
  std::string line_;
  bool awaiting_code_ = false;
  bool ended_ = false;
  int unrecognized_ = 0;
  Nanos opened_at_{0};
};

// The greeting of the service, its prompt not included.
std::string greeting();

}  // namespace farend
