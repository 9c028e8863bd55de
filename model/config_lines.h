#pragma once

// The lines of SR.CFG, one row each: what the line holds, its default, its
// limit, how a check judges it and how the panel and the messages name it.
// Reading, the defaults, the cuts, the check, the panel, --new-config and
// every message that names a line take them from here; a new line is a new
// row, then whatever uses its value.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "model/settings.h"

namespace skyrelay {

// The lines by what they hold; the value is the line's number in SR.CFG.
enum class ConfigLine {
  comm_port = 1,
  baud_rate,
  forecast_area,
  local_file,
  primary_phone,
  dial_command,
  init_string,
  state_code,
  screen_type,
  fg_color,
  bg_color,
  call_retries,
  log_mode,
  sound_mode,
  secondary_phone,
  edit_mode,
  state_file,
  offhook_mode,
};

inline constexpr int config_line_count = 18;

// How a check judges a line's value.
enum class Judgement {
  // Any value is taken as it is, up to the line's limit.
  anything,
  // A port name and a rate the port takes: no run gets past another one.
  port_name,
  port_rate,
  // A report file whose directory must take it.
  report_file,
  // A dial string; the secondary number also knows NONE.
  phone,
  phone_or_none,
  // One of the line's known words.
  keyword,
  // An AT command, or NONE for none.
  modem_command,
  // A number within the line's range, unless the screen is MONO.
  color,
  // A number of retries, 0 or more.
  retries,
};

// A colour line's numbers, and the one the screen uses for a number
// outside them.
struct ColorRange {
  long low = 0;
  long high = 0;
  long fallback = 0;
};

struct ConfigLineSpec {
  ConfigLine line{};
  std::string Settings::*field = nullptr;
  // Report files only: where the line is also kept as written.
  std::string Settings::*as_written = nullptr;
  // The setting's name, as the manual's table of the lines gives it.
  std::string_view name{};
  std::string_view default_value{};
  // The longest value a run keeps; a longer one is cut and reported. 0: no limit.
  std::size_t limit = 0;
  Judgement judged = Judgement::anything;
  // A keyword line's known words.
  std::array<std::string_view, 2> known{};
  // What the check says the line should hold, and what a run makes of
  // another value ("SR.CFG line 13 is LOGG, not NOLOG: the log stays on").
  std::string_view expected{};
  std::string_view effect{};
  ColorRange colors{};
  // The label before the value in the settings panel; its uneven blanks
  // and colons are the panel's own.
  std::string_view panel_label{};
  // How the status window names a value that was cut.
  std::string_view cut_label{};
};

// In line order. The two telephone numbers are the service's access numbers.
inline constexpr std::array<ConfigLineSpec, config_line_count> config_lines{{
    {.line = ConfigLine::comm_port,
     .field = &Settings::comm_port,
     .name = "comm port",
     .default_value = "COM1:",
     .judged = Judgement::port_name,
     .expected = "COM1: or COM2: (with the colon)",
     .effect = "no run can open a port by that name",
     .panel_label = "Comm Port   : "},
    {.line = ConfigLine::baud_rate,
     .field = &Settings::baud_rate,
     .name = "baud rate",
     .default_value = "2400",
     .judged = Judgement::port_rate,
     .expected = "a rate the port takes (75 to 19200, as 2400 or 9600)",
     .effect = "no run can open the port at it",
     .panel_label = "Baud Rate : "},
    {.line = ConfigLine::forecast_area,
     .field = &Settings::forecast_area,
     .name = "forecast area",
     .default_value = "CMH",
     .limit = 7,
     .panel_label = "Forecast Area: ",
     .cut_label = "Local Forecast field"},
    {.line = ConfigLine::local_file,
     .field = &Settings::local_file,
     .as_written = &Settings::local_file_as_written,
     .name = "local file",
     .default_value = "CMH2.DAT",
     .judged = Judgement::report_file,
     .panel_label = "Local File  : "},
    {.line = ConfigLine::primary_phone,
     .field = &Settings::primary_phone,
     .name = "primary phone",
     .default_value = "18005550123",
     .judged = Judgement::phone,
     .expected = "a telephone number",
     .effect = "it is dialled as written",
     .panel_label = "Pri Phone : "},
    {.line = ConfigLine::dial_command,
     .field = &Settings::dial_command,
     .name = "dial command",
     .default_value = "ATDT",
     .judged = Judgement::keyword,
     .known = {"ATDT", "ATDP"},
     .expected = "ATDT or ATDP",
     .effect = "it is sent before the number as written",
     .panel_label = "Tone / Pulse : "},
    {.line = ConfigLine::init_string,
     .field = &Settings::init_string,
     .name = "init string",
     .default_value = "AT&M0",
     .judged = Judgement::modem_command,
     .expected = "an AT command or NONE",
     .effect = "it is sent to the modem as written",
     .panel_label = "Init String : "},
    {.line = ConfigLine::state_code,
     .field = &Settings::state_code,
     .name = "state code",
     .default_value = "OH",
     .limit = 5,
     .panel_label = "State     : ",
     .cut_label = "State Forecast field"},
    {.line = ConfigLine::screen_type,
     .field = &Settings::screen_type,
     .name = "screen type",
     .default_value = "COLOR",
     .judged = Judgement::keyword,
     .known = {"COLOR", "MONO"},
     .expected = "COLOR or MONO",
     .effect = "the screen is in colour",
     .panel_label = "Screen Type  : "},
    {.line = ConfigLine::fg_color,
     .field = &Settings::fg_color,
     .name = "foreground colour",
     .default_value = "15",
     .judged = Judgement::color,
     .colors = {.low = 0, .high = 15, .fallback = 15},
     .panel_label = "FG Color    :"},
    // An invalid background becomes blue, not the default cyan.
    {.line = ConfigLine::bg_color,
     .field = &Settings::bg_color,
     .name = "background colour",
     .default_value = "3",
     .judged = Judgement::color,
     .colors = {.low = 0, .high = 7, .fallback = 1},
     .panel_label = "BG Color  :"},
    {.line = ConfigLine::call_retries,
     .field = &Settings::call_retries,
     .name = "call retries",
     .default_value = "3",
     .judged = Judgement::retries,
     .expected = "a number of retries",
     .panel_label = "Call Retries :"},
    // Only NOLOG is a word of this line: anything else keeps the log.
    {.line = ConfigLine::log_mode,
     .field = &Settings::log_mode,
     .name = "log mode",
     .default_value = "LOG",
     .judged = Judgement::keyword,
     .known = {"LOG", "NOLOG"},
     .expected = "NOLOG",
     .effect = "the log stays on",
     .panel_label = "Log Status  : "},
    {.line = ConfigLine::sound_mode,
     .field = &Settings::sound_mode,
     .name = "sound mode",
     .default_value = "BEEP",
     .judged = Judgement::keyword,
     .known = {"BEEP", "NOBEEP"},
     .expected = "BEEP or NOBEEP",
     .effect = "the result banner does not beep",
     .panel_label = "Sound Option : "},
    {.line = ConfigLine::secondary_phone,
     .field = &Settings::secondary_phone,
     .name = "secondary phone",
     .default_value = "18005550199",
     .judged = Judgement::phone_or_none,
     .expected = "a telephone number or NONE",
     .effect = "it is dialled as written",
     .panel_label = "Sec Phone : "},
    {.line = ConfigLine::edit_mode,
     .field = &Settings::edit_mode,
     .name = "edit mode",
     .default_value = "FULL",
     .judged = Judgement::keyword,
     .known = {"FULL", "JET"},
     .expected = "FULL or JET",
     .effect = "the reports get the full edit",
     .panel_label = "Edit Mode : "},
    {.line = ConfigLine::state_file,
     .field = &Settings::state_file,
     .as_written = &Settings::state_file_as_written,
     .name = "state file",
     .default_value = "OH2.DAT",
     .judged = Judgement::report_file,
     .panel_label = "State File  : "},
    {.line = ConfigLine::offhook_mode,
     .field = &Settings::offhook_mode,
     .name = "offhook mode",
     .default_value = "YES",
     .judged = Judgement::keyword,
     .known = {"YES", "NO"},
     .expected = "YES or NO",
     .effect = "the phone is not taken off hook after the call",
     .panel_label = "Modem Offhook: "},
}};

constexpr int line_number(ConfigLine line) { return static_cast<int>(line); }

constexpr const ConfigLineSpec& config_line(ConfigLine line) {
  return config_lines[static_cast<std::size_t>(line_number(line) - 1)];
}

// How messages name a line: "SR.CFG line 4".
inline std::string config_line_name(ConfigLine line) { return "SR.CFG line " + std::to_string(line_number(line)); }

// Every row stands at the place of its line.
static_assert([] {
  for (std::size_t i = 0; i < config_lines.size(); ++i)
    if (line_number(config_lines[i].line) != static_cast<int>(i + 1)) return false;
  return true;
}());

}  // namespace skyrelay
