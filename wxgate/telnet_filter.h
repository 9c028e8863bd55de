// A caller that speaks telnet opens with IAC (0xFF) sequences, which are
// no part of a request. They are taken out of the byte stream here, as is
// the NUL that telnet sends after a CR. The state carries over from one
// read to the next, so a sequence split between reads is taken out whole;
// a subnegotiation's bytes are skipped, never kept, however many there are.
#pragma once

#include <string>
#include <string_view>

namespace wxgate {

class TelnetFilter {
 public:
  // The bytes without the telnet commands in them.
  std::string filter(std::string_view bytes);

 private:
  enum class State { data, command, option, subnegotiation, subnegotiation_command };
  State state_ = State::data;
};

}  // namespace wxgate
