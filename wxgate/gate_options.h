// The command line of wxgate.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace wxgate {

enum class GateAction { serve, serve_stdio, check, show, refresh, suggest, new_config, help, version };

struct GateOptions {
  GateAction action = GateAction::serve;
  std::string config_path = "/etc/wxgate/wxgate.conf";
  std::optional<std::string> listen;  // over the configuration's
  std::string show_request;           // --show 'METRO CMH'
  std::string suggest_kind;           // --suggest metro CMH: "metro"
  std::string suggest_code;           // and "CMH"
};

// Takes the arguments (without the program name) into `options`; returns
// what is wrong with them, or an empty text.
std::string parse_gate_arguments(const std::vector<std::string>& arguments, GateOptions& options);

std::string gate_usage_text();

}  // namespace wxgate
