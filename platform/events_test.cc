/*
 * Drives the event traps through waits, pauses and time-outs on a simulated machine whose virtual
 * clock the tests read back, so each result is an exact millisecond. Presses are scripted ahead
 * with press_at, then the clock is moved on by idle, pause or wait_for. Handlers either count
 * their calls or throw Interrupted, which unwinds out of the wait as an abandoned step would.
 * Arming and enabling a key are separate calls, and both must come before a press that is meant to
 * count.
 */
#include "platform/events.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/runtime_error.h"
#include "tests/support/sim_platform.h"

namespace skyrelay {
namespace {

using testing::SimPlatform;

// Thrown by key handlers to leave the step under way. It holds only a pointer, which outlives the
// unwinding because the tests pass string literals.
struct Interrupted {
  const char* by;
};

class EventsTest : public ::testing::Test {
 protected:
  // Idles until a handler interrupts, or gives up after the time.
  const char* idle_until_interrupted(Millis limit) {
    try {
      while (platform.now() < limit) events.idle();
    } catch (const Interrupted& interrupted) {
      return interrupted.by;
    }
    return "nothing";
  }
  // Declared before events, which is built from it and keeps a reference to it; the order of
  // members is the order of construction.
  SimPlatform platform;
  Events events{platform};
};

TEST_F(EventsTest, ReArmingReplacesTheDeadline) {
  int fired = 0;
  Millis fired_at = 0;
  events.timeout_arm(5, [&] {
    ++fired;
    fired_at = platform.now();
  });
  while (platform.now() < 3000) events.idle();
  // Armed at 3000, so the new deadline is 3000 + 10 000 = 13 000. A first countdown that survived
  // would fire at 5000 and make the count 2.
  events.timeout_arm(10, [&] {
    ++fired;
    fired_at = platform.now();
  });
  while (platform.now() < 30000) events.idle();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(fired_at, 13000);
}

struct BoundedWaitCase {
  const char* name;
  // When the awaited thing comes, or never.
  std::optional<Millis> ready_at;
  bool ready;
  Millis ended_at;
};

// Found by GoogleTest through argument-dependent lookup, so a failing case is shown by its name
// rather than as raw bytes.
void PrintTo(const BoundedWaitCase& wait, std::ostream* out) { *out << wait.name; }

class BoundedWait : public EventsTest, public ::testing::WithParamInterface<BoundedWaitCase> {};

// The bound holds however often the wait wakes for something else, and a
// pending time-out is neither taken nor disturbed by it.
TEST_P(BoundedWait, EndsAtTheBoundOrWhenReady) {
  const BoundedWaitCase& wait = GetParam();
  int fired = 0;
  // 500 seconds lies past the 300-second bound: the count must still be 0 when the wait ends, and
  // become 1 once the clock has passed 500 000.
  events.timeout_arm(500, [&] { ++fired; });
  // F1 is never armed here, so the presses only wake the wait early and run no handler.
  for (Millis key = 1000; key < 400'000; key += 2000) platform.press_at(key, Key::f1);
  const bool ready = events.wait_for(300'000, [&] { return wait.ready_at && platform.now() >= *wait.ready_at; });
  EXPECT_EQ(ready, wait.ready);
  EXPECT_EQ(platform.now(), wait.ended_at);
  EXPECT_EQ(fired, 0);
  while (platform.now() < 501'000) events.idle();
  EXPECT_EQ(fired, 1);
}

// ReadyEarly comes due at 42 000, between the presses at 41 000 and 43 000, so the wait has to
// notice it without the help of a key. ReadyAtOnce holds before any blocking, so the clock must
// stay at 0.
INSTANTIATE_TEST_SUITE_P(Bounds, BoundedWait,
                         ::testing::Values(BoundedWaitCase{"NeverReady", std::nullopt, false, 300'000},
                                           BoundedWaitCase{"ReadyEarly", 42'000, true, 42'000},
                                           BoundedWaitCase{"ReadyAtOnce", 0, true, 0}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(EventsTest, TimeoutOutsideItsRangeRaisesError5) {
  EXPECT_THROW(events.timeout_arm(0, [] {}), RuntimeError);
  EXPECT_THROW(events.timeout_arm(86401, [] {}), RuntimeError);
}

TEST_F(EventsTest, AKeyPressedWhileItsTrapIsOffIsLost) {
  // Arming alone leaves the trap off. The press at 100 is taken in and dropped by the rounds
  // before 1000, so enabling the trap later finds nothing to deliver.
  events.key_arm(Key::f4, [] { throw Interrupted{"F4"}; });
  platform.press_at(100, Key::f4);
  while (platform.now() < 1000) events.idle();
  events.key_enable(Key::f4);
  EXPECT_STREQ(idle_until_interrupted(5000), "nothing");
}

TEST_F(EventsTest, AKeyActsOnceThenItsTrapIsHeld) {
  events.key_arm(Key::f1, [] { throw Interrupted{"F1"}; });
  events.key_enable(Key::f1);
  platform.press_at(500, Key::f1);
  // Comes while the trap is still held from the press at 500, since a handler that throws does not
  // release it; it is latched, not acted on.
  platform.press_at(1500, Key::f1);
  EXPECT_STREQ(idle_until_interrupted(5000), "F1");
  EXPECT_EQ(events.key_state(Key::f1), TrapState::held);
  EXPECT_STREQ(idle_until_interrupted(5000), "nothing");
}

TEST_F(EventsTest, HeldTrapDeliversItsLatchWhenSwitchedOnAgain) {
  int taken = 0;
  events.key_arm(Key::f1, [&] { ++taken; });
  events.key_enable(Key::f1);
  platform.press_at(100, Key::f1);
  // The press at 100 is taken and holds the trap, so this one waits as a latch until key_enable,
  // and the next boundary delivers it.
  platform.press_at(200, Key::f1);
  while (platform.now() < 1000) events.idle();
  EXPECT_EQ(taken, 1);
  events.key_enable(Key::f1);
  events.boundary();
  EXPECT_EQ(taken, 2);
}

TEST_F(EventsTest, KeysStayLiveDuringAPause) {
  events.key_arm(Key::f1, [] { throw Interrupted{"F1"}; });
  events.key_enable(Key::f1);
  platform.press_at(20000, Key::f1);
  try {
    events.pause(30);
    FAIL() << "the pause ran out";
  } catch (const Interrupted&) {
    EXPECT_EQ(platform.now(), 20000);
  }
}

TEST_F(EventsTest, APauseCostsNoRealWaitsBeyondItsLength) {
  events.pause(180);
  EXPECT_EQ(platform.now(), 180000);
  // One wait a second, and one to spare.
  EXPECT_LE(platform.waits(), 181);
}

TEST_F(EventsTest, AnAbandonedPauseLeavesNothingBehind) {
  events.key_arm(Key::f1, [] { throw Interrupted{"F1"}; });
  events.key_enable(Key::f1);
  platform.press_at(1000, Key::f1);
  // Abandoned at 1000, four seconds before the pause would have ended. The later pause must count
  // its own 2 seconds from 10 000 and end at 12 000.
  EXPECT_THROW(events.pause(5), Interrupted);
  // The stale pause runs out later without touching the abandoned step.
  while (platform.now() < 10000) events.idle();
  events.pause(2);
  EXPECT_EQ(platform.now(), 12000);
}

}  // namespace
}  // namespace skyrelay
