#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skyrelay {

// The program-wide record shared by the stages. Integers are 16-bit; flags
// hold 0 or 1. Created by start_up and discarded as a whole by a restart.
struct RunState {
  std::int16_t use_secondary = 0;
  std::int16_t has_secondary = 0;
  std::int16_t call_failed = 0;
  std::int16_t sound_on = 0;
  std::int16_t user_abort = 0;
  std::int16_t init_attempts = 0;
  std::int16_t logging_on = 1;
  std::int16_t weather_obtained = 0;
  std::int16_t progress_count = 0;
  std::int16_t edit_line_count = 0;
  std::int16_t restart_possible = 0;
  std::int16_t report_kind = 0;
  std::int16_t area_too_long = 0;
  std::int16_t state_too_long = 0;
  std::int16_t area_multi = 0;
  std::int16_t state_multi = 0;
  std::int16_t jet_edit = 0;
  std::int16_t offhook_after_call = 0;
  std::int16_t call_attempts = 0;
  std::int16_t reply_polls = 0;
  std::int16_t sentence_carry = 0;
  std::int16_t error_trapped = 0;

  std::string title_text;
  std::string credit_line;
  std::string area_tag;
  std::string state_tag;
  std::string start_time_text;
  std::string primary_display;
  std::string secondary_display;
  std::string port_spec;
  std::string modem_reply;

  // The one or two lines that say why the run is ending without the
  // weather (a trapped error, a bounded wait that ran out, a signal),
  // shown again under the result banner; emptied when the run moves to
  // the secondary number.
  std::vector<std::string> ending_cause;

  // The numbered section of the step now running, reported by the error
  // trap as the place of a run-time error.
  int error_location = 0;
  // The general error trap is armed (from the configuration stage on).
  bool error_trap_armed = false;
  // A check found the port and the modem ready: the modem answered OK, or
  // the port opened and no init string is configured.
  bool modem_ready = false;
  // SR.CFG holds more than its 18 lines; the rest is never read.
  bool config_has_more_lines = false;
  // A check's judgement of SR.CFG, in line order: what it says of each
  // line, and how many of those are values no run can get past.
  std::vector<std::string> config_findings;
  int config_failures = 0;
};

}  // namespace skyrelay
