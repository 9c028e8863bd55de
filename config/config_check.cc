#include "config/config_check.h"

#include <algorithm>
#include <string_view>

#include "config/configuration.h"
#include "platform/text.h"

namespace skyrelay {

namespace {

// What a dial string may hold besides digits: the separators people write
// (blanks, "-", "(", ")", ".") and the modem's dial modifiers (a pause, a
// wait for the dial tone, the keypad's "*" and "#").
constexpr std::string_view phone_characters = "0123456789 -().,W*#@!";

class Findings {
 public:
  void warn(int line, std::string_view value, std::string_view expected, std::string_view effect) {
    add(line, value, expected, effect, FindingWeight::warning);
  }
  void fail(int line, std::string_view value, std::string_view expected, std::string_view effect) {
    add(line, value, expected, effect, FindingWeight::no_run_gets_past);
  }
  void note(std::string text, FindingWeight weight = FindingWeight::warning) {
    findings_.push_back({std::move(text), weight});
  }
  std::vector<ConfigFinding> take() { return std::move(findings_); }

 private:
  void add(int line, std::string_view value, std::string_view expected, std::string_view effect, FindingWeight weight) {
    findings_.push_back({"SR.CFG line " + std::to_string(line) + " is " + std::string(value) + ", not " +
                             std::string(expected) + ": " + std::string(effect),
                         weight});
  }
  std::vector<ConfigFinding> findings_;
};

bool is_one_of(std::string_view value, std::initializer_list<std::string_view> known) {
  return std::find(known.begin(), known.end(), value) != known.end();
}

// Digits only, with an optional minus sign: what the line is read as is
// exactly what it says.
bool is_plain_number(std::string_view value) {
  if (value.starts_with('-')) value.remove_prefix(1);
  return !value.empty() && value.size() <= 6 &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_dial_string(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         value.find_first_not_of(phone_characters) == std::string_view::npos;
}

void judge_port(Findings& findings, const Settings& s) {
  if (!port_takes_name(s))
    findings.fail(1, s.comm_port, "COM1: or COM2: (with the colon)", "no run can open a port by that name");
  if (!port_takes_rate(s))
    findings.fail(2, s.baud_rate, "a rate the port takes (75 to 19200, as 2400 or 9600)",
                  "no run can open the port at it");
}

void judge_modem(Findings& findings, const Settings& s) {
  if (!is_one_of(s.dial_command, {"ATDT", "ATDP"}))
    findings.warn(6, s.dial_command, "ATDT or ATDP", "it is sent before the number as written");
  if (s.init_string != "NONE" && !s.init_string.starts_with("AT"))
    findings.warn(7, s.init_string, "an AT command or NONE", "it is sent to the modem as written");
}

void judge_phone(Findings& findings, int line, const std::string& value, bool none_known) {
  if (none_known && value == "NONE") return;
  if (is_dial_string(value)) return;
  findings.warn(line, value, none_known ? "a telephone number or NONE" : "a telephone number",
                "it is dialled as written");
}

void judge_number(Findings& findings, int line, const std::string& value, long low, long high, std::string_view range,
                  std::string_view replaced) {
  if (!is_plain_number(value)) {
    const long taken = text_number(value);
    findings.warn(line, value, std::string("a number from ") + std::string(range),
                  "it is read as " + std::to_string(taken) +
                      (taken < low || taken > high ? ", so the screen uses " + std::string(replaced) : ""));
    return;
  }
  const long number = text_number(value);
  if (number < low || number > high)
    findings.warn(line, value, std::string("a number from ") + std::string(range),
                  "the screen uses " + std::string(replaced));
}

void judge_screen(Findings& findings, const Settings& s) {
  if (!is_one_of(s.screen_type, {"COLOR", "MONO"}))
    findings.warn(9, s.screen_type, "COLOR or MONO", "the screen is in colour");
  // A monochrome screen never looks at the colour numbers.
  if (s.screen_type == "MONO") return;
  judge_number(findings, 10, s.fg_color, 0, 15, "0 to 15", "15");
  judge_number(findings, 11, s.bg_color, 0, 7, "0 to 7", "1");
}

void judge_retries(Findings& findings, const Settings& s) {
  if (is_plain_number(s.call_retries) && text_number(s.call_retries) >= 0) return;
  const long taken = std::max(0L, text_number(s.call_retries));
  findings.warn(12, s.call_retries, "a number of retries",
                "a busy line is retried " + std::to_string(taken) + (taken == 1 ? " time" : " times"));
}

void judge_keywords(Findings& findings, const Settings& s) {
  if (!is_one_of(s.log_mode, {"LOG", "NOLOG"})) findings.warn(13, s.log_mode, "NOLOG", "the log stays on");
  if (!is_one_of(s.sound_mode, {"BEEP", "NOBEEP"}))
    findings.warn(14, s.sound_mode, "BEEP or NOBEEP", "the result banner does not beep");
  if (!is_one_of(s.edit_mode, {"FULL", "JET"}))
    findings.warn(16, s.edit_mode, "FULL or JET", "the reports get the full edit");
  if (!is_one_of(s.offhook_mode, {"YES", "NO"}))
    findings.warn(18, s.offhook_mode, "YES or NO", "the phone is not taken off hook after the call");
}

// Judged under the name the run writes (upper-cased, looked up without
// regard to case), told as the user wrote it and as a full path.
void judge_report_file(Findings& findings, int line, const std::string& name, const std::string& as_written,
                       FileSystem& files) {
  const std::string problem = files.cannot_write(name);
  if (problem.empty()) return;
  findings.note("SR.CFG line " + std::to_string(line) + " names " + as_written + " (" + files.full_path(as_written) +
                    "), which cannot be written (" + problem +
                    "): a run makes the call and then fails to write the report",
                FindingWeight::run_fails_later);
}

}  // namespace

std::vector<ConfigFinding> judge_configuration(const Settings& s, const RunSetup& setup, FileSystem& files) {
  Findings findings;
  judge_port(findings, s);
  judge_report_file(findings, 4, s.local_file, s.local_file_as_written, files);
  judge_phone(findings, 5, s.primary_phone, false);
  judge_modem(findings, s);
  judge_screen(findings, s);
  judge_retries(findings, s);
  judge_keywords(findings, s);
  judge_phone(findings, 15, s.secondary_phone, true);
  judge_report_file(findings, 17, s.state_file, s.state_file_as_written, files);
  for (const int line : setup.config_long_lines)
    findings.note("SR.CFG line " + std::to_string(line) + " is longer than " + std::to_string(config_line_limit) +
                  " characters: a run takes its first " + std::to_string(config_line_limit));
  if (setup.config_has_more_lines)
    findings.note("SR.CFG has more than " + std::to_string(config_line_count) + " lines: the lines after line " +
                  std::to_string(config_line_count) + " are never read");
  return findings.take();
}

}  // namespace skyrelay
