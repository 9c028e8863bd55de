#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/port_spec.h"
#include "platform/runtime_error.h"
#include "platform/text.h"

namespace skyrelay {

// The 18 values of SR.CFG in line order, upper-cased, nothing trimmed.
struct Settings {
  std::string comm_port;
  std::string baud_rate;
  std::string forecast_area;
  std::string local_file;
  std::string primary_phone;
  std::string dial_command;
  std::string init_string;
  std::string state_code;
  std::string screen_type;
  std::string fg_color;
  std::string bg_color;
  std::string call_retries;
  std::string log_mode;
  std::string sound_mode;
  std::string secondary_phone;
  std::string edit_mode;
  std::string state_file;
  std::string offhook_mode;

  // Lines 4 and 17 as written, before upper-casing: a report file that does
  // not exist yet is made in these letters, so that a board asking for
  // wxlocal.txt finds it. Everything else uses the upper-cased values.
  std::string local_file_as_written;
  std::string state_file_as_written;
};

// How often a busy number is dialled again: SR.CFG's call retries as a
// 16-bit number. A value outside 16 bits raises the overflow error.
inline std::int16_t call_retry_limit(const Settings& settings) { return text_number16(settings.call_retries); }

// The choices of SR.CFG as the stages ask them; nothing stores them.
// There is a secondary number to call when the first call fails.
inline bool has_secondary_number(const Settings& settings) { return settings.secondary_phone != "NONE"; }
// The phone is taken off hook once the service has ended the call.
inline bool offhook_after_call(const Settings& settings) { return settings.offhook_mode == "YES"; }
// The reports are copied as filtered, without the case edit.
inline bool jet_edit_mode(const Settings& settings) { return settings.edit_mode == "JET"; }
// The ending sounds its tune.
inline bool sound_on(const Settings& settings) { return settings.sound_mode == "BEEP"; }
// SR.LOG is written; only NOLOG, exactly, turns it off.
inline bool logging_on(const Settings& settings) { return settings.log_mode != "NOLOG"; }

// The line settings every port is opened with, after the baud rate.
inline constexpr std::string_view port_line_options = ",N,8,1,CD0,CS0,DS0,OP";

// The device specification the port stage opens: SR.CFG's comm port and
// baud rate with the fixed line settings, joined.
inline std::string build_port_spec(const Settings& settings) {
  return settings.comm_port + settings.baud_rate + std::string(port_line_options);
}

// Whether a port takes SR.CFG's comm port (line 1) and its baud rate
// (line 2), each judged as the port stage judges the device string it opens.
inline bool port_takes_name(const Settings& settings) {
  try {
    parse_port_spec(settings.comm_port + "2400" + std::string(port_line_options));
    return true;
  } catch (const RuntimeError&) {
    return false;
  }
}
inline bool port_takes_rate(const Settings& settings) {
  try {
    parse_port_spec("COM1:" + settings.baud_rate + std::string(port_line_options));
    return true;
  } catch (const RuntimeError&) {
    return false;
  }
}

}  // namespace skyrelay
