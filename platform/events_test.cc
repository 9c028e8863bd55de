#include "platform/events.h"

#include <gtest/gtest.h>

#include "platform/runtime_error.h"
#include "tests/support/sim_platform.h"

namespace skyrelay {
namespace {

using testing::SimPlatform;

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
  events.timeout_arm(10, [&] {
    ++fired;
    fired_at = platform.now();
  });
  while (platform.now() < 30000) events.idle();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(fired_at, 13000);
}

TEST_F(EventsTest, TimeoutOutsideItsRangeRaisesError5) {
  EXPECT_THROW(events.timeout_arm(0, [] {}), RuntimeError);
  EXPECT_THROW(events.timeout_arm(86401, [] {}), RuntimeError);
}

TEST_F(EventsTest, AKeyPressedWhileItsTrapIsOffIsLost) {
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
  EXPECT_LE(platform.waits(), 181);
}

TEST_F(EventsTest, AnAbandonedPauseLeavesNothingBehind) {
  events.key_arm(Key::f1, [] { throw Interrupted{"F1"}; });
  events.key_enable(Key::f1);
  platform.press_at(1000, Key::f1);
  EXPECT_THROW(events.pause(5), Interrupted);
  // The stale pause runs out later without touching the abandoned step.
  while (platform.now() < 10000) events.idle();
  events.pause(2);
  EXPECT_EQ(platform.now(), 12000);
}

}  // namespace
}  // namespace skyrelay
