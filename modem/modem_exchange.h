#pragma once

// The primitive exchanges with the modem on the serial port, from which
// every modem and service step is built: send a line, test for waiting
// input, take what has arrived, search what was taken.

#include <cstdint>
#include <string>
#include <string_view>

#include "model/run_context.h"
#include "model/settings.h"

namespace skyrelay {

// Last starting positions of a match: only the first 256 characters of a
// reply are ever examined.
inline constexpr int ok_last_start = 255;
inline constexpr int word_last_start = 253;

// Opens the device that port_spec names as channel 1.
void open_modem_port(RunContext& run);
// The text and one carriage return; never a line feed.
void send_modem_line(RunContext& run, std::string_view text);
// Exactly these bytes, with no carriage return.
void send_modem_bytes(RunContext& run, std::string_view bytes);
// True when a received character is waiting. Never waits.
bool modem_has_input(RunContext& run);
// Takes every character waiting now and hands them back.
std::string take_modem_input(RunContext& run);
// Takes every character waiting now as the new modem_reply.
void read_modem_reply(RunContext& run);
// Takes the next waiting character.
std::string read_modem_char(RunContext& run);
// The characters waiting now, in order, without taking any; valid until
// the next operation on the port.
std::string_view modem_input_waiting(RunContext& run);
// Takes the first count waiting characters, for a caller that has already
// looked at them.
void drop_modem_input(RunContext& run, std::size_t count);
// True when the word begins at a position from 1 to last_start (counting
// from 1) and stands there whole.
bool reply_contains(std::string_view reply, std::string_view word, int last_start);

// The reply on one line for the operator: its lines joined by " / ",
// carriage returns and line feeds left out.
std::string readable_reply(std::string_view reply);

// Takes events, then blocks turn by turn until a character is waiting;
// false when none came before the deadline.
bool await_modem_input(RunContext& run, Millis deadline);
// "The modem did not respond as expected", then the reply itself: on the
// screen and in the log, each under its own wording.
void report_unexpected_reply(RunContext& run);
// Adds one to a 16-bit counter; raises the overflow error past its range.
void count_up(std::int16_t& counter);

}  // namespace skyrelay
