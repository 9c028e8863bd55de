/*
 * Turns the command line into a GateOptions in one pass from left to right and stops at the first
 * problem, whose text it returns. Settings such as --config go with any action, but only one
 * action may be given; with none, the action stays as the caller set it, serve by default. Fields
 * taken before a problem keep their new values, so the options are of use only after an empty
 * return.
 */
#include "wxgate/gate_options.h"

namespace wxgate {

std::string parse_gate_arguments(const std::vector<std::string>& arguments, GateOptions& options) {
  bool action_given = false;
  // Records the one action of the command line. A flag tells whether one was given, since
  // options.action holds a value from the start. Even the same action twice is refused, so --check
  // --check is an error.
  auto take_action = [&](GateAction action, const std::string& name) -> std::string {
    if (action_given) return name + " cannot be combined with another action";
    action_given = true;
    options.action = action;
    return "";
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Takes the next argument as the value and steps i past it, so the loop does not read it as an
    // option. Whatever stands there is taken: --config --check gives a file named --check.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    std::string problem;
    if (argument == "--config" || argument == "--listen" || argument == "--show") {
      auto given = value();
      if (!given) return argument + " needs a value";
      if (argument == "--config") options.config_path = *given;
      if (argument == "--listen") options.listen = *given;
      if (argument == "--show") {
        problem = take_action(GateAction::show, argument);
        options.show_request = *given;
      }
    } else if (argument == "--suggest") {
      // Two separate statements fix the order: the first value is the kind, the second the code.
      // With --suggest metro alone, code is empty and the usage hint is returned.
      auto kind = value();
      auto code = value();
      if (!kind || !code) return "--suggest needs what and for where: --suggest metro CMH, --suggest fp OH";
      problem = take_action(GateAction::suggest, argument);
      options.suggest_kind = *kind;
      options.suggest_code = *code;
    } else if (argument == "--refresh") {
      problem = take_action(GateAction::refresh, argument);
    } else if (argument == "--stdio") {
      problem = take_action(GateAction::serve_stdio, argument);
    } else if (argument == "--check") {
      problem = take_action(GateAction::check, argument);
    } else if (argument == "--new-config") {
      problem = take_action(GateAction::new_config, argument);
    } else if (argument == "--help" || argument == "-h") {
      problem = take_action(GateAction::help, argument);
    } else if (argument == "--version") {
      problem = take_action(GateAction::version, argument);
    } else {
      return "unknown option " + argument;
    }
    if (!problem.empty()) return problem;
  }
  return "";
}

std::string gate_usage_text() {
  // The default path shown here is written out apart from GateOptions::config_path, so a change to
  // one needs the other.
  return "Usage: wxgate [--config FILE] [--listen HOST:PORT]\n"
         "       wxgate [--config FILE] --stdio | --check | --show 'METRO CMH' | --new-config\n"
         "       wxgate [--config FILE] --refresh | --suggest metro CMH | --suggest fp OH\n"
         "The weather service's end of the line: answers the METRO, FP and BYE\n"
         "dialogue over TCP with the reports of its configured sources.\n"
         "\n"
         "  --config FILE      the configuration (default /etc/wxgate/wxgate.conf)\n"
         "  --listen HOST:PORT where to listen, over the configuration's listen\n"
         "                     (default 127.0.0.1:6402; [::1]:6402 for IPv6)\n"
         "  --stdio            one call on standard input and output (inetd, socat)\n"
         "  --check            judge every line of the configuration, then ask each\n"
         "                     source once and show what it gave; exit 0 or 5\n"
         "  --show REQUEST     print the reply a caller would get to REQUEST\n"
         "  --refresh          ask every NWS source once, filling the cache; exit 0 or 3\n"
         "  --suggest metro AREA, --suggest fp STATE\n"
         "                     print sections for the NWS sources, ready to paste\n"
         "  --new-config       write a commented starting configuration to FILE\n"
         "  --help, --version\n"
         "\n"
         "Under systemd socket activation (LISTEN_FDS) it serves the sockets it is\n"
         "given. Started as root, it runs as the configured user. The log goes to\n"
         "standard error. Exit status: 0 done, 2 bad options, 3 a source gave no\n"
         "report, 5 a bad configuration,\n"
         "1 any other failure. See wxgate(1).\n";
}

}  // namespace wxgate
