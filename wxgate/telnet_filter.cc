/*
 * Runs each byte through a small state machine that keeps data and drops commands, so that nothing
 * needs to be buffered between calls.
 */
#include "wxgate/telnet_filter.h"

namespace wxgate {
namespace {

constexpr unsigned char iac = 255;
constexpr unsigned char subnegotiation_begin = 250;
constexpr unsigned char subnegotiation_end = 240;
constexpr unsigned char will = 251;  // WILL, WONT, DO and DONT (251 to 254) take an option byte

}  // namespace

std::string TelnetFilter::filter(std::string_view bytes) {
  std::string kept;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::data:
        if (byte == iac) {
          state_ = State::command;
        } else if (byte != 0) {
          kept += c;
        }
        break;
      case State::command:
        if (byte == iac) {
          kept += c;  // IAC IAC: a data byte 255
          state_ = State::data;
        } else if (byte == subnegotiation_begin) {
          state_ = State::subnegotiation;
        } else if (byte >= will) {
          // 255 and 250 were taken above, so 251 to 254 are left: 255 253 1 'A' keeps only 'A'.
          state_ = State::option;
        } else {
          state_ = State::data;  // a command of its own (NOP, AYT, ...)
        }
        break;
      case State::option:
        state_ = State::data;
        break;
      case State::subnegotiation:
        if (byte == iac) state_ = State::subnegotiation_command;
        break;
      case State::subnegotiation_command:
        // Any byte but 240 goes back to skipping, so a doubled 255 inside the subnegotiation does
        // not end it, even with a 240 after it.
        state_ = byte == subnegotiation_end ? State::data : State::subnegotiation;
        break;
    }
  }
  return kept;
}

}  // namespace wxgate
