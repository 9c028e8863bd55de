#include "platform/events.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/runtime_error.h"

namespace skyrelay {

namespace {

// How long one idle round may block when no deadline is pending; input
// ends the wait earlier.
constexpr Millis longest_idle_wait = 1000;

}  // namespace

Events::Events(Platform& platform) : platform_(platform) {}

void Events::key_arm(Key key, Handler handler) { trap(key).handler = std::move(handler); }

void Events::key_enable(Key key) { trap(key).state = TrapState::on; }

void Events::key_disable(Key key) {
  KeyTrap& key_trap = trap(key);
  key_trap.state = TrapState::off;
  key_trap.latched = false;
}

TrapState Events::key_state(Key key) const { return trap(key).state; }

void Events::timeout_arm(long seconds, Handler handler) {
  if (seconds < 1 || seconds > 86400) throw RuntimeError(error_number::illegal_function_call);
  timeout_.state = TrapState::on;
  timeout_.latched = false;
  timeout_.deadline = platform_.now() + seconds * 1000;
  timeout_.handler = std::move(handler);
}

void Events::take_in_keys() {
  platform_.take_key_presses(presses_);
  if (presses_.empty()) return;
  for (const KeyPress& press : presses_) {
    KeyTrap& key_trap = trap(press.key);
    if (key_trap.state == TrapState::off || key_trap.latched) continue;
    key_trap.latched = true;
    key_trap.latched_signal = press.signal;
  }
  presses_.clear();
}

void Events::take_in_timeout() {
  if (!timeout_.deadline || platform_.now() < *timeout_.deadline) return;
  timeout_.deadline.reset();
  if (timeout_.state != TrapState::off) timeout_.latched = true;
}

bool Events::take_key(KeyTrap& key_trap) {
  if (key_trap.state != TrapState::on || !key_trap.latched) return false;
  key_trap.state = TrapState::held;
  key_trap.latched = false;
  key_trap.taken_signal = std::exchange(key_trap.latched_signal, {});
  if (key_trap.handler) key_trap.handler();
  return true;
}

void Events::boundary() {
  take_in_keys();
  if (timeout_.deadline) take_in_timeout();
  // Most boundaries find nothing latched and need not look further.
  if (!f1_.latched && !f4_.latched && !timeout_.latched) return;
  // F1 before F4: the operator's abort never waits behind a switch. Both
  // handlers leave the step, and F4's ends in a restart, whose start has
  // traps of its own: an F1 latched beside it would be lost with the old
  // ones. Taken first, F1 ends the run.
  if ((f1_.latched && take_key(f1_)) || (f4_.latched && take_key(f4_))) return;
  if (timeout_.state == TrapState::on && timeout_.latched) {
    timeout_.state = TrapState::held;
    timeout_.latched = false;
    if (timeout_.handler) timeout_.handler();
  }
}

void Events::idle() { idle_until(platform_.now() + longest_idle_wait); }

void Events::idle_until(Millis latest) {
  boundary();
  Millis deadline = std::min(latest, platform_.now() + longest_idle_wait);
  if (timeout_.deadline && *timeout_.deadline < deadline) deadline = *timeout_.deadline;
  if (before_wait_) before_wait_();
  platform_.wait_until(deadline);
  boundary();
}

void Events::pause(long seconds) {
  // Shared, so that a pause abandoned by another event leaves no dangling
  // handler behind.
  auto finished = std::make_shared<bool>(false);
  timeout_arm(seconds, [finished] { *finished = true; });
  while (!*finished) idle();
}

bool Events::wait_for(Millis limit, const std::function<bool()>& ready) {
  return wait_until(platform_.now() + limit, ready);
}

bool Events::wait_until(Millis deadline, const std::function<bool()>& ready) {
  boundary();
  // The bound is looked at every round, not only when nothing arrived: a
  // peer that keeps sending what ready() does not take cannot stretch it.
  while (!ready()) {
    if (platform_.now() >= deadline) return false;
    idle_until(deadline);
  }
  return true;
}

}  // namespace skyrelay
