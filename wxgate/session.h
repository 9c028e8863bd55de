// One call, from the greeting to its end: the caller's bytes, the telnet
// commands taken out, go to the dialogue, and its replies back, within the
// bounds of [service]: the idle time, the whole call's time, the request
// line and the requests not understood. Each bound that bites is logged.
#pragma once

#include <string>

#include "farend/dialogue.h"
#include "wxgate/connection.h"
#include "wxgate/gate_clock.h"
#include "wxgate/gate_log.h"
#include "wxgate/gateway_config.h"

namespace wxgate {

// How many bytes a call reads at a time; with the request line's bound,
// what a caller sends costs at most this much memory.
constexpr std::size_t read_size = 4096;

struct CallId {
  unsigned long number = 0;
  std::string peer;  // "127.0.0.1:50312", "[::1]:50312", "standard input"
};

farend::DialogueConfig dialogue_config(const ServiceSettings& service);

// Runs the call to its end; returns why it ended, as logged.
std::string run_session(Connection& connection, const CallId& call, const GatewayConfig& config, const GateClock& clock,
                        GateLog& log);

}  // namespace wxgate
