#pragma once

#include <span>
#include <string_view>

#include "platform/platform.h"

namespace skyrelay {

// Parses a device specification such as "COM1:2400,N,8,1,CD0,CS0,DS0,OP".
// Raises error 64 for a name that is not COM1: or COM2:, and error 5 for a
// rate that is not one of the accepted rates or options other than 8
// data bits, no parity and 1 stop bit.
SerialSettings parse_port_spec(std::string_view spec);
// The rates a port takes, from the slowest.
std::span<const long> accepted_baud_rates();

}  // namespace skyrelay
