#include "console/screen_layout.h"

#include "console/phone_display.h"
#include "console/status_output.h"
#include "model/config_lines.h"
#include "model/sections.h"
#include "platform/text.h"

namespace skyrelay {

namespace {

PrintList panel_row_items(const PanelRow& row);

constexpr char double_line_char = static_cast<char>(0xCD);
constexpr int rule_length = 79;
constexpr int status_top = 14;
constexpr int status_bottom = 23;

constexpr const char* panel_heading = "Configuration File Settings :";
constexpr const char* progress_heading = "Program Status / Call Progress :";
constexpr const char* key_help = "[ F1 = Abort, F4 = Switch Phone # ]";

std::string screen_rule() { return repeat_char(rule_length, double_line_char); }
std::string log_rule() { return repeat_char(rule_length, '-'); }

PrintList progress_heading_row() { return PrintList(progress_heading).zone().text(key_help); }

// A screen row placed by cursor positioning; the cursor stays after it.
void place(RunContext& run, int row, int column, const PrintList& items) {
  run.console.locate(row, column);
  run.console.print(items, Ending::stay);
}

void screen_row(RunContext& run, const PrintList& items) { run.console.print(items, Ending::line_end); }

void draw_fixed_rows(RunContext& run) {
  place(run, 1, 1,
        PrintList(clock_date(run)).tab(26).text(run.setup.title_text).tab(70).text(run.setup.start_time_text));
  place(run, 2, 1, screen_rule());
  place(run, 24, 1, screen_rule());
  place(run, 25, 17, run.setup.credit_line);
}

// Rows 3 to 13 follow one another by line ends; the log gets the same
// lines, with "-" rules for the screen's line characters.
void draw_panel_with_log_copy(RunContext& run, const ScreenColors& colors) {
  run.console.locate(3, 1);
  screen_row(run, panel_heading);
  log_line(run, panel_heading);
  screen_row(run, screen_rule());
  log_line(run, log_rule());
  // The screen keeps the panel to its six rows; the log keeps every value whole.
  for (const PanelRow& row : settings_panel_pairs(run.settings, colors)) {
    screen_row(run, screen_panel_row(row));
    log_line(run, panel_row_items(row));
  }
  screen_row(run, screen_rule());
  log_line(run, log_rule());
  screen_row(run, progress_heading_row());
  log_line(run, progress_heading_row());
  screen_row(run, screen_rule());
  log_line(run, log_rule());
}

std::string cut_message(ConfigLine line) {
  return std::string(config_line(line).cut_label) + " is too long - check " + config_line_name(line) + " for errors!";
}

void report_validation(RunContext& run, const ScreenColors& colors) {
  if (colors.modified) status_line(run, "Screen colors were modified - check SR.CFG for errors!");
  if (run.setup.area_too_long) status_line(run, cut_message(ConfigLine::forecast_area));
  if (run.setup.state_too_long) status_line(run, cut_message(ConfigLine::state_code));
}

// A colour number within its line's range, or the line's fallback; true
// when it had to be replaced.
bool keep_in_range(std::int16_t& color, ConfigLine line) {
  const ColorRange& range = config_line(line).colors;
  if (color >= range.low && color <= range.high) return false;
  color = static_cast<std::int16_t>(range.fallback);
  return true;
}

void select_mono(ScreenColors& colors) {
  colors.foreground = 7;
  colors.background = 0;
  colors.mono = true;
}

}  // namespace

void show_startup_screen(RunContext& run) {
  run.console.print(PrintList().tab(20).text(run.setup.title_text), Ending::line_end);
  run.console.print(PrintList().tab(9).text(run.setup.credit_line), Ending::line_end);
  run.console.print(PrintList(""), Ending::line_end);
  run.console.print(PrintList().tab(10).text("Checking files and initializing - please wait"), Ending::line_end);
}

ScreenColors validate_colors(const Settings& settings) {
  ScreenColors colors;
  colors.foreground = text_number16(settings.fg_color);
  colors.background = text_number16(settings.bg_color);
  // The panel shows the call retries: a value out of range stops the run
  // here, as the colours do.
  call_retry_limit(settings);
  if (settings.screen_type == "MONO") {
    select_mono(colors);
    return colors;
  }
  if (keep_in_range(colors.foreground, ConfigLine::fg_color)) colors.modified = true;
  if (keep_in_range(colors.background, ConfigLine::bg_color)) colors.modified = true;
  if (colors.background != colors.foreground) return colors;
  colors.modified = true;
  select_mono(colors);
  return colors;
}

std::string shown_screen_type(const Settings& settings, const ScreenColors& colors) {
  return colors.mono ? std::string("MONO") : settings.screen_type;
}

namespace {

// Where each line stands in the panel: six rows of three.
constexpr std::array<std::array<ConfigLine, 3>, 6> panel_lines{{
    {ConfigLine::comm_port, ConfigLine::baud_rate, ConfigLine::forecast_area},
    {ConfigLine::local_file, ConfigLine::primary_phone, ConfigLine::dial_command},
    {ConfigLine::init_string, ConfigLine::secondary_phone, ConfigLine::screen_type},
    {ConfigLine::fg_color, ConfigLine::bg_color, ConfigLine::call_retries},
    {ConfigLine::log_mode, ConfigLine::state_code, ConfigLine::sound_mode},
    {ConfigLine::state_file, ConfigLine::edit_mode, ConfigLine::offhook_mode},
}};

// The value as the panel shows it: the numbers as the screen set-up took
// them, the telephone numbers in their display form, the screen type as
// the colours made it, the rest as held.
std::string panel_value(ConfigLine line, const Settings& s, const ScreenColors& colors) {
  auto number = [](long value) { return number_text(value) + " "; };
  switch (line) {
    case ConfigLine::primary_phone:
      return primary_phone_display(s);
    case ConfigLine::secondary_phone:
      return secondary_phone_display(s);
    case ConfigLine::screen_type:
      return shown_screen_type(s, colors);
    case ConfigLine::fg_color:
      return number(colors.foreground);
    case ConfigLine::bg_color:
      return number(colors.background);
    case ConfigLine::call_retries:
      return number(call_retry_limit(s));
    default:
      return s.*config_line(line).field;
  }
}

}  // namespace

std::vector<PanelRow> settings_panel_pairs(const Settings& s, const ScreenColors& colors) {
  std::vector<PanelRow> rows;
  for (const auto& lines : panel_lines) {
    PanelRow& row = rows.emplace_back();
    for (std::size_t pair = 0; pair < row.size(); ++pair)
      row[pair] = {std::string(config_line(lines[pair]).panel_label), panel_value(lines[pair], s, colors)};
  }
  return rows;
}

namespace {

PrintList panel_row_items(const PanelRow& row) {
  PrintList items;
  for (std::size_t pair = 0; pair < row.size(); ++pair) {
    items.text(row[pair].label).text(row[pair].value);
    if (pair + 1 < row.size()) items.zone();
  }
  return items;
}

// Follows print formatting on an 80-column row and counts the line ends it
// would make before the row's own.
class RowFit : public PrintTarget {
 public:
  int column() const override { return column_; }
  void put(std::string_view text) override { column_ += static_cast<int>(text.size()); }
  void line_end() override {
    ++line_ends_;
    column_ = 1;
  }
  bool has_margin() const override { return true; }
  bool fits() const { return line_ends_ == 0 && column_ <= screen_columns + 1; }

 private:
  int column_ = 1;
  int line_ends_ = 0;
};

bool fits_one_row(const PrintList& items) {
  RowFit fit;
  print_to(fit, items, Ending::stay);
  return fit.fits();
}

// The columns a value has when the three labels stand at 1, 29 and 57: up
// to the column before the next label's zone, the third up to column 80.
std::size_t value_room(std::size_t pair, std::size_t label_length) {
  const std::size_t label_column = 1 + pair * 2 * zone_width;
  const std::size_t end = pair < 2 ? label_column + 2 * zone_width - 1 : screen_columns + 1;
  return end - label_column - label_length;
}

std::string cut_to_room(const std::string& value, std::size_t room) {
  if (value.size() <= room) return value;
  return value.substr(0, room - 1) + static_cast<char>(panel_cut_mark);
}

}  // namespace

PrintList screen_panel_row(PanelRow row) {
  const PrintList whole = panel_row_items(row);
  if (fits_one_row(whole)) return whole;
  for (std::size_t pair = 0; pair < row.size(); ++pair)
    row[pair].value = cut_to_room(row[pair].value, value_room(pair, row[pair].label.size()));
  return panel_row_items(row);
}

StageOutcome set_up_screen(RunContext& run) {
  run.at(section::screen_set_up);
  const ScreenColors colors = validate_colors(run.settings);
  run.console.colors(colors.foreground, colors.background, colors.background);
  run.console.clear();
  draw_fixed_rows(run);
  draw_panel_with_log_copy(run, colors);
  run.console.region(status_top, status_bottom);
  report_validation(run, colors);
  return StageOutcome::proceed;
}

}  // namespace skyrelay
