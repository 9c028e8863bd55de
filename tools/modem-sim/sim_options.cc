/*
 * Turns command-line arguments, scenario files and an environment text into fields of
 * ProgramOptions. parse_arguments splits its input into names and optional values for
 * Parser::apply, and parse_scenario_lines does the same for lines of text, so both sources share
 * one set of names and checks. Errors travel as strings: an empty one means success, and the first
 * other one ends the parse. Values are written straight into the caller's object, so settings made
 * before an error remain.
 */
#include "tools/modem-sim/sim_options.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace modem_sim {
namespace {

// Bounds the recursion of scenario files that name other files or themselves. From the command
// line, at depth 0, four files can nest; a fifth is refused at depth 4.
constexpr int max_scenario_depth = 4;

// Reads a decimal number that must fill the whole text: "250" gives 250, while "250ms", "+5", "
// 5", an empty text, a negative number or one too big for long long gives nullopt.
std::optional<long long> whole_number(const std::string& text) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// A finite number above 0, all of the text; out of range is none.
std::optional<double> positive_number(const std::string& text) {
  // stod throws both for text without a number and for a value out of range; the handler turns
  // either into nullopt.
  try {
    std::size_t used = 0;
    double value = std::stod(text, &used);
    // stod stops at the first character it cannot use, so "0.5x" leaves used at 3 of 4 and is
    // refused. It also accepts "inf" and "nan", which isfinite rejects.
    if (used != text.size() || !std::isfinite(value) || !(value > 0)) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Strips '\r' too, so scenario files with CRLF line ends, which are read in binary mode, parse
// like any others.
std::string trim(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Holds a reference to the caller's options, which must outlive it. The nested parsers made for
// scenario lines write to the same object and differ only in depth.
class Parser {
 public:
  Parser(ProgramOptions& options, int depth) : options_(options), depth_(depth) {}

  // Applies one option; `value` is empty when none was given.
  std::string apply(const std::string& name, const std::optional<std::string>& value) {
    // The switches and truncate are handled before the check for a missing value, since they are
    // valid without one.
    if (name == "help") return flag(value, options_.show_help);
    if (name == "version") return flag(value, options_.show_version);
    if (name == "challenge") return flag(value, options_.sim.challenge);
    if (name == "no-prompt") return flag(value, options_.sim.no_prompt);
    if (name == "mute") return flag(value, options_.sim.mute);
    if (name == "truncate") return truncate(value);
    // Tested before the missing value, so a misspelt name is reported as unknown even when nothing
    // follows it.
    if (!is_value_option(name)) return "unknown option --" + name;
    if (!value) return "option --" + name + " needs a value";
    const std::string& text = *value;
    if (name == "reports") return assign(options_.reports_dir, text);
    if (name == "link") return assign(options_.link_path, text);
    if (name == "record") return assign(options_.record_path, text);
    if (name == "access-code") return assign(options_.sim.access_code, text);
    if (name == "bps") return milliseconds_like(name, text, options_.sim.bps);
    if (name == "dial-delay") return milliseconds_like(name, text, options_.sim.dial_delay_ms);
    if (name == "greeting-delay") return milliseconds_like(name, text, options_.sim.greeting_delay_ms);
    if (name == "reply-delay") return milliseconds_like(name, text, options_.sim.reply_delay_ms);
    if (name == "hangup-delay") return milliseconds_like(name, text, options_.sim.hangup_delay_ms);
    if (name == "time-scale") return time_scale(text);
    if (name == "drop-after") return byte_count(name, text, options_.sim.drop_after);
    if (name == "stall-after") return byte_count(name, text, options_.sim.stall_after);
    if (name == "number") return number(text);
    if (name == "default") return default_outcome(text);
    // Only "scenario" is left of the names in is_value_option. A name added there also needs a
    // branch above, or its value would be opened as a scenario file.
    return scenario(text);
  }

 private:
  static bool is_value_option(const std::string& name) {
    static const std::set<std::string> names = {"reports",      "link",       "record",         "access-code",
                                                "bps",          "dial-delay", "greeting-delay", "reply-delay",
                                                "hangup-delay", "time-scale", "drop-after",     "stall-after",
                                                "number",       "default",    "scenario"};
    return names.count(name) != 0;
  }

  // A switch can only be turned on: "1", "yes" and "true" are accepted like no value at all, and
  // anything else, "0" included, is an error.
  static std::string flag(const std::optional<std::string>& value, bool& target) {
    if (value && *value != "1" && *value != "yes" && *value != "true") {
      return "a switch takes no value";
    }
    target = true;
    return "";
  }

  static std::string assign(std::string& target, const std::string& text) {
    target = text;
    return "";
  }

  // Also serves bps, which is no duration. Zero is allowed, the upper limit keeps the cast within
  // int, and the target is left alone on error.
  static std::string milliseconds_like(const std::string& name, const std::string& text, int& target) {
    auto value = whole_number(text);
    if (!value || *value > 100'000'000) return "--" + name + " needs a whole number, not " + text;
    target = static_cast<int>(*value);
    return "";
  }

  std::string time_scale(const std::string& text) {
    auto value = positive_number(text);
    if (!value) return "--time-scale needs a number above 0, not " + text;
    options_.sim.time_scale = *value;
    return "";
  }

  std::string truncate(const std::optional<std::string>& value) {
    constexpr int default_lines = 6;
    if (!value) {
      options_.sim.truncate_lines = default_lines;
      return "";
    }
    auto lines = whole_number(*value);
    if (!lines || *lines > 1'000'000) return "--truncate needs a number of lines, not " + *value;
    options_.sim.truncate_lines = static_cast<int>(*lines);
    return "";
  }

  // The target is optional so that a count of 0 stays distinct from the option not being given.
  static std::string byte_count(const std::string& name, const std::string& text, std::optional<std::size_t>& target) {
    auto bytes = whole_number(text);
    if (!bytes) return "--" + name + " needs a number of bytes, not " + text;
    target = static_cast<std::size_t>(*bytes);
    return "";
  }

  // Splits at the first '=' and keeps only the digits before it: "555-0100=busy:2" stores the
  // outcome of "busy:2" under "5550100". A later entry with the same digits replaces the earlier
  // one.
  std::string number(const std::string& text) {
    auto equals = text.find('=');
    if (equals == std::string::npos) return "--number needs DIGITS=OUTCOME, not " + text;
    std::string digits;
    for (char c : text.substr(0, equals)) {
      if (c >= '0' && c <= '9') digits += c;
    }
    auto outcome = parse_outcome(text.substr(equals + 1));
    if (!outcome) return "unknown outcome in --number " + text;
    options_.sim.numbers[digits] = *outcome;
    return "";
  }

  std::string default_outcome(const std::string& text) {
    auto outcome = parse_outcome(text);
    if (!outcome) return "unknown outcome in --default " + text;
    options_.sim.default_outcome = *outcome;
    return "";
  }

  std::string scenario(const std::string& path) {
    if (depth_ >= max_scenario_depth) return "scenario files nest too deeply at " + path;
    std::ifstream file(path, std::ios::binary);
    if (!file) return "cannot read the scenario file " + path;
    std::stringstream text;
    text << file.rdbuf();
    std::string error = parse_scenario_lines(text.str());
    return error.empty() ? "" : path + ": " + error;
  }

 public:
  // Splits a line at its first blank, so "number 555-0100=busy" gives the name "number" and the
  // value "555-0100=busy". An '=' does not separate name from value here: "bps=300" is an unknown
  // option. A '#' later in a line belongs to the value.
  std::string parse_scenario_lines(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    int line_number = 0;
    while (std::getline(lines, line)) {
      ++line_number;
      line = trim(line);
      if (line.empty() || line[0] == '#') continue;
      auto blank = line.find_first_of(" \t");
      std::string name = line.substr(0, blank);
      std::optional<std::string> value;
      if (blank != std::string::npos) value = trim(line.substr(blank));
      if (name.rfind("--", 0) == 0) name = name.substr(2);
      // One level deeper, so that a scenario option in this text counts towards
      // max_scenario_depth.
      Parser nested(options_, depth_ + 1);
      std::string error = nested.apply(name, value);
      if (!error.empty()) return "line " + std::to_string(line_number) + ": " + error;
    }
    return "";
  }

 private:
  ProgramOptions& options_;
  int depth_;
};

// Must name the options that apply accepts without a value. If "mute" were absent, "--mute --bps
// 300" would take "--bps" as the value of mute and fail.
bool takes_no_value(const std::string& name) {
  return name == "help" || name == "version" || name == "challenge" || name == "no-prompt" || name == "mute" ||
         name == "truncate";
}

}  // namespace

// Null and empty text both leave the scale as it is. Run after parse_arguments, this would
// overwrite a --time-scale given there.
std::string apply_time_scale_environment(const char* text, ProgramOptions& options) {
  if (text == nullptr || *text == '\0') return "";
  const std::optional<double> value = positive_number(text);
  if (!value) return std::string("SKYRELAY_TIME_SCALE must be a positive number, not \"") + text + "\"";
  options.sim.time_scale = *value;
  return "";
}

// Expects the arguments without the program name, which would be refused as unexpected.
std::string parse_arguments(const std::vector<std::string>& arguments, ProgramOptions& options) {
  Parser parser(options, 0);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-h") {
      options.show_help = true;
      continue;
    }
    if (argument.rfind("--", 0) != 0) return "unexpected argument " + argument;
    std::string name = argument.substr(2);
    std::optional<std::string> value;
    // Only the first '=' splits, so "--number=555=busy" keeps "555=busy" as its value.
    if (auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    } else if (!takes_no_value(name) && i + 1 < arguments.size()) {
      // The next argument is taken whatever it looks like, even with leading dashes. When there is
      // none, value stays empty and apply reports that one is needed. "--truncate 3" does not get
      // here, so its count has to be joined with '='.
      value = arguments[++i];
    }
    std::string error = parser.apply(name, value);
    if (!error.empty()) return error;
  }
  return "";
}

std::string parse_scenario_text(const std::string& text, ProgramOptions& options) {
  // Starts at depth 1, so files named in the text can nest two deep before the limit.
  Parser parser(options, 1);
  return parser.parse_scenario_lines(text);
}

std::string usage_text() {
  // A raw string, printed exactly as laid out here; a closing parenthesis directly followed by a
  // double quote would end it early. Defaults are repeated by hand, such as the 6 lines of
  // default_lines in truncate, and have to be changed in both places.
  return R"(Usage: modem-sim [OPTION]...
Plays a Hayes-compatible modem with the Weathermation service behind it on a
pseudo-terminal. Prints the terminal's path on the first line of its output,
then serves calls until SIGINT or SIGTERM.

Line and files:
  --link PATH            also make PATH a symbolic link to the terminal
                         (removed on exit)
  --reports DIR          directory of report files: METRO-<AREA>.txt and
                         FP-<STATE>.txt, blanks in the name written as '_'
                         (METRO-NEW_YOR.txt); defaults to the sample reports
  --record FILE          write every byte received from the client to FILE
Timing:
  --bps N                pace the service's output at N bits/s (default 2400,
                         10 bits a character); 0 sends it unpaced
  --time-scale X         multiply every delay and the pacing by X, as
                         SKYRELAY_TIME_SCALE does for skyrelay's pauses
                         (0.05 runs 20 times faster; default from
                         SKYRELAY_TIME_SCALE, else 1; a value there that
                         is not a positive number is refused, as skyrelay
                         refuses it)
  --dial-delay MS        dial command to result (default 1000)
  --greeting-delay MS    CONNECT to the service's first byte (default 3000);
                         0 greets at once: the greeting goes out unpaced in
                         the same write as the CONNECT line, as a telnet
                         host behind a virtual modem does (skyrelay reads
                         what follows the CONNECT line as the service's)
  --reply-delay MS       request to the first byte of the reply (default 200)
  --hangup-delay MS      service's last byte to NO CARRIER (default 1000)
Dialling:
  --number DIGITS=OUTCOME  outcome for one number (repeatable); the number's
                         digits are compared, everything else is ignored
  --default OUTCOME      outcome for every other number (default connect)
    OUTCOME is one of: connect[:SPEED]  busy[:N] (busy N times, then connect;
    without N always busy)  nocarrier  nodialtone  noanswer  voice  ring
    silent (no result word at all)
    tcp:HOST:PORT (the call carried over TCP to a far end such as wxgate,
    paced by --bps; NO CARRIER when it closes, and a hang-up closes it)
Service:
  --challenge            ask for an access code ("ACCESS CODE>") first
  --access-code CODE     the code that is accepted (default KQVK)
Faults:
  --drop-after N         hang up after N bytes of a report
  --stall-after N        send N bytes of a report, then nothing more, the
                         call kept up and nothing answered
  --truncate[=N]         send only the first N lines of a report (default 6)
                         followed straight by the prompt
  --no-prompt            the service never sends its prompt
  --mute                 the modem never answers, not even with an echo
Other:
  --scenario FILE        read options from FILE, one "option value" a line,
                         without the leading "--"; '#' starts a comment line
  --help                 show this text
  --version              show the version
Options take their value as "--option value" or "--option=value".
)";
}

}  // namespace modem_sim
