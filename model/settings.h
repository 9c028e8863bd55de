#pragma once

#include <cstdint>
#include <string>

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

}  // namespace skyrelay
