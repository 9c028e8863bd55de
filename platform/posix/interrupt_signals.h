#pragma once

// SIGINT, SIGTERM and SIGHUP: the signals that ask the program to end.
// The first is latched and taken as F1 between the program's steps, like
// the key. A second one ends the program at once with status 5, whether
// or not the first was taken yet, and so does any of them once F1 has been
// taken: a run that is asked twice always ends.
//
// SIGHUP also means that the terminal has gone (the line or the SSH
// session dropped): the terminal is given back at once and nothing more is
// drawn on it or read from it. One lost session brings several hang-ups
// (from the kernel, from the shell passing it on), so further SIGHUPs
// count as the same one.
//
// The signals are handled as they come, not blocked: a program busy in a
// long step still ends at once on the second. A signal ignored from the
// start (nohup, a background job of a shell script) stays ignored.

#include <atomic>

namespace skyrelay {

// What the handler sets, read by the functions below; a step reads them
// through interrupt_news().
namespace interrupt_flags {
extern std::atomic<int> pending;  // the signal that came, not yet taken as F1; 0 for none
extern std::atomic<int> hung_up;  // SIGHUP came
}  // namespace interrupt_flags

// Whether take_interrupt_signal() or terminal_hung_up() has anything to
// tell: two reads of memory, cheap enough for every step of a long edit.
inline bool interrupt_news() {
  return interrupt_flags::pending.load(std::memory_order_relaxed) != 0 ||
         interrupt_flags::hung_up.load(std::memory_order_relaxed) != 0;
}

// The first thing main does: from here on the three signals are the
// program's, and SIGUSR1 (F4) waits, blocked, until the platform takes it.
void catch_signals_from_start();

// Installs the handler of the three signals and unblocks them. Calls nest:
// the actions found by the first are put back when every caller has
// released them.
void catch_interrupt_signals();
void release_interrupt_signals();

// What the handler calls; both must be safe in a signal handler. end_now
// ends the program at once on a further interrupt and does not return
// (without one the handler calls _exit(5)); give_back_terminal leaves the
// terminal as it was found, on a hang-up. Null for none.
void set_interrupt_actions(void (*end_now)(int), void (*give_back_terminal)());

// A descriptor that becomes readable when an interrupt comes, for a wait
// to watch; -1 when there is none.
int interrupt_wake_fd();

// The number of the signal that came since the last call (it is taken as
// F1 once); 0 for none. Reads a flag; only a signal that came makes it
// empty the wake descriptor.
int take_interrupt_signal();
// Empties the wake descriptor, for a wait that found it readable.
void drain_interrupt_wake();
// Whether SIGHUP came: the terminal is gone.
bool terminal_hung_up();

// F1 has been taken (true): from now on any interrupt ends the program at
// once. Or F1 is armed afresh (false): the next interrupt is a first one.
void set_abort_in_force(bool in_force);

// Forgets every interrupt and hang-up seen, as at the start.
void forget_interrupts();

}  // namespace skyrelay
