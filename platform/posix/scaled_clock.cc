#include "platform/posix/scaled_clock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace skyrelay {
namespace {

constexpr std::int64_t nanoseconds_per_milli = 1'000'000;
// Longest single block, in program and in real time; a later call simply
// blocks again.
constexpr Millis longest_wait = 24LL * 60 * 60 * 1000;
constexpr double longest_real_wait = 24.0 * 60 * 60 * 1e9;

}  // namespace

std::optional<double> parse_time_scale(const char* text) {
  if (text == nullptr || *text == '\0') return 1;
  char* end = nullptr;
  errno = 0;
  double scale = std::strtod(text, &end);
  bool valid = errno == 0 && *end == '\0' && is_valid_time_scale(scale);
  if (!valid) return std::nullopt;
  return scale;
}

double time_scale_setting(const char* value) {
  std::optional<double> scale = parse_time_scale(value);
  if (!scale) {
    throw std::invalid_argument(std::string("SKYRELAY_TIME_SCALE must be a positive number, not \"") + value + "\"");
  }
  return *scale;
}

bool is_valid_time_scale(double scale) { return std::isfinite(scale) && scale > 0; }

std::int64_t real_wait_nanoseconds(Millis left, double time_scale) {
  // Rounded up, so that the program's clock has reached the deadline when
  // the wait times out; bounded, so that a huge scale cannot overflow.
  double nanoseconds = std::ceil(static_cast<double>(std::max<Millis>(left, 0)) * nanoseconds_per_milli * time_scale);
  return static_cast<std::int64_t>(std::min(nanoseconds, longest_real_wait));
}

WallTime local_wall_time() {
  std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

ScaledClock::ScaledClock(double time_scale) : time_scale_(time_scale) { clock_gettime(CLOCK_MONOTONIC, &started_); }

std::int64_t ScaledClock::real_nanoseconds() const { return since_start(CLOCK_MONOTONIC); }


Millis ScaledClock::now() const {
  double program_millis = static_cast<double>(real_nanoseconds()) / time_scale_ / nanoseconds_per_milli;
  // A tiny scale saturates rather than overflows.
  return static_cast<Millis>(std::min(program_millis, 1e18));
}

std::int64_t ScaledClock::real_nanoseconds_until(Millis deadline) const {
  Millis left = std::clamp<Millis>(deadline - now(), 0, longest_wait);
  return real_wait_nanoseconds(left, time_scale_);
}

}  // namespace skyrelay
