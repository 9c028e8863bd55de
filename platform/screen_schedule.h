#pragma once

// When the terminal is brought up to date with the console: the one place
// that decides it. The program prints to the console as it goes; the
// terminal shows what it printed
// - before anything that may keep the program waiting: a wait for keys,
//   signals, serial input or time; opening the serial port, or closing it
//   (its output drains first); any operation on a file or a file name,
//   down to each read, write and close (a slow or full file system, the
//   sync of a report put in place). The operator then sees the stage at
//   work, not a stale or blank screen;
// - before the bell, which belongs to the screen it comes with, and before
//   the terminal is given back at the end;
// - at the step boundaries of work that does not wait (a long edit), at
//   most every 50 ms, so that the work does not spend its time drawing;
// - after a wait in which the terminal asked to be drawn whole (it was
//   resized, or given back while the program was stopped).
// Only what changed is sent (platform/console_output.h), so presenting when
// nothing did costs little.

#include <cstdint>

#include "platform/console_output.h"
#include "platform/scaled_clock.h"

namespace skyrelay {

enum class ScreenMoment {
  // A wait, or a file or serial port operation that may block.
  blocking,
  // The bell is about to sound.
  bell,
  // The terminal is about to be given back.
  ending,
  // A step boundary.
  step,
  // A wait has ended.
  woken,
};

class ScreenSchedule {
 public:
  // How long, in real nanoseconds, a run of steps without a wait goes
  // without showing the console.
  static constexpr std::int64_t default_step_interval = 50'000'000;

  ScreenSchedule(ConsoleOutput& output, const ScaledClock& clock,
                 std::int64_t step_interval = default_step_interval)
      : output_(output), clock_(clock), step_interval_(step_interval) {}

  void at(ScreenMoment moment);

 private:
  ConsoleOutput& output_;
  const ScaledClock& clock_;
  std::int64_t step_interval_;
};

}  // namespace skyrelay
