#pragma once

#include <cstdint>
#include <string>

namespace skyrelay {

// The call: which number is dialled, how the port is reached, what the
// modem said last and how often it was tried. Owned by the modem stages
// (the port, the dialling, the line release, the in-place switch); the
// configuration sets which numbers there are and the off-hook choice, the
// screen set-up the numbers as shown; the ending reads it.
struct CallState {
  bool use_secondary = false;
  bool has_secondary = false;
  // Take the phone off hook once the service has ended the call.
  bool offhook_after_call = false;
  std::string primary_display;
  std::string secondary_display;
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
  // then ends the call) or the program hangs up. The dialogue writes it
  // when it signs off.
  bool online = false;

  // The in-place switch: the secondary number, not dialled yet.
  void move_to_secondary() {
    use_secondary = true;
    call_attempts = 0;
    online = false;
  }
};

}  // namespace skyrelay
