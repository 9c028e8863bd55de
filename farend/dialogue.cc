/*
 * Turns a caller's characters into the service's replies. Characters gather in line_ until a CR,
 * then the line goes to the access-code check or to the request parser, and the answer comes back
 * as a Reply in parts. open() has to come first: it sets the start time that the session line
 * counts from and decides whether a code is awaited. Once a reply ends the call, further
 * characters are dropped until open() is called again.
 */
#include "farend/dialogue.h"

#include <algorithm>
#include <utility>

namespace farend {
namespace {

constexpr char cr = '\r';
constexpr char lf = '\n';
const char* const unrecognized_text = "Unrecognized request - please use METRO, FP or BYE.\r\n";

}  // namespace

std::string greeting() {
  return "\r\n"
         "WEATHERMATION WEATHER INFORMATION SERVICE\r\n"
         "Forecasts of the National Weather Service, updated hourly\r\n"
         "\r\n"
         "Requests: METRO area, FP state, BYE\r\n";
}

Dialogue::Dialogue(DialogueConfig config, ReportSource& reports) : config_(std::move(config)), reports_(reports) {}

std::string Dialogue::open(Nanos now) {
  opened_at_ = now;
  line_.clear();
  unrecognized_ = 0;
  ended_ = false;
  awaiting_code_ = config_.challenge;
  return config_.challenge ? "\r\nWEATHERMATION\r\nACCESS CODE>" : greeting() + prompt();
}

std::optional<Reply> Dialogue::receive_char(char c, Nanos now) {
  // LF is dropped wherever it comes, so CR LF ends one line, not two.
  if (ended_ || c == lf) return std::nullopt;
  if (c != cr) {
    // With a bound of 80, a line of exactly 80 characters still waits for its CR; the 81st
    // character forces the answer and becomes the first of the next line.
    if (config_.longest_request == 0 || line_.size() < config_.longest_request) {
      line_ += c;
      return std::nullopt;
    }
    // A line that never ends is not kept whole: it is answered as it
    // stands, and what follows starts a new one.
    std::string line = std::exchange(line_, std::string(1, c));
    // A cut line is not parsed, so a valid request at its start still counts as unrecognized.
    Reply reply = awaiting_code_ ? answer_code(line) : unrecognized(line + "\r\n");
    reply.heard = std::move(line);
    reply.overlong = true;
    return reply;
  }
  std::string line = std::exchange(line_, {});
  if (trim_blanks(line).empty()) return std::nullopt;  // a stray CR, such as the second one after the dial command
  Reply reply = answer_line(line, now);
  reply.heard = std::move(line);
  return reply;
}

Reply Dialogue::answer_line(std::string_view line, Nanos now) {
  return awaiting_code_ ? answer_code(line) : answer_request(line, now);
}

Reply Dialogue::answer_code(std::string_view line) {
  if (upper_ascii(trim_blanks(line)) == upper_ascii(config_.access_code)) {
    awaiting_code_ = false;
    Reply reply;
    reply.kind = Reply::Kind::code_accepted;
    reply.lead = "\r\n" + greeting();
    reply.prompt = prompt();
    return reply;
  }
  Reply refused = ending("\r\nACCESS DENIED - INVALID ACCESS CODE\r\n");
  refused.kind = Reply::Kind::code_refused;
  return refused;
}

Reply Dialogue::answer_request(std::string_view line, Nanos now) {
  std::string echo = std::string(line) + "\r\n";
  RequestLine request = parse_request_line(line);
  switch (request.kind) {
    case RequestLine::Kind::report:
      return report_reply(request.request, std::move(echo), now);
    case RequestLine::Kind::bye: {
      Reply reply = ending(echo + "Thank you for calling Weathermation - goodbye.\r\n");
      reply.kind = Reply::Kind::bye;
      return reply;
    }
    case RequestLine::Kind::unrecognized:
      break;
  }
  return unrecognized(std::move(echo));
}

Reply Dialogue::unrecognized(std::string echo) {
  // The count runs over the whole call, and a good request does not reset it. With a limit of 3
  // the third one ends the call; with 0 nothing is counted.
  if (config_.most_unrecognized > 0 && ++unrecognized_ >= config_.most_unrecognized) {
    Reply reply = ending(echo + unrecognized_text + "Too many unrecognized requests - goodbye.\r\n");
    reply.gave_up = true;
    return reply;
  }
  Reply reply;
  reply.lead = std::move(echo) + unrecognized_text + "\r\n";
  reply.prompt = prompt();
  return reply;
}

Reply Dialogue::report_reply(const Request& request, std::string echo, Nanos now) {
  Reply reply;
  reply.kind = Reply::Kind::report;
  reply.request = request;
  reply.prompt = prompt();
  std::optional<std::string> report = reports_.report(request, now);
  if (!report) {
    std::string what = request.kind == RequestKind::metro ? "local" : "state";
    reply.lead = echo + "The " + what + " forecast for " + request.key + " is unavailable.\r\n\r\n";
    return reply;
  }
  reply.lead = std::move(echo);
  // The service tries a multi-word area one word at a time, as the real one does.
  if (auto blank = request.key.find(' '); request.kind == RequestKind::metro && blank != std::string::npos) {
    // For "NEW YOR" this asks about "NEW"; if there is none, the note goes out ahead of the report
    // for the whole area, which has already been found.
    std::string first_word = request.key.substr(0, blank);
    if (!reports_.knows({RequestKind::metro, first_word})) {
      reply.lead += "The forecast for " + first_word + " is unavailable.\r\n";
    }
  }
  reply.report = std::move(*report);
  reply.closing = "\r\n";
  if (request.kind == RequestKind::state_forecast) reply.closing += session_line(now);
  return reply;
}

// Leaves the prompt empty and kind at unrecognized, so a caller that ends the call for another
// reason sets kind itself.
Reply Dialogue::ending(std::string text) {
  ended_ = true;
  Reply reply;
  reply.lead = std::move(text);
  reply.ends_call = true;
  return reply;
}

std::string Dialogue::prompt() const { return config_.prompt ? " >" : ""; }

std::string Dialogue::session_line(Nanos now) const {
  double seconds = std::chrono::duration<double>(now - opened_at_).count();
  // Adding 59 rounds whole seconds up to the next minute: 60 gives 119/60, so 1; 61 gives 2; 150
  // gives 3. The max makes a call of 0 seconds count as 1.
  int minutes = std::max(1, static_cast<int>((seconds + 59.0) / 60.0));
  return "Session time used: " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") + "\r\n";
}

}  // namespace farend
