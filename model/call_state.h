#pragma once

#include <cstdint>
#include <string>

namespace skyrelay {

// The call: which number is dialled, how the port is reached, what the
// modem said last and how often it was tried. Written by the modem stages
// (the port, the dialling, the line release, the hang-up, the in-place
// switch); a start after a restart begins on the secondary number. The
// dialogue and the ending read it.
struct CallState {
  bool use_secondary = false;
  std::string port_spec;
  // The device the open port is ("/dev/ttyS0"), as the machine names it;
  // empty before the port is open or when the machine has no name for it.
  std::string device;
  // Everything the last read from the modem brought.
  std::string modem_reply;
  // Counted with count_up over the whole program start: the 16 bits are
  // the range the counters overflow at.
  std::int16_t init_attempts = 0;
  std::int16_t reply_polls = 0;
  // Dials of the number now selected.
  std::int16_t call_attempts = 0;
  // A call is up: from CONNECT until the dialogue signs off (the service
  // then ends the call, leave_call_to_service) or the program hangs up.
  bool online = false;

  // The in-place switch: the secondary number, not dialled yet.
  void move_to_secondary() {
    use_secondary = true;
    call_attempts = 0;
    online = false;
  }
};

}  // namespace skyrelay
