/*
 * Serves the carried characters until next_ reaches their end, then passes each call on to the
 * modem input functions.
 */
#include "service/service_input.h"

#include <algorithm>

#include "modem/modem_exchange.h"

namespace skyrelay {

bool ServiceInput::await(RunContext& run, Millis deadline) {
  if (!carrying()) return await_modem_input(run, deadline);
  // Returns without waiting, so the deadline plays no part here.
  run.events.boundary();
  return true;
}

std::string ServiceInput::read_char(RunContext& run) {
  if (!carrying()) return read_modem_char(run);
  return std::string(1, carried_[next_++]);
}

std::string_view ServiceInput::waiting(RunContext& run) {
  if (!carrying()) return modem_input_waiting(run);
  return std::string_view(carried_).substr(next_);
}

void ServiceInput::skip(RunContext& run, std::size_t count) {
  if (!carrying()) {
    drop_modem_input(run, count);
    return;
  }
  // Clamped to what is left: with 3 remaining, a count of 5 advances by 3 and takes nothing from
  // the port.
  next_ += std::min(count, carried_.size() - next_);
}

}  // namespace skyrelay
