#include "console/screen_layout.h"

#include "console/phone_display.h"
#include "console/status_output.h"
#include "platform/text.h"

namespace skyrelay {

namespace {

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
  place(run, 1, 1, PrintList(clock_date(run)).tab(26).text(run.state.title_text).tab(70).text(run.state.start_time_text));
  place(run, 2, 1, screen_rule());
  place(run, 24, 1, screen_rule());
  place(run, 25, 17, run.state.credit_line);
}

// Rows 3 to 13 follow one another by line ends; the log gets the same
// lines, with "-" rules for the screen's line characters.
void draw_panel_with_log_copy(RunContext& run, const ScreenColors& colors) {
  run.console.locate(3, 1);
  screen_row(run, panel_heading);
  log_line(run, panel_heading);
  screen_row(run, screen_rule());
  log_line(run, log_rule());
  for (const PrintList& row : settings_panel(run.settings, run.state, colors)) {
    screen_row(run, row);
    log_line(run, row);
  }
  screen_row(run, screen_rule());
  log_line(run, log_rule());
  screen_row(run, progress_heading_row());
  log_line(run, progress_heading_row());
  screen_row(run, screen_rule());
  log_line(run, log_rule());
}

void report_validation(RunContext& run, const ScreenColors& colors) {
  if (colors.modified) status_line(run, "Screen colors were modified - check SR.CFG for errors!");
  if (run.state.area_too_long == 1)
    status_line(run, "Local Forecast field is too long - check SR.CFG line 3 for errors!");
  if (run.state.state_too_long == 1)
    status_line(run, "State Forecast field is too long - check SR.CFG line 8 for errors!");
}

void select_mono(ScreenColors& colors) {
  colors.foreground = 7;
  colors.background = 0;
}

}  // namespace

void show_startup_screen(RunContext& run) {
  run.console.print(PrintList().tab(20).text(run.state.title_text), Ending::line_end);
  run.console.print(PrintList().tab(9).text(run.state.credit_line), Ending::line_end);
  run.console.print(PrintList(""), Ending::line_end);
  run.console.print(PrintList().tab(10).text("Checking files and initializing - please wait"), Ending::line_end);
}

ScreenColors validate_colors(Settings& settings, RunState& state) {
  ScreenColors colors;
  colors.foreground = text_number16(settings.fg_color);
  colors.background = text_number16(settings.bg_color);
  state.retry_limit = text_number16(settings.call_retries);
  if (settings.screen_type == "MONO") {
    select_mono(colors);
    return colors;
  }
  if (colors.foreground < 0 || colors.foreground > 15) {
    colors.foreground = 15;
    colors.modified = true;
  }
  // An invalid background becomes blue, not the default cyan.
  if (colors.background < 0 || colors.background > 7) {
    colors.background = 1;
    colors.modified = true;
  }
  if (colors.background != colors.foreground) return colors;
  settings.screen_type = "MONO";
  colors.modified = true;
  select_mono(colors);
  return colors;
}

std::vector<PrintList> settings_panel(const Settings& s, const RunState& state, const ScreenColors& colors) {
  return {
      PrintList("Comm Port   : ").text(s.comm_port).zone()
          .text("Baud Rate : ").text(s.baud_rate).zone()
          .text("Forecast Area: ").text(s.forecast_area),
      PrintList("Local File  : ").text(s.local_file).zone()
          .text("Pri Phone : ").text(state.primary_display).zone()
          .text("Tone / Pulse : ").text(s.dial_command),
      PrintList("Init String : ").text(s.init_string).zone()
          .text("Sec Phone : ").text(state.secondary_display).zone()
          .text("Screen Type  : ").text(s.screen_type),
      PrintList("FG Color    :").number(colors.foreground).zone()
          .text("BG Color  :").number(colors.background).zone()
          .text("Call Retries :").number(state.retry_limit),
      PrintList("Log Status  : ").text(s.log_mode).zone()
          .text("State     : ").text(s.state_code).zone()
          .text("Sound Option : ").text(s.sound_mode),
      PrintList("State File  : ").text(s.state_file).zone()
          .text("Edit Mode : ").text(s.edit_mode).zone()
          .text("Modem Offhook: ").text(s.offhook_mode),
  };
}

StageOutcome set_up_screen(RunContext& run) {
  run.at(800);
  const ScreenColors colors = validate_colors(run.settings, run.state);
  run.console.colors(colors.foreground, colors.background, colors.background);
  format_phone_display(run);
  run.at(800);
  run.console.clear();
  draw_fixed_rows(run);
  run.state.next_request = "METRO " + run.settings.forecast_area;
  draw_panel_with_log_copy(run, colors);
  run.console.region(status_top, status_bottom);
  report_validation(run, colors);
  return StageOutcome::proceed;
}

}  // namespace skyrelay
