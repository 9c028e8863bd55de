#include "platform/posix/interrupt_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace skyrelay {

namespace interrupt_flags {
std::atomic<int> pending{0};
std::atomic<int> hung_up{0};
}  // namespace interrupt_flags

namespace {

using interrupt_flags::hung_up;
using interrupt_flags::pending;

constexpr std::array<int, 3> interrupts = {SIGINT, SIGTERM, SIGHUP};
constexpr int status_at_once = 5;

static_assert(std::atomic<int>::is_always_lock_free, "flags are read in a signal handler");
static_assert(std::atomic<void (*)(int)>::is_always_lock_free, "actions are read in a signal handler");

std::atomic<int> seen{0};            // one came since the start or a fresh F1
std::atomic<int> abort_in_force{0};  // F1 has been taken
std::atomic<void (*)(int)> end_now_action{nullptr};
std::atomic<void (*)()> give_back_action{nullptr};
std::atomic<int> wake_read_fd{-1};
std::atomic<int> wake_write_fd{-1};

int catch_depth = 0;
std::array<struct sigaction, interrupts.size()> found_actions{};
std::array<bool, interrupts.size()> installed{};

[[noreturn]] void end_now(int signal_number) {
  if (auto action = end_now_action.load()) action(signal_number);
  _exit(status_at_once);
}

void wake() {
  int fd = wake_write_fd.load();
  if (fd < 0) return;
  const char byte = 1;
  ssize_t ignored = ::write(fd, &byte, 1);  // a full pipe wakes already
  (void)ignored;
}

extern "C" void on_interrupt(int signal_number) {
  const int saved_errno = errno;
  if (signal_number == SIGHUP) {
    if (hung_up.exchange(1) == 1) {
      errno = saved_errno;
      return;
    }
    if (auto give_back = give_back_action.load()) give_back();
  }
  if (seen.exchange(1) == 1 || abort_in_force.load() == 1) end_now(signal_number);
  pending.store(signal_number);
  wake();
  errno = saved_errno;
}

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : interrupts) sigaddset(&set, signal_number);
  return set;
}

void open_wake_pipe() {
  if (wake_read_fd.load() >= 0) return;
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return;
  wake_write_fd.store(ends[1]);
  wake_read_fd.store(ends[0]);
}

void drain_wake_pipe() {
  int fd = wake_read_fd.load();
  if (fd < 0) return;
  std::array<char, 64> bytes;
  while (::read(fd, bytes.data(), bytes.size()) > 0) {
  }
}

}  // namespace

void catch_signals_from_start() {
  sigset_t later;
  sigemptyset(&later);
  sigaddset(&later, SIGUSR1);
  sigprocmask(SIG_BLOCK, &later, nullptr);
  catch_interrupt_signals();
}

void catch_interrupt_signals() {
  if (catch_depth++ > 0) return;
  open_wake_pipe();
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  action.sa_flags = SA_RESTART;
  // One at a time: the second runs when the first has counted.
  action.sa_mask = interrupt_set();
  for (std::size_t i = 0; i < interrupts.size(); ++i) {
    sigaction(interrupts[i], nullptr, &found_actions[i]);
    installed[i] = found_actions[i].sa_handler != SIG_IGN;
    if (installed[i]) sigaction(interrupts[i], &action, nullptr);
  }
  // A parent may have left them blocked; blocked, a busy program could not
  // end at once.
  sigset_t set = interrupt_set();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void release_interrupt_signals() {
  if (catch_depth == 0 || --catch_depth > 0) return;
  for (std::size_t i = 0; i < interrupts.size(); ++i) {
    if (installed[i]) sigaction(interrupts[i], &found_actions[i], nullptr);
    installed[i] = false;
  }
}

void set_interrupt_actions(void (*end_now)(int), void (*give_back_terminal)()) {
  end_now_action.store(end_now);
  give_back_action.store(give_back_terminal);
}

int interrupt_wake_fd() { return wake_read_fd.load(); }

// The handler writes the wake byte after it sets the flag, and runs to its
// end before the program goes on: a byte in the pipe always belongs to a
// signal the flag still holds or one that was just taken, so the pipe
// needs emptying only then, and looking costs no system call otherwise.
int take_interrupt_signal() {
  // Read before it is taken: a step of a long edit then costs no locked
  // exchange when nothing came.
  if (pending.load() == 0) return 0;
  const int signal_number = pending.exchange(0);
  if (signal_number != 0) drain_wake_pipe();
  return signal_number;
}

void drain_interrupt_wake() { drain_wake_pipe(); }

bool terminal_hung_up() { return hung_up.load() == 1; }

void set_abort_in_force(bool in_force) {
  const int was_in_force = abort_in_force.exchange(in_force ? 1 : 0);
  // An F1 taken in a start that ends counts no more; an interrupt not yet
  // taken still does.
  if (!in_force && was_in_force == 1) seen.store(0);
}

void forget_interrupts() {
  pending.store(0);
  seen.store(0);
  hung_up.store(0);
  abort_in_force.store(0);
  drain_wake_pipe();
}

}  // namespace skyrelay
