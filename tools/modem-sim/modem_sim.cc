/*
 * Plays a modem, and the service or TCP call behind it, as a state machine that does no input or
 * output and reads no clock: the caller passes in bytes and the time. receive() hands each byte to
 * the command parser, the service or the TCP output, depending on the line state. Most answers
 * become queued segments with a delay, optional pacing and a follow-up step. advance() moves what
 * is due into the output and runs the follow-ups, which change the state, and next_due() tells
 * when to call it again. For a tcp dial the caller fetches the target, connects and reports back
 * through tcp_answered().
 */
#include "tools/modem-sim/modem_sim.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace modem_sim {
namespace {

constexpr char cr = '\r';
constexpr char lf = '\n';
constexpr char backspace = '\b';
constexpr int bits_per_char = 10;  // start bit, 8 data bits, stop bit

// The cast matters because std::toupper is undefined for negative char values.
char upper_char(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool is_trimmed_away(char c) { return c == ' ' || c == '\t' || c == cr || c == lf; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_trimmed_away(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_trimmed_away(text.back())) text.remove_suffix(1);
  return text;
}

std::string digits_of(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (is_digit(c)) result += c;
  }
  return result;
}

std::string framed(std::string_view word) { return "\r\n" + std::string(word) + "\r\n"; }

// The text must be a number from end to end: "12x", an empty text and a value too large for int
// all give nullopt.
std::optional<int> whole_number(std::string_view text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Keeps the line ends, and returns a text with fewer lines whole: 2 lines of "a\r\nb\r\nc\r\n"
// give "a\r\nb\r\n".
std::string first_lines(std::string_view wire_text, int count) {
  std::size_t end = 0;
  for (int line = 0; line < count && end < wire_text.size(); ++line) {
    std::size_t next = wire_text.find(lf, end);
    end = next == std::string_view::npos ? wire_text.size() : next + 1;
  }
  return std::string(wire_text.substr(0, end));
}

}  // namespace

namespace {

// "HOST:PORT" of a tcp: outcome.
std::optional<TcpTarget> parse_tcp_target(std::string_view text) {
  // Splitting at the last colon leaves those of an IPv6 address in the host: "[::1]:23" gives
  // "[::1]" and 23, and the brackets come off below.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto port = whole_number(text.substr(colon + 1));
  if (!port || *port < 1 || *port > 65535) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return std::nullopt;
  return TcpTarget{std::string(host), *port};
}

}  // namespace

std::optional<DialOutcome> parse_outcome(std::string_view text) {
  // Handled before the text is lowered, so the host keeps its case. A bare "tcp:" falls through
  // and is refused, as the table has no such name.
  if (text.size() > 4 && (text.substr(0, 4) == "tcp:" || text.substr(0, 4) == "TCP:")) {
    auto target = parse_tcp_target(text.substr(4));
    if (!target) return std::nullopt;
    DialOutcome outcome;
    outcome.result = DialResult::tcp;
    outcome.tcp = *target;
    return outcome;
  }
  std::string lowered;
  for (char c : text) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view name = lowered;
  std::string_view argument;
  bool has_argument = false;
  if (auto colon = name.find(':'); colon != std::string_view::npos) {
    argument = name.substr(colon + 1);
    name = name.substr(0, colon);
    has_argument = true;
  }
  static const std::map<std::string_view, DialResult> names = {{"connect", DialResult::connect},
                                                               {"busy", DialResult::busy},
                                                               {"nocarrier", DialResult::no_carrier},
                                                               {"nodialtone", DialResult::no_dialtone},
                                                               {"noanswer", DialResult::no_answer},
                                                               {"voice", DialResult::voice},
                                                               {"ring", DialResult::ring},
                                                               {"silent", DialResult::silent}};
  auto found = names.find(name);
  if (found == names.end()) return std::nullopt;
  DialOutcome outcome;
  outcome.result = found->second;
  if (!has_argument) return outcome;
  auto number = whole_number(argument);
  if (!number) return std::nullopt;
  // Only these two outcomes take a number: "connect:9600" sets the speed and "busy:3" the count,
  // while "voice:1" is refused. An empty number, as in "busy:", has already been refused.
  if (outcome.result == DialResult::connect) {
    outcome.speed = *number;
  } else if (outcome.result == DialResult::busy) {
    outcome.busy_times = *number;
  } else {
    return std::nullopt;
  }
  return outcome;
}

// Builds the name from letters, digits and underscores only, so a key with a slash or a dot yields
// no file name. A metro key of "new york" gives "METRO-NEW_YORK.txt".
std::optional<std::string> report_file_name(RequestKind kind, std::string_view key) {
  std::string name = kind == RequestKind::metro ? "METRO-" : "FP-";
  if (key.empty()) return std::nullopt;
  for (char c : key) {
    if (c == ' ') {
      name += '_';
    } else if (std::isalnum(static_cast<unsigned char>(c))) {
      name += upper_char(c);
    } else {
      return std::nullopt;
    }
  }
  return name + ".txt";
}

// Turns both LF and CR LF line ends into CR LF and ends a non-empty text with one. An empty text
// stays empty.
std::string as_wire_text(std::string_view file_text) {
  std::string result;
  for (std::size_t i = 0; i < file_text.size(); ++i) {
    char c = file_text[i];
    bool cr_before_lf = c == cr && i + 1 < file_text.size() && file_text[i + 1] == lf;
    // This CR is skipped because the LF after it brings its own; without the skip, CR LF would
    // become CR CR LF.
    if (cr_before_lf) continue;
    if (c == lf) result += cr;
    result += c;
  }
  if (!result.empty() && result.back() != lf) result += "\r\n";
  return result;
}

// A key that makes no file name and a report that is not found look the same to the service: both
// give nullopt.
std::optional<std::string> LookupReports::report(const farend::Request& request, Nanos) {
  auto file_name = report_file_name(request.kind, request.key);
  if (!file_name) return std::nullopt;
  auto text = lookup_(*file_name);
  if (!text) return std::nullopt;
  return as_wire_text(*text);
}

bool LookupReports::knows(const farend::Request& request) {
  auto file_name = report_file_name(request.kind, request.key);
  return file_name && lookup_(*file_name);
}

namespace {

farend::DialogueConfig dialogue_config(const SimConfig& config) {
  farend::DialogueConfig dialogue;
  dialogue.challenge = config.challenge;
  dialogue.access_code = config.access_code;
  dialogue.prompt = !config.no_prompt;
  return dialogue;
}

}  // namespace

// The service is built from config_ and reports_, not from the moved-from parameters, so both
// members must be declared before service_.
ModemSim::ModemSim(SimConfig config, ReportLookup reports)
    : config_(std::move(config)), reports_(std::move(reports)), service_(dialogue_config(config_), reports_) {
  if (config_.bps > 0) {
    double nanos = 1e9 * bits_per_char / config_.bps * config_.time_scale;
    // At 2400 bps and a time scale of 1 a character takes 4,166,666 ns. The floor of 1 ns keeps a
    // tiny scale from giving zero, which advance() takes as no pacing.
    char_time_ = Nanos(std::max<std::int64_t>(1, static_cast<std::int64_t>(nanos)));
  }
}

void ModemSim::receive(std::string_view bytes, Nanos now) {
  // Whatever is due by now takes effect first, so a byte that comes just after CONNECT fell due
  // goes to the service and not to a dialling modem. A mute modem still moves its clock but drops
  // the bytes.
  advance(now);
  if (config_.mute) return;
  for (char c : bytes) receive_char(c, now);
}

void ModemSim::receive_char(char c, Nanos now) {
  switch (state_) {
    case LineState::command:
      command_char(c, now);
      break;
    case LineState::awaiting_code:
    case LineState::online:
      service_char(c, now);
      break;
    case LineState::bridged:
      tcp_output_ += c;
      break;
    case LineState::dialing:
    case LineState::hanging_up:
    case LineState::stalled:
      // A real modem would drop the call on a key press while dialling; the
      // client sends a second CR after every command, so it is ignored here.
      break;
  }
}

void ModemSim::command_char(char c, Nanos now) {
  // The echo is queued before the command runs, so it precedes the result, and the CR that ends
  // "ATE0" is itself still echoed.
  if (echo_) enqueue({Nanos(0), std::string(1, c), false, After::nothing}, now);
  if (c == cr) {
    std::string line = std::exchange(line_, {});
    run_command_line(line, now);
  } else if (c == backspace) {
    if (!line_.empty()) line_.pop_back();
  } else if (c != lf) {
    line_ += c;
  }
}

void ModemSim::run_command_line(const std::string& line, Nanos now) {
  std::string_view text = trim(line);
  // A blank line gets no answer, so an extra CR in command state does not produce an ERROR.
  if (text.empty()) return;
  bool starts_with_at = text.size() >= 2 && upper_char(text[0]) == 'A' && upper_char(text[1]) == 'T';
  // Commands ahead of an unknown one keep their effect: "ATE0Y" turns the echo off and then
  // answers ERROR.
  if (!starts_with_at || !run_commands(text.substr(2), now)) send_result("ERROR", now);
}

// Runs the commands after "AT"; false when one of them is not known. A dial
// command takes the rest of the line and sends its own result.
bool ModemSim::run_commands(std::string_view body, Nanos now) {
  std::size_t i = 0;
  auto skip_digits = [&] {
    while (i < body.size() && is_digit(body[i])) ++i;
  };
  while (i < body.size()) {
    char command = upper_char(body[i++]);
    if (command == ' ') continue;
    if (command == 'D') {
      dial(body.substr(i), now);
      return true;
    }
    if (command == '&') {
      if (i >= body.size() || !std::isalpha(static_cast<unsigned char>(body[i]))) return false;
      if (upper_char(body[i]) == 'F') echo_ = true;
      ++i;
      skip_digits();
    } else if (command == 'S') {
      // Registers are parsed but not stored: "S0=1" changes nothing, and "S7?" gets the final OK
      // without a value.
      skip_digits();
      if (i < body.size() && body[i] == '?') {
        ++i;
      } else if (i < body.size() && body[i] == '=') {
        ++i;
        skip_digits();
      }
    } else if (std::string_view("ZEVHMLXQ").find(command) != std::string_view::npos) {
      std::size_t value_start = i;
      skip_digits();
      // Only a value of exactly "1" turns the echo on, so "ATE" and "ATE0" both turn it off. The
      // other letters accepted here, apart from Z, have no effect.
      bool value_is_one = body.substr(value_start, i - value_start) == "1";
      if (command == 'Z') echo_ = true;
      if (command == 'E') echo_ = value_is_one;
    } else {
      return false;
    }
  }
  send_result("OK", now);
  return true;
}

void ModemSim::dial(std::string_view dial_string, Nanos now) {
  // Numbers are matched by their digits alone, so "T555-1234" is looked up as "5551234".
  DialOutcome outcome = outcome_for(digits_of(dial_string));
  Nanos delay = scaled(config_.dial_delay_ms);
  auto result_word = [&]() -> std::string {
    switch (outcome.result) {
      case DialResult::connect:
        // The speed told is that of the outcome if set, else the line speed, else 2400. It does
        // not change the pacing.
        return "CONNECT " + std::to_string(outcome.speed > 0 ? outcome.speed : config_.bps > 0 ? config_.bps : 2400);
      case DialResult::busy:
        return "BUSY";
      case DialResult::no_carrier:
        return "NO CARRIER";
      case DialResult::no_dialtone:
        return "NO DIALTONE";
      case DialResult::no_answer:
        return "NO ANSWER";
      case DialResult::voice:
        return "VOICE";
      case DialResult::ring:
        return "RING";
      case DialResult::silent:
      case DialResult::tcp:
        return "";
    }
    return "";
  }();
  // From here on the client's bytes are ignored, until the follow-up of the result segment leaves
  // this state.
  state_ = LineState::dialing;
  if (outcome.result == DialResult::tcp) {
    // The result word waits for the program to have tried the far end.
    tcp_dial_ = outcome.tcp;
    return;
  }
  After after = outcome.result == DialResult::connect ? After::go_online : After::back_to_command;
  // A silent line still ends the dial attempt, just without a word.
  std::string reply = outcome.result == DialResult::silent ? "" : framed(result_word);
  // For a silent outcome the segment is empty but still needed: its follow-up brings the modem
  // back to command state after the delay.
  enqueue({delay, std::move(reply), false, after}, now);
}

// A busy count holds for each dialled number: with busy_times 2 the first two calls are busy and
// the third gets a default DialOutcome. A negative count means busy every time.
DialOutcome ModemSim::outcome_for(const std::string& digits) {
  auto configured = config_.numbers.find(digits);
  DialOutcome outcome = configured == config_.numbers.end() ? config_.default_outcome : configured->second;
  if (outcome.result != DialResult::busy || outcome.busy_times < 0) return outcome;
  // The map starts a new number at 0. port_reopened() leaves these counts alone, so redialling
  // after reopening the port goes on counting.
  int& busy_so_far = busy_answers_[digits];
  if (busy_so_far < outcome.busy_times) {
    ++busy_so_far;
    return outcome;
  }
  return DialOutcome{};
}

void ModemSim::service_char(char c, Nanos now) {
  std::optional<farend::Reply> reply = service_.receive_char(c, service_time(now));
  // The service decides when the code has been dealt with; the line state merely follows it.
  if (state_ == LineState::awaiting_code && !service_.awaiting_code()) state_ = LineState::online;
  if (reply) send_service_reply(std::move(*reply), now);
}

// The reply of the service, cut short as the fault options ask.
void ModemSim::send_service_reply(farend::Reply reply, Nanos now) {
  // The fault options apply only to replies that carry a report and do not end the call. If
  // several are set, dropping comes before stalling, and stalling before truncating.
  if (reply.ends_call) {
    end_call_after(reply.text(), now);
    return;
  }
  if (reply.report.empty()) {
    send_reply(reply.text(), now);
    return;
  }
  const std::string& body = reply.report;
  if (config_.drop_after) {
    // The limit counts bytes of the report alone: with drop_after 100 the client gets the whole
    // lead and 100 bytes of report before the hang-up.
    end_call_after(reply.lead + body.substr(0, std::min(body.size(), *config_.drop_after)), now);
    return;
  }
  if (config_.stall_after) {
    // The service stops in the middle of the report and never goes on;
    // whatever the client sends meanwhile is not answered.
    send_reply(reply.lead + body.substr(0, std::min(body.size(), *config_.stall_after)), now);
    // The state changes at once, yet the queued text still goes out, because advance() does not
    // look at the state. Only port_reopened() leads out of it.
    state_ = LineState::stalled;
    return;
  }
  if (config_.truncate_lines) {
    // The prompt still follows the shortened report, so the dialogue can go on.
    send_reply(reply.lead + first_lines(body, *config_.truncate_lines) + reply.prompt, now);
    return;
  }
  send_reply(reply.text(), now);
}

void ModemSim::send_reply(std::string text, Nanos now) {
  enqueue({scaled(config_.reply_delay_ms), std::move(text), true, After::nothing}, now);
}

void ModemSim::end_call_after(std::string text, Nanos now) {
  // Set before the text has gone out, so that nothing the client sends during the last words
  // reaches the service.
  state_ = LineState::hanging_up;
  enqueue({scaled(config_.reply_delay_ms), std::move(text), true, After::hang_up}, now);
}

void ModemSim::send_result(std::string_view word, Nanos at) {
  enqueue({Nanos(0), framed(word), false, After::nothing}, at);
}

// Starts the clock of the queue only when it was empty. Behind other segments, the delay counts
// from the end of the one before, and the given time is not used.
void ModemSim::enqueue(Segment segment, Nanos at) {
  if (queue_.empty()) {
    head_base_ = at;
    head_sent_ = 0;
  }
  queue_.push_back(std::move(segment));
}

// Releases everything due by now, perhaps several segments in one call. Each segment starts from
// the computed finish of the one before rather than from now, so a late call does not stretch the
// schedule.
void ModemSim::advance(Nanos now) {
  while (!queue_.empty()) {
    Segment& head = queue_.front();
    Nanos start = head_base_ + head.delay;
    if (now < start) return;
    std::size_t ready = head.bytes.size();
    Nanos finish = start;
    if (head.paced && char_time_ > Nanos(0)) {
      // Only whole characters count: at 4 ms each, 10 ms after the start 2 are due.
      auto due = static_cast<std::size_t>((now - start) / char_time_);
      ready = std::min(ready, due);
      finish = start + char_time_ * static_cast<std::int64_t>(head.bytes.size());
    }
    if (ready > head_sent_) {
      output_.append(head.bytes, head_sent_, ready - head_sent_);
      head_sent_ = ready;
    }
    if (head_sent_ < head.bytes.size()) return;
    // Copied out because pop_front() destroys the segment that head refers to.
    After after = head.after;
    queue_.pop_front();
    // The base must be moved before the follow-up runs, as that may queue a further segment to be
    // timed from here.
    head_base_ = finish;
    head_sent_ = 0;
    finish_segment(after, finish);
  }
}

void ModemSim::finish_segment(After after, Nanos at) {
  switch (after) {
    case After::nothing:
      break;
    case After::go_online: {
      line_.clear();
      state_ = config_.challenge ? LineState::awaiting_code : LineState::online;
      // The service is opened at the time the CONNECT segment finished, which may be earlier than
      // the current call of advance().
      std::string first_words = service_.open(service_time(at));
      if (config_.greeting_delay_ms == 0) {
        // A host that greets the moment the call is up: its words go out
        // in the same write as the CONNECT line.
        output_ += first_words;
      } else {
        enqueue({scaled(config_.greeting_delay_ms), std::move(first_words), true, After::nothing}, at);
      }
      break;
    }
    case After::go_bridged:
      line_.clear();
      state_ = LineState::bridged;
      break;
    case After::hang_up:
      // Hanging up takes two steps: the state blocks input while NO CARRIER waits out its delay,
      // and only after that word does the modem take commands again.
      state_ = LineState::hanging_up;
      enqueue({scaled(config_.hangup_delay_ms), framed("NO CARRIER"), false, After::back_to_command}, at);
      break;
    case After::back_to_command:
      line_.clear();
      state_ = LineState::command;
      break;
  }
}

// Hands the target out once. The caller must then report through tcp_answered(), or the line stays
// in the dialling state until the port is reopened.
std::optional<TcpTarget> ModemSim::take_tcp_dial() { return std::exchange(tcp_dial_, std::nullopt); }

void ModemSim::tcp_answered(bool connected, Nanos now) {
  if (state_ != LineState::dialing) return;  // the port was closed meanwhile
  int speed = config_.bps > 0 ? config_.bps : 2400;
  std::string word = connected ? "CONNECT " + std::to_string(speed) : "NO CARRIER";
  // The dial delay runs from the moment the connection was settled, so it adds to the time the
  // connecting took.
  enqueue({scaled(config_.dial_delay_ms), framed(word), false, connected ? After::go_bridged : After::back_to_command},
          now);
}

void ModemSim::tcp_receive(std::string_view bytes, Nanos now) {
  if (state_ != LineState::bridged || bytes.empty()) return;
  // Paced, so the far end's data reaches the client no faster than the configured line speed,
  // however fast it arrives.
  enqueue({Nanos(0), std::string(bytes), true, After::nothing}, now);
}

std::string ModemSim::take_tcp_output() { return std::exchange(tcp_output_, {}); }

void ModemSim::tcp_closed(Nanos now) {
  if (state_ != LineState::bridged) return;
  state_ = LineState::hanging_up;
  tcp_output_.clear();
  // The empty segment queues behind data still on its way to the client, so the far end's last
  // bytes arrive before NO CARRIER. Bytes not yet taken for the far end are dropped above.
  enqueue({Nanos(0), "", false, After::hang_up}, now);
}

std::size_t ModemSim::queued_bytes() const {
  std::size_t bytes = 0;
  for (const Segment& segment : queue_) bytes += segment.bytes.size();
  // The part of the head already released is not counted: segments of 100 and 50 bytes with 30
  // sent leave 120.
  return bytes - std::min(bytes, head_sent_);
}

// Ends any call without a word: queued text, untaken output and a waiting TCP dial are all
// discarded. head_base_ needs no reset, since enqueue() sets it when the queue is empty.
void ModemSim::port_reopened() {
  tcp_dial_.reset();
  tcp_output_.clear();
  queue_.clear();
  head_sent_ = 0;
  output_.clear();
  line_.clear();
  state_ = LineState::command;
  echo_ = true;
}

std::string ModemSim::take_output() { return std::exchange(output_, {}); }

std::optional<Nanos> ModemSim::next_due() const {
  if (queue_.empty()) return std::nullopt;
  const Segment& head = queue_.front();
  Nanos start = head_base_ + head.delay;
  if (!head.paced || char_time_ == Nanos(0)) return start;
  // The moment the next character is complete: at 4 ms each with 3 sent, 16 ms after the start. No
  // value at all means that only new input can cause output.
  return start + char_time_ * static_cast<std::int64_t>(head_sent_ + 1);
}

// Turns configured milliseconds into real time: 500 ms at a time scale of 0.1 becomes 50,000,000
// ns.
Nanos ModemSim::scaled(int milliseconds) const {
  return Nanos(static_cast<std::int64_t>(milliseconds * 1e6 * config_.time_scale));
}

Nanos ModemSim::service_time(Nanos now) const {
  return Nanos(static_cast<std::int64_t>(static_cast<double>(now.count()) / config_.time_scale));
}

}  // namespace modem_sim
