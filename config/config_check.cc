/*
 * Judges settings already read from SR.CFG and returns what is odd about them as texts with a
 * weight. judge_configuration walks config_lines in order, judge_line picks the rule that each
 * line's judged names, and the rules add to one shared Findings that is emptied into the return
 * value at the end. A rule that accepts its value adds nothing, so an empty vector means no
 * finding.
 */
#include "config/config_check.h"

#include <algorithm>
#include <string_view>

#include "config/configuration.h"
#include "model/config_lines.h"
#include "platform/text.h"

namespace skyrelay {

namespace {

// What a dial string may hold besides digits: the separators people write
// (blanks, "-", "(", ")", ".") and the modem's dial modifiers (a pause, a
// wait for the dial tone, the keypad's "*" and "#").
constexpr std::string_view phone_characters = "0123456789 -().,W*#@!";

class Findings {
 public:
  void warn(const ConfigLineSpec& line, std::string_view value, std::string_view expected, std::string_view effect) {
    add(line, value, expected, effect, FindingWeight::warning);
  }
  // Takes the expected and effect texts from the line itself; in this file the port name and port
  // rate rules call it.
  void fail(const ConfigLineSpec& line, std::string_view value) {
    add(line, value, line.expected, line.effect, FindingWeight::no_run_gets_past);
  }
  void note(std::string text, FindingWeight weight = FindingWeight::warning) {
    findings_.push_back({std::move(text), weight});
  }
  std::vector<ConfigFinding> take() { return std::move(findings_); }

 private:
  void add(const ConfigLineSpec& line, std::string_view value, std::string_view expected, std::string_view effect,
           FindingWeight weight) {
    findings_.push_back({config_line_name(line.line) + " is " + std::string(value) + ", not " + std::string(expected) +
                             ": " + std::string(effect),
                         weight});
  }
  std::vector<ConfigFinding> findings_;
};

// Digits only, with an optional minus sign: what the line is read as is
// exactly what it says.
bool is_plain_number(std::string_view value) {
  // One minus sign is removed and no more, so "-" and "--5" are both refused.
  if (value.starts_with('-')) value.remove_prefix(1);
  // At most six digits may follow the sign: 0000015 has seven and is refused, whatever its number.
  // The test for empty is needed because all_of is true of an empty range.
  return !value.empty() && value.size() <= 6 &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Asks for at least one digit besides the allowed characters, so "---" is refused. The W is
// matched in upper case only, which suits settings that were upper-cased when read.
bool is_dial_string(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         value.find_first_not_of(phone_characters) == std::string_view::npos;
}

// The value must equal an entry exactly; "BEEP " with its blank does not match "BEEP".
bool is_keyword_of(const ConfigLineSpec& line, std::string_view value) {
  return std::find(line.known.begin(), line.known.end(), value) != line.known.end();
}

// Only the first two letters are looked at; what follows AT is not judged.
bool is_modem_command(std::string_view value) { return value == "NONE" || value.starts_with("AT"); }

std::string number_range(const ColorRange& range) {
  return "a number from " + std::to_string(range.low) + " to " + std::to_string(range.high);
}

// What the screen set-up makes of a colour: the number as read, replaced
// by the line's fallback when it is outside the range.
void judge_color(Findings& findings, const ConfigLineSpec& line, const std::string& value) {
  const ColorRange& range = line.colors;
  const std::string fallback = std::to_string(range.fallback);
  const long number = text_number(value);
  const bool outside = number < range.low || number > range.high;
  // An oddly written value is warned about even when the number read from it is within the range;
  // the fallback is then left out of the text. The return keeps one line from getting two
  // findings.
  if (!is_plain_number(value)) {
    findings.warn(line, value, number_range(range),
                  "it is read as " + std::to_string(number) + (outside ? ", so the screen uses " + fallback : ""));
    return;
  }
  if (outside) findings.warn(line, value, number_range(range), "the screen uses " + fallback);
}

void judge_retries(Findings& findings, const ConfigLineSpec& line, const std::string& value) {
  // A negative number is plainly written but still gets a warning: -2 is taken as 0 and told as "0
  // times".
  if (is_plain_number(value) && text_number(value) >= 0) return;
  const long taken = std::max(0L, text_number(value));
  findings.warn(line, value, line.expected,
                "a busy line is retried " + std::to_string(taken) + (taken == 1 ? " time" : " times"));
}

// Judged under the name the run writes (upper-cased, looked up without
// regard to case), told as the user wrote it and as a full path.
void judge_report_file(Findings& findings, const ConfigLineSpec& line, const std::string& name,
                       const std::string& as_written, FileSystem& files) {
  // An empty answer means the file can be written; any other answer is the reason quoted in the
  // finding.
  const std::string problem = files.cannot_write(name);
  if (problem.empty()) return;
  findings.note(config_line_name(line.line) + " names " + as_written + " (" + files.full_path(as_written) +
                    "), which cannot be written (" + problem +
                    "): a run makes the call and then fails to write the report",
                FindingWeight::run_fails_later);
}

void judge_line(Findings& findings, const ConfigLineSpec& line, const Settings& s, FileSystem& files) {
  const std::string& value = s.*line.field;
  switch (line.judged) {
    case Judgement::anything:
      return;
    case Judgement::port_name:
      if (!port_takes_name(s)) findings.fail(line, value);
      return;
    case Judgement::port_rate:
      if (!port_takes_rate(s)) findings.fail(line, value);
      return;
    case Judgement::report_file:
      judge_report_file(findings, line, value, s.*line.as_written, files);
      return;
    case Judgement::phone_or_none:
      // NONE passes on a phone_or_none line alone. On a phone line it holds no digit, so
      // is_dial_string refuses it.
      if (value == "NONE") return;
      [[fallthrough]];
    case Judgement::phone:
      if (!is_dial_string(value)) findings.warn(line, value, line.expected, line.effect);
      return;
    case Judgement::keyword:
      if (!is_keyword_of(line, value)) findings.warn(line, value, line.expected, line.effect);
      return;
    case Judgement::modem_command:
      if (!is_modem_command(value)) findings.warn(line, value, line.expected, line.effect);
      return;
    case Judgement::color:
      // A monochrome screen never looks at the colour numbers.
      if (s.screen_type != "MONO") judge_color(findings, line, value);
      return;
    case Judgement::retries:
      judge_retries(findings, line, value);
      return;
  }
}

}  // namespace

// The setup must be the one read_configuration filled, since the cut lines and the surplus lines
// are noted there during reading. Both kinds follow the line findings and keep the default weight,
// warning.
std::vector<ConfigFinding> judge_configuration(const Settings& s, const RunSetup& setup, FileSystem& files) {
  Findings findings;
  for (const ConfigLineSpec& line : config_lines) judge_line(findings, line, s, files);
  for (const int line : setup.config_long_lines)
    findings.note("SR.CFG line " + std::to_string(line) + " is longer than " + std::to_string(config_line_limit) +
                  " characters: a run takes its first " + std::to_string(config_line_limit));
  if (setup.config_has_more_lines)
    findings.note("SR.CFG has more than " + std::to_string(config_line_count) + " lines: the lines after line " +
                  std::to_string(config_line_count) + " are never read");
  return findings.take();
}

}  // namespace skyrelay
