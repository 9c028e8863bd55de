#include "modem/hang_up.h"

#include <array>
#include <string>
#include <string_view>

#include "console/status_output.h"
#include "modem/modem_exchange.h"
#include "platform/runtime_error.h"

namespace skyrelay {

namespace {

// The escape's guard time: S12's default of 50 fiftieths of a second,
// before and after "+++", with nothing else sent. The silence before it is
// kept half a second longer: the modem times the guard from the last byte
// it took in, which may reach it later than it left here, and a guard a
// moment short makes the pluses data.
constexpr Millis escape_guard_ms = 1000;
constexpr Millis silence_before_escape_ms = escape_guard_ms + 500;
// How long after its guard time a modem may take to say OK.
constexpr Millis escape_answer_ms = 2000;
constexpr Millis hang_up_answer_ms = 5000;
// What is kept of the modem's bytes while a word is looked for: enough for
// any result line, however much a chatty far end sends meanwhile.
constexpr std::size_t heard_tail = 256;

// The modem left the call (its result) or the call ended by itself.
constexpr std::array<std::string_view, 2> ok_or_no_carrier{"OK\r", "NO CARRIER"};
constexpr std::array<std::string_view, 1> no_carrier{"NO CARRIER"};

class ModemListener {
 public:
  explicit ModemListener(RunContext& run) : run_(run) {}

  // Waits up to the limit for one of the words; true when it came.
  template <std::size_t count>
  bool hears(const std::array<std::string_view, count>& words, Millis limit) {
    heard_.clear();
    return run_.events.wait_for(limit, [&] { return take_in() && holds_any(words); });
  }
  bool heard_no_carrier() const { return heard_.find("NO CARRIER") != std::string::npos; }

 private:
  bool take_in() {
    heard_ += take_modem_input(run_);
    if (heard_.size() > heard_tail) heard_.erase(0, heard_.size() - heard_tail);
    return true;
  }
  template <std::size_t count>
  bool holds_any(const std::array<std::string_view, count>& words) const {
    for (std::string_view word : words) {
      if (heard_.find(word) != std::string::npos) return true;
    }
    return false;
  }

  RunContext& run_;
  std::string heard_;
};

void escape_and_hang_up(RunContext& run) {
  ModemListener modem(run);
  // The far end may hang up during the guard time: then there is nothing
  // left to end.
  if (modem.hears(no_carrier, silence_before_escape_ms)) return;
  send_modem_bytes(run, "+++");
  if (!modem.hears(ok_or_no_carrier, escape_guard_ms + escape_answer_ms) || modem.heard_no_carrier()) return;
  send_modem_line(run, "ATH0");
  modem.hears(ok_or_no_carrier, hang_up_answer_ms);
}

}  // namespace

void hang_up_call(RunContext& run) {
  if (!run.call.online || run.channels.serial() == nullptr) return;
  run.call.online = false;
  try {
    status_line(run, "Hanging up the call");
    escape_and_hang_up(run);
  } catch (const RuntimeError&) {
    // The port or the log failed under the hang-up; closing the port is
    // all that is left, and the run is ending or starting again already.
  }
}

void leave_call_to_service(RunContext& run) { run.call.online = false; }

}  // namespace skyrelay
