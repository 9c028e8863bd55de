/*
 * Checks the parser from both sides: specifications it takes, with the port and rate read back,
 * and ones it refuses, by error number.
 */
#include "platform/port_spec.h"

#include <gtest/gtest.h>

#include "platform/runtime_error.h"

namespace skyrelay {
namespace {

// Gives 0 when the specification is accepted, so an unexpected success fails the comparison with 5
// or 64.
int error_of(std::string_view spec) {
  try {
    parse_port_spec(spec);
  } catch (const RuntimeError& error) {
    return error.number();
  }
  return 0;
}

TEST(PortSpec, AcceptsBothPortsAndTheListedRates) {
  const auto defaults = parse_port_spec("COM1:2400,N,8,1,CD0,CS0,DS0,OP");
  EXPECT_EQ(defaults.port, 1);
  EXPECT_EQ(defaults.baud, 2400);
  for (long rate : {75L, 110L, 150L, 300L, 600L, 1200L, 1800L, 2400L, 4800L, 9600L, 19200L}) {
    // The joined string lives until the end of this statement, which is enough because the
    // settings keep no view of it.
    const auto settings = parse_port_spec("COM2:" + std::to_string(rate) + ",N,8,1,CD0,CS0,DS0,OP");
    EXPECT_EQ(settings.port, 2);
    EXPECT_EQ(settings.baud, rate);
  }
}

TEST(PortSpec, RejectsWhatItCannotOpen) {
  // Well formed, but not a listed rate.
  EXPECT_EQ(error_of("COM1:14400,N,8,1,CD0,CS0,DS0,OP"), 5);
  EXPECT_EQ(error_of("COM1:,N,8,1,CD0,CS0,DS0,OP"), 5);
  EXPECT_EQ(error_of("COM1:FAST,N,8,1,CD0,CS0,DS0,OP"), 5);
  EXPECT_EQ(error_of("COM1:2400,E,8,1,CD0,CS0,DS0,OP"), 5);
  EXPECT_EQ(error_of("COM3:2400,N,8,1,CD0,CS0,DS0,OP"), 64);
  // Without the colon the first five characters are "COM1 ", so the name is refused before the
  // rate is looked at.
  EXPECT_EQ(error_of("COM1 2400,N,8,1"), 64);
  EXPECT_EQ(error_of("LPT1:2400,N,8,1,CD0,CS0,DS0,OP"), 64);
}

}  // namespace
}  // namespace skyrelay
