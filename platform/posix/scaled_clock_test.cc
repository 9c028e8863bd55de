#include "platform/posix/scaled_clock.h"

#include <gtest/gtest.h>

#include <optional>

namespace skyrelay {
namespace {

constexpr std::int64_t day_in_nanoseconds = 24LL * 60 * 60 * 1'000'000'000;

struct ScaleCase {
  const char* text;
  std::optional<double> scale;
};

class TimeScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(TimeScale, IsParsedFromTheEnvironmentText) { EXPECT_EQ(parse_time_scale(GetParam().text), GetParam().scale); }

INSTANTIATE_TEST_SUITE_P(Values, TimeScale,
                         testing::Values(ScaleCase{nullptr, 1}, ScaleCase{"", 1}, ScaleCase{"20", 20},
                                         ScaleCase{"0.5", 0.5}, ScaleCase{"1e3", 1000}, ScaleCase{"0", std::nullopt},
                                         ScaleCase{"-4", std::nullopt}, ScaleCase{"fast", std::nullopt},
                                         ScaleCase{"20x", std::nullopt}, ScaleCase{"inf", std::nullopt},
                                         ScaleCase{"nan", std::nullopt}));

TEST(TimeScale, RealWaitsFollowTheScaleAndStayBounded) {
  EXPECT_EQ(real_wait_nanoseconds(30'000, 0.01), 300'000'000);  // 30 s become 0.3 s
  EXPECT_EQ(real_wait_nanoseconds(3000, 0.001), 3'000'000);
  EXPECT_EQ(real_wait_nanoseconds(3000, 2), 6'000'000'000);
  EXPECT_EQ(real_wait_nanoseconds(1, 1.0 / 3), 333'334);  // rounded up
  EXPECT_EQ(real_wait_nanoseconds(-5, 1), 0);
  EXPECT_EQ(real_wait_nanoseconds(86'400'000, 1e300), day_in_nanoseconds);
  EXPECT_EQ(real_wait_nanoseconds(86'400'000, 1e9), day_in_nanoseconds);
}

// A deadline past is no wait, and one far ahead blocks at most a day of
// program time at a time, however the clock is scaled.
TEST(ScaledClock, AWaitForADeadlineIsBounded) {
  ScaledClock clock(1);
  EXPECT_EQ(clock.real_nanoseconds_until(clock.now() - 5), 0);
  EXPECT_EQ(clock.real_nanoseconds_until(clock.now() + 10 * 86'400'000LL), day_in_nanoseconds);
  ScaledClock fast(0.5);
  EXPECT_EQ(fast.real_nanoseconds_until(fast.now() + 10 * 86'400'000LL), day_in_nanoseconds / 2);
}

// The steps of an edit time their look for keys and their pictures by the
// coarse clock against times read from the fine one: it must never run
// ahead of the fine clock read after it, and it counts from the same start
// (a read of the fine clock before it is at most a few ticks of the kernel
// ahead; a pause between the reads only widens the margin the other way).
TEST(ScaledClock, TheCoarseClockLagsTheFineOneALittle) {
  ScaledClock clock(0.001);
  constexpr std::int64_t ticks = 50'000'000;
  for (int round = 0; round < 10'000; ++round) {
    const std::int64_t before = clock.real_nanoseconds();
    const std::int64_t coarse = clock.coarse_real_nanoseconds();
    const std::int64_t after = clock.real_nanoseconds();
    ASSERT_LE(coarse, after);
    ASSERT_GT(coarse, before - ticks);
  }
}

}  // namespace
}  // namespace skyrelay
