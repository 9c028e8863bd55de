#pragma once

// The program's clock on Linux. Every pause lasts time_scale times its
// length, so that a test or a demo can run a whole call in seconds; the
// program's milliseconds run 1 / time_scale times as fast as real ones.

#include <cstdint>
#include <ctime>
#include <optional>

#include "platform/platform.h"

namespace skyrelay {

// The time scale a SKYRELAY_TIME_SCALE value asks for, the factor applied
// to the length of every pause (0.01 makes a 30-second pause 0.3 s): 1 when it is absent
// or empty, nothing when it is not a positive finite number.
std::optional<double> parse_time_scale(const char* text);
// The scale a SKYRELAY_TIME_SCALE value asks for; raises
// std::invalid_argument, naming the setting, for a value that is not a
// positive number.
double time_scale_setting(const char* value);
// Whether a scale can be used: a positive finite number.
bool is_valid_time_scale(double scale);
// How long, in real nanoseconds, a wait of left program milliseconds lasts.
std::int64_t real_wait_nanoseconds(Millis left, double time_scale);

// The local date and time of day.
WallTime local_wall_time();

// The monotonic clock since construction, in real nanoseconds and in
// scaled program milliseconds.
class ScaledClock {
 public:
  explicit ScaledClock(double time_scale);

  Millis now() const;
  std::int64_t real_nanoseconds() const;
  // The same from the clock the kernel advances at each of its ticks (a
  // few milliseconds): never ahead of real_nanoseconds(), and a fraction
  // of its cost, for the checks made at every step of a long edit.
  std::int64_t coarse_real_nanoseconds() const { return since_start(CLOCK_MONOTONIC_COARSE); }
  // How long, in real nanoseconds, waiting for the deadline lasts, at most
  // a day; a later wait simply blocks again.
  std::int64_t real_nanoseconds_until(Millis deadline) const;
  double time_scale() const { return time_scale_; }

 private:
  std::int64_t since_start(clockid_t clock) const {
    timespec now{};
    clock_gettime(clock, &now);
    return (static_cast<std::int64_t>(now.tv_sec) - started_.tv_sec) * 1'000'000'000 + (now.tv_nsec - started_.tv_nsec);
  }

  double time_scale_;
  timespec started_{};
};

}  // namespace skyrelay
