#include "config/configuration.h"

#include <array>
#include <new>

#include "config/capture_names.h"
#include "config/report_collisions.h"
#include "console/status_output.h"
#include "model/file_names.h"
#include "model/report.h"
#include "model/sections.h"
#include "platform/runtime_error.h"
#include "platform/text.h"

namespace skyrelay {

namespace {

// Thrown inside the reading steps when SR.CFG ends before its last line.
struct EndedEarly {
  int lines_read;
};

// A line feed on its own ends a line as CR LF does, so that a file written
// by a Linux editor reads as the same file written on DOS.
constexpr LineEnds config_line_ends = LineEnds::carriage_return_or_line_feed;

// The line up to config_line_limit bytes; the rest of a longer one is
// read in pieces of that size and dropped, and the line noted as cut.
std::string read_bounded_line(RunContext& run, int line_number) {
  // One byte past the limit tells a line that is longer from one that fits.
  constexpr std::size_t piece = config_line_limit + 1;
  std::string text = run.channels.read_line(read_channel, piece, config_line_ends);
  if (text.size() <= config_line_limit) return text;
  text.resize(config_line_limit);
  while (run.channels.inside_line(read_channel)) run.channels.read_line(read_channel, piece, config_line_ends);
  run.setup.config_long_lines.push_back(line_number);
  return text;
}

void read_lines(RunContext& run) {
  run.channels.open(read_channel, config_file_name, FileMode::input);
  int lines_read = 0;
  for (const ConfigLineSpec& line : config_lines) {
    std::string text;
    try {
      text = read_bounded_line(run, lines_read + 1);
    } catch (const RuntimeError& error) {
      if (error.number() == error_number::input_past_end) throw EndedEarly{lines_read};
      throw;
    }
    run.settings.*line.field = upper_text(text);
    if (line.as_written != nullptr) run.settings.*line.as_written = text;
    ++lines_read;
  }
  run.setup.config_has_more_lines = !run.channels.at_end(read_channel);
  run.channels.close(read_channel);
}

std::string config_directory(const RunOptions& options) {
  return options.working_directory.empty() ? "the working directory" : options.working_directory;
}

std::string config_path(const RunOptions& options) {
  if (options.working_directory.empty()) return "SR.CFG in the working directory";
  const std::string& directory = options.working_directory;
  return directory + (directory.ends_with('/') ? "" : "/") + config_file_name;
}

std::string short_file_detail(const RunOptions& options, int lines_read) {
  return "SR.CFG in " + config_directory(options) + " has " + std::to_string(lines_read) +
         (lines_read == 1 ? " line" : " lines") + "; it needs " + std::to_string(config_line_count);
}

std::string missing_file_detail(const RunOptions& options) {
  return "Looked for " + config_path(options) + " (" + options.program_name + " --new-config writes one)";
}

void apply_defaults(Settings& settings) {
  for (const ConfigLineSpec& line : config_lines) {
    std::string& value = settings.*line.field;
    if (value.empty()) value = line.default_value;
    if (line.as_written != nullptr && (settings.*line.as_written).empty()) settings.*line.as_written = value;
  }
}

// Cuts the value to its limit; true when it had to be cut.
bool cut_to_limit(std::string& value, std::size_t limit) {
  if (value.size() <= limit) return false;
  value = left_text(value, static_cast<long>(limit));
  return true;
}

// The value with every blank made "_".
std::string file_name_tag(std::string_view value) {
  std::string tag(value);
  for (char& c : tag) {
    if (c == ' ') c = '_';
  }
  return tag;
}

// Writes the setup's cuts and tags.
void apply_limits_and_tags(RunContext& run) {
  Settings& settings = run.settings;
  RunSetup& setup = run.setup;
  setup.area_too_long = cut_to_limit(settings.forecast_area, config_line(ConfigLine::forecast_area).limit);
  setup.state_too_long = cut_to_limit(settings.state_code, config_line(ConfigLine::state_code).limit);
  setup.area_tag = file_name_tag(settings.forecast_area);
  setup.state_tag = file_name_tag(settings.state_code);
}

// A code that would put its capture file into another directory ("../X",
// "/TMP/") is no area or state of the service.
void refuse_captures_outside_directory(RunContext& run) {
  if (!names_a_file_here(capture_name(run.setup, local_report)))
    config_abort(run, ConfigFailure::area_leaves_directory);
  if (!names_a_file_here(capture_name(run.setup, state_report)))
    config_abort(run, ConfigFailure::state_leaves_directory);
}

}  // namespace

void read_configuration(RunContext& run) {
  // Until the general error trap is armed, every failure here ends the
  // program with one of the configuration messages.
  try {
    read_lines(run);
    apply_defaults(run.settings);
    apply_limits_and_tags(run);
  } catch (const EndedEarly& ended) {
    refuse_configuration(run, config_failure_message(ConfigFailure::too_few_lines),
                         short_file_detail(run.options, ended.lines_read));
  } catch (const RuntimeError& error) {
    if (error.number() == error_number::file_not_found)
      refuse_configuration(run, config_failure_message(ConfigFailure::file_not_found),
                           missing_file_detail(run.options));
    config_abort(run, ConfigFailure::other);
  } catch (const std::bad_alloc&) {
    config_abort(run, ConfigFailure::other);
  }
  refuse_captures_outside_directory(run);
}

StageOutcome interpret_configuration(RunContext& run) {
  run.at(section::configuration);
  run.at(section::start_time);
  run.setup.start_time_text = start_time_text(run);
  run.at(section::log_opening);
  // Checked before the log is opened, so that a log that is SR.CFG is
  // never written; any other refusal is logged as well.
  const auto collision = find_report_collision(run.platform.files(), run.settings, run.setup);
  if (collision && (collision_is_the_log(*collision) || !logging_on(run.settings)))
    refuse_configuration(run, report_collision_message(*collision));
  open_log(run);
  if (collision) refuse_configuration(run, report_collision_message(*collision));
  return StageOutcome::proceed;
}

std::string config_failure_message(ConfigFailure failure) {
  switch (failure) {
    case ConfigFailure::file_not_found:
      return "The SR.CFG file was not found. Can't continue! See the docs to create this file.";
    case ConfigFailure::too_few_lines:
      return "The SR.CFG file doesn't have all of its entries. Can't continue! See the docs.";
    case ConfigFailure::area_leaves_directory:
      return "The area code on " + config_line_name(ConfigLine::forecast_area) +
             " points outside this directory. Can't continue!";
    case ConfigFailure::state_leaves_directory:
      return "The state code on " + config_line_name(ConfigLine::state_code) +
             " points outside this directory. Can't continue!";
    case ConfigFailure::other:
      break;
  }
  return "Unknown error found in SR.CFG! Can't continue. See the docs.";
}

void config_abort(RunContext& run, ConfigFailure failure) {
  refuse_configuration(run, config_failure_message(failure));
}

void refuse_configuration(RunContext& run, std::string_view message) { refuse_configuration(run, message, {}); }

void refuse_configuration(RunContext& run, std::string_view message, std::string_view detail) {
  const std::string rule = repeat_char(79, '=');
  run.console.print(PrintList(""), Ending::line_end);
  run.console.print(PrintList(rule), Ending::line_end);
  run.console.print(PrintList(message), Ending::line_end);
  if (!detail.empty()) run.console.print(PrintList(detail), Ending::line_end);
  run.console.print(PrintList(rule), Ending::line_end);
  // The program is failing already: a file that will not close or a
  // scratch file left behind changes nothing for the operator.
  try {
    log_line(run, message);
    if (!detail.empty()) log_line(run, detail);
    log_program_end(run, 5);
  } catch (const RuntimeError&) {
  }
  try {
    run.channels.close(read_channel);
  } catch (const RuntimeError&) {
  }
  // A check leaves the files of the runs alone.
  if (!run.options.check_only) {
    try {
      run.channels.remove(scratch_file_name);
    } catch (const RuntimeError&) {
    }
  }
  throw ProgramExit{5};
}

}  // namespace skyrelay
