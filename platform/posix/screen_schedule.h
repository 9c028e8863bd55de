#pragma once

// When the terminal is brought up to date with the console: the one place
// that decides it. The program prints to the console as it goes; the
// terminal shows what it printed
// - before anything that may keep the program waiting long: a wait for
//   keys, signals, serial input or time; opening the serial port, or
//   closing it (its output drains first); opening, closing (the sync of a
//   report put in place), removing or looking up a file. The operator then
//   sees the stage at work, not a stale or blank screen;
// - before the bell, which belongs to the screen it comes with, and before
//   the terminal is given back at the end;
// - at the step boundaries of work that does not wait, and before each
//   read or write of a file (a long edit does both for every line), at
//   most every 50 ms, so that the work does not spend its time drawing;
// - after a wait in which the terminal asked to be drawn whole (it was
//   resized, or given back while the program was stopped).
// Only what changed is sent (platform/posix/console_output.h), so presenting when
// nothing did costs little.

#include <cstdint>

#include "platform/posix/console_output.h"
#include "platform/posix/scaled_clock.h"

namespace skyrelay {

enum class ScreenMoment {
  // A wait, or a file or serial port operation that may take long
  // (Blocking::may_take_long).
  blocking,
  // A read or write of a file (Blocking::transfer).
  transfer,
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
  // How long, in real nanoseconds, a run of steps and transfers without a
  // wait goes without showing the console.
  static constexpr std::int64_t default_step_interval = 50'000'000;

  ScreenSchedule(ConsoleOutput& output, const ScaledClock& clock, std::int64_t step_interval = default_step_interval)
      : output_(output), clock_(clock), step_interval_(step_interval) {}

  void at(ScreenMoment moment);
  // The same, at a moment whose time on the real clock the caller has
  // just read.
  void at(ScreenMoment moment, std::int64_t real_now);

 private:
  ConsoleOutput& output_;
  const ScaledClock& clock_;
  std::int64_t step_interval_;
};

}  // namespace skyrelay
