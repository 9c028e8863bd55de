/*
 * Ends a run with a status line, a result banner and a thrown ProgramExit that carries the exit
 * status. end_run drops a call still up, tidies channels, scratch file and hook unless an error
 * was trapped, and after a one-second pause goes on to show_result. That picks the banner from the
 * run's outcome, shows it with the cause of a failure, logs it and closes the channels before it
 * throws. Both functions leave by an exception, so nothing placed after a call to them runs.
 */
#include "core/ending.h"

#include <array>
#include <span>
#include <string_view>

#include "console/status_output.h"
#include "model/file_names.h"
#include "model/sections.h"
#include "modem/hang_up.h"
#include "modem/modem_port.h"
#include "platform/runtime_error.h"

namespace skyrelay {

namespace {

// The spans do not own their lines: they point into the constexpr arrays below, which last as long
// as the program, so a Banner can be returned by value.
struct Banner {
  int section;
  std::span<const std::string_view> screen_lines;
  std::span<const std::string_view> log_lines;
  int beeps;
  int exit_status;
};

constexpr std::array<std::string_view, 3> obtained_lines{
    "************************************",
    "* Weather information was obtained *",
    "************************************",
};

// The screen's second line is off centre, the log's is not: kept on purpose.
constexpr std::array<std::string_view, 5> error5_screen_lines{
    "****************************************", "*           E R R O R  # 5             *",
    "* Weather information was NOT obtained *", "*   Program restart is NOT possible    *",
    "****************************************",
};

constexpr std::array<std::string_view, 5> error5_log_lines{
    "****************************************", "*            E R R O R  # 5            *",
    "* Weather information was NOT obtained *", "*   Program restart is NOT possible    *",
    "****************************************",
};

constexpr std::array<std::string_view, 5> error3_lines{
    "****************************************", "*            E R R O R  # 3            *",
    "* Weather information was NOT obtained *", "*   Program restart may be attempted   *",
    "****************************************",
};

// Weather obtained wins over restart_possible, which is looked at only on a failure. Success is 0
// with one beep; without the weather the status is 3 with three beeps or 5 with five.
Banner choose_banner(const RunOutcome& outcome) {
  if (outcome.weather_obtained) return {section::obtained_banner, obtained_lines, obtained_lines, 1, 0};
  if (!outcome.restart_possible) return {section::error5_banner, error5_screen_lines, error5_log_lines, 5, 5};
  return {section::error3_banner, error3_lines, error3_lines, 3, 3};
}

// Why the run ends without the weather, under the banner: the status
// lines that said so are gone with the cleared screen. The log has them
// already, just before the banner.
void show_cause(RunContext& run) {
  if (run.outcome.weather_obtained || run.outcome.ending_cause.empty()) return;
  run.console.print(PrintList(""), Ending::line_end);
  for (const std::string& line : run.outcome.ending_cause) run.console.print(PrintList(line), Ending::line_end);
}

}  // namespace

void end_run(RunContext& run) {
  run.at(section::ending_start);
  // Whatever ended the run, a call still up is ended before the port closes.
  hang_up_call(run);
  // After a trapped error this block is skipped: TEMP.DAT stays, and the data channels are left
  // for close_all in show_result.
  if (!run.outcome.error_trapped) {
    run.at(section::ending_clean_up);
    run.channels.close(write_channel);
    run.channels.close(read_channel);
    remove_scratch_file(run);
    // Before the port stage there is no modem to put on hook.
    if (offhook_after_call(run.settings) && !run.outcome.user_abort && run.channels.serial() != nullptr) {
      status_line(run, "Putting the phone on hook");
      put_on_hook(run);
    }
  }
  run.at(section::ending_message);
  status_line(run, "Program ending");
  run.at(section::ending_pause);
  // Keys are still served during this pause, and an F1 here runs the ending again, so the steps
  // above have to stand being repeated.
  run.events.pause(1);
  show_result(run);
}

void show_result(RunContext& run) {
  const Banner banner = choose_banner(run.outcome);
  run.at(banner.section);
  run.console.full_region();
  run.console.colors(7, 0, 0);
  run.console.clear();
  for (std::string_view line : banner.screen_lines) run.console.print(PrintList(line), Ending::line_end);
  show_cause(run);
  for (std::string_view line : banner.log_lines) log_line(run, line);
  if (run.options.edit_only) {
    const PrintList what_was_done(run.outcome.weather_obtained
                                      ? "The reports were edited from the captures on disk; no call was placed"
                                      : "No call was placed; the captures on disk did not give the reports");
    run.console.print(what_was_done, Ending::line_end);
    log_line(run, what_was_done);
  }
  // Must come before close_all, which closes the log as well.
  log_program_end(run, banner.exit_status);
  if (sound_on(run.settings)) {
    for (int beep = 0; beep < banner.beeps; ++beep) run.platform.beep();
  }
  run.channels.close_all();
  throw ProgramExit{banner.exit_status};
}

void remove_scratch_file(RunContext& run) {
  try {
    run.channels.remove(scratch_file_name);
  } catch (const RuntimeError& error) {
    // Any other failure to delete is passed on unchanged by the bare throw.
    if (error.number() != error_number::file_not_found) throw;
  }
}

}  // namespace skyrelay
