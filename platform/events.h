#pragma once

// The three event traps: F1, F4 and the one-shot time-out. Events are
// latched whenever they happen and taken only at step boundaries, one per
// boundary. Taking an event holds its trap and runs its handler; handlers
// that abandon the interrupted step do so by throwing StageInterrupt.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace skyrelay {

enum class TrapState { off, on, held };

class Events {
 public:
  using Handler = std::function<void()>;

  explicit Events(Platform& platform);

  void key_arm(Key key, Handler handler);
  // Switching on delivers an event latched while the trap was held.
  void key_enable(Key key);
  // Switching off forgets a latched event.
  void key_disable(Key key);
  TrapState key_state(Key key) const;
  // The signal behind the press of the key that was taken last ("SIGTERM"),
  // or empty when the key itself was pressed; for its handler to say so.
  const std::string& signal_behind(Key key) const { return trap(key).taken_signal; }

  // Cancels any pending time-out and starts a countdown of 1 to 86400
  // seconds; raises error 5 outside that range.
  void timeout_arm(long seconds, Handler handler);

  // A step boundary: takes in new key presses and takes at most one
  // latched event, running its handler.
  void boundary();
  // One round of a wait loop: a boundary, then blocking until the next
  // deadline or input, then another boundary.
  void idle();
  // Waits out a pause of the given seconds on the time-out trap; events
  // stay live throughout.
  void pause(long seconds);
  // The one bounded wait: round after round until ready() holds or the
  // given milliseconds have passed, whatever arrives meanwhile; events stay
  // live throughout and the time-out trap is left alone. True when ready()
  // held before the bound.
  bool wait_for(Millis limit, const std::function<bool()>& ready);
  // The same, until a point of the clock; for a bound that several waits
  // share (the dial's, counted from the dial line).
  bool wait_until(Millis deadline, const std::function<bool()>& ready);

  // Runs before each blocking wait, for example to flush buffered files.
  void set_before_wait(std::function<void()> hook) { before_wait_ = std::move(hook); }

 private:
  struct KeyTrap {
    TrapState state = TrapState::off;
    bool latched = false;
    std::string latched_signal;
    std::string taken_signal;
    Handler handler;
  };
  struct TimeoutTrap {
    TrapState state = TrapState::off;
    bool latched = false;
    std::optional<Millis> deadline;
    Handler handler;
  };
  KeyTrap& trap(Key key) { return key == Key::f1 ? f1_ : f4_; }
  const KeyTrap& trap(Key key) const { return key == Key::f1 ? f1_ : f4_; }
  void take_in_keys();
  void take_in_timeout();
  bool take_key(KeyTrap& key);
  // One round that blocks no later than the given point of the clock.
  void idle_until(Millis latest);

  Platform& platform_;
  KeyTrap f1_;
  KeyTrap f4_;
  TimeoutTrap timeout_;
  std::function<void()> before_wait_;
  // The presses a boundary takes in; its room serves every boundary.
  std::vector<KeyPress> presses_;
};

}  // namespace skyrelay
