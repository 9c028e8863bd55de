// The reports of the gateway, as the dialogue asks for them: the request's
// section and its sources, tried in order, each reply shaped for the
// board. A request with no section reaches nothing at all.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "farend/dialogue.h"
#include "wxgate/gate_clock.h"
#include "wxgate/gate_log.h"
#include "wxgate/gateway_config.h"

namespace wxgate {

class GatewayReports final : public farend::ReportSource {
 public:
  // `deadline` says by when the sources of one request must have answered.
  GatewayReports(const GatewayConfig& config, GateLog& log, std::string log_prefix, std::function<Deadline()> deadline);

  std::optional<std::string> report(const farend::Request& request, farend::Nanos now) override;
  bool knows(const farend::Request& request) override;

 private:
  const GatewayConfig& config_;
  GateLog& log_;
  std::string prefix_;
  std::function<Deadline()> deadline_;
};

}  // namespace wxgate
