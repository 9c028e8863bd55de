/*
 * Drives one call on the thread that calls run_session, until the caller leaves, a bound is
 * reached or the dialogue ends it. Bytes read from the connection pass through the telnet filter
 * into the dialogue one character at a time, and each reply is logged where it needs a note and
 * written back before the next character is taken. All waits are cut off at the end of the whole
 * call. The reason for the end is passed up as text, from take() or serve() to run(), which logs
 * and returns it.
 */
#include "wxgate/session.h"

#include <algorithm>
#include <utility>

#include "wxgate/gateway_reports.h"
#include "wxgate/telnet_filter.h"

namespace wxgate {
namespace {

using std::chrono::seconds;

// Cuts off the fraction: 70.9 s is logged as "70 s".
std::string seconds_text(Deadline::duration duration) {
  return std::to_string(std::chrono::duration_cast<seconds>(duration).count()) + " s";
}

// What the log says of a reply that is no report (a report is logged with
// its source by GatewayReports).
std::string reply_note(const farend::Reply& reply, const ServiceSettings& service) {
  using Kind = farend::Reply::Kind;
  std::string heard = "\"" + printable(reply.heard) + "\"";
  std::string note;
  switch (reply.kind) {
    case Kind::report:
      return "";
    case Kind::bye:
      return "BYE";
    case Kind::code_accepted:
      return "the access code accepted";
    case Kind::code_refused:
      note = "a wrong access code " + heard;
      break;
    case Kind::unrecognized:
      note = "not understood: " + heard;
      break;
  }
  // Kinds that need no more detail have returned by now; the two bounds are added separately, so
  // one note can carry both.
  if (reply.overlong) {
    note += " (bound: a line longer than " + std::to_string(service.max_request) + " characters)";
  }
  if (reply.gave_up) {
    note += " (bound: " + std::to_string(service.max_unrecognized) + " requests not understood, the call ends)";
  }
  return note;
}

// Built for a single call: the constructor starts the call's time and logs the peer, and run() is
// meant to be called once.
class Call {
 public:
  Call(Connection& connection, const CallId& id, const GatewayConfig& config, const GateClock& clock, GateLog& log)
      : connection_(connection),
        service_(config.service),
        clock_(clock),
        log_(log),
        prefix_("call " + std::to_string(id.number) + ": "),
        start_(clock.now()),
        call_end_(start_ + seconds(service_.call_seconds)),
        last_heard_(start_),
        reports_(config, log, prefix_, [this] { return answer_deadline(); }),
        dialogue_(dialogue_config(service_), reports_) {
    log_.line(prefix_ + "from " + id.peer);
  }

  std::string run() {
    std::string why = serve();
    log_.line(prefix_ + "ended after " + seconds_text(clock_.now() - start_) + ": " + why);
    return why;
  }

 private:
  std::string serve() {
    if (!send(dialogue_.open(call_time()))) return "the caller took no greeting";
    while (true) {
      Deadline now = clock_.now();
      Deadline idle_end = last_heard_ + seconds(service_.idle_seconds);
      // Tested before the idle bound, so a call that reaches both at the same moment is ended and
      // logged as out of time.
      if (now >= call_end_) {
        send("\r\nThis call has reached its time limit - goodbye.\r\n");
        return "bound: the whole call's " + std::to_string(service_.call_seconds) + " s";
      }
      if (now >= idle_end) {
        send("\r\nNo request for " + std::to_string(service_.idle_seconds) + " seconds - goodbye.\r\n");
        return "bound: " + std::to_string(service_.idle_seconds) + " s without a request";
      }
      ReadResult read = connection_.read(read_size, std::min(idle_end, call_end_));
      if (read.status == ReadStatus::closed) return "the caller hung up";
      // The top of the loop works out which of the two bounds has passed.
      if (read.status == ReadStatus::timed_out) continue;
      // Any bytes move the idle end on, even part of a request line.
      last_heard_ = clock_.now();
      if (auto why = take(telnet_.filter(read.bytes))) return *why;
    }
  }

  // The caller's bytes into the dialogue; why the call ends, when it does.
  std::optional<std::string> take(const std::string& bytes) {
    for (char c : bytes) {
      std::optional<farend::Reply> reply = dialogue_.receive_char(c, call_time());
      if (!reply) continue;
      if (std::string note = reply_note(*reply, service_); !note.empty()) log_.line(prefix_ + note);
      if (!send(reply->text())) return "the caller stopped taking the reply";
      // What follows in `bytes` is dropped when the call ends: after "HELP\rHELP\rHELP\rMETRO
      // CMH\r" with three misses allowed, the METRO request never reaches the dialogue.
      if (reply->ends_call) return reply->kind == farend::Reply::Kind::bye ? "BYE" : "the service ended it";
    }
    return std::nullopt;
  }

  // A caller that takes nothing for as long as it may stay idle is gone.
  bool send(std::string_view text) {
    if (text.empty()) return true;
    Deadline until = std::min(clock_.now() + seconds(service_.idle_seconds), call_end_);
    return connection_.write(text, until);
  }

  // Worked out anew whenever it is asked for. With 20 s to answer and a call of 600 s, a request
  // at 5 s has until 25 s, and one at 590 s until 600 s, not 610 s.
  Deadline answer_deadline() const { return std::min(clock_.now() + seconds(service_.answer_seconds), call_end_); }

  farend::Nanos call_time() const { return std::chrono::duration_cast<farend::Nanos>(clock_.now() - start_); }

  // Members are initialized in this order, whatever the constructor's list says: service_ and
  // start_ must come before call_end_, prefix_ before reports_, and reports_ before dialogue_,
  // which uses it. The references must outlive the call.
  Connection& connection_;
  const ServiceSettings& service_;
  const GateClock& clock_;
  GateLog& log_;
  std::string prefix_;
  Deadline start_;
  Deadline call_end_;
  Deadline last_heard_;
  GatewayReports reports_;
  farend::Dialogue dialogue_;
  TelnetFilter telnet_;
};

}  // namespace

farend::DialogueConfig dialogue_config(const ServiceSettings& service) {
  farend::DialogueConfig dialogue;
  dialogue.challenge = service.access_code.has_value();
  if (service.access_code) dialogue.access_code = *service.access_code;
  dialogue.longest_request = static_cast<std::size_t>(service.max_request);
  dialogue.most_unrecognized = service.max_unrecognized;
  return dialogue;
}

std::string run_session(Connection& connection, const CallId& call, const GatewayConfig& config, const GateClock& clock,
                        GateLog& log) {
  return Call(connection, call, config, clock, log).run();
}

}  // namespace wxgate
