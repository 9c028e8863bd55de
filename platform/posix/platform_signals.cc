#include "platform/posix/platform_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <initializer_list>
#include <system_error>

#include "platform/posix/interrupt_signals.h"
#include "platform/posix/terminal_restore.h"
#include "platform/posix/replacement_file.h"
#include "platform/posix/uucp_lock.h"

namespace skyrelay {
namespace {

// Every signal whose default action ends the process, but those the
// program takes itself (SIGINT, SIGTERM, SIGHUP, SIGUSR1) and SIGPIPE,
// ignored.
constexpr std::array<int, 14> fatal_signals = {
    SIGSEGV, SIGABRT, SIGBUS,  SIGFPE,  SIGILL,  SIGSYS,  SIGTRAP,
    SIGQUIT, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGPROF, SIGVTALRM,
};
// The job-control stops: Ctrl-Z, and reading or setting the terminal from
// the background.
constexpr std::array<int, 3> stop_signals = {SIGTSTP, SIGTTIN, SIGTTOU};

std::array<struct sigaction, fatal_signals.size()> saved_fatal_actions{};
std::array<struct sigaction, stop_signals.size()> saved_stop_actions{};
struct sigaction saved_pipe_action {};

// What a signal that ends the program must not leave behind: a terminal
// in the program's modes, its lock files, half-written replacements.
void clean_up_before_signal_ends_program() {
  restore_terminal_from_signal();
  remove_uucp_locks_after_signal();
  remove_unfinished_replacements();
}

extern "C" void on_fatal_signal(int signal_number) {
  clean_up_before_signal_ends_program();
  // The handler was reset on entry: this raise ends the process as the
  // signal would have.
  raise(signal_number);
}

extern "C" void on_further_interrupt(int) {
  clean_up_before_signal_ends_program();
  _exit(5);
}

void install_handler(int signal_number, void (*handler)(int), int flags, struct sigaction* saved,
                     const sigset_t* blocked = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  if (blocked != nullptr) action.sa_mask = *blocked;
  sigaction(signal_number, &action, saved);
}

// Stops the process as the signal does without a handler, and puts the
// handler back once the process is continued.
void stop_by_default(int signal_number) {
  struct sigaction handled {};
  install_handler(signal_number, SIG_DFL, 0, &handled);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  raise(signal_number);                           // pending: the handler runs with it blocked
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);  // stopped here until continued
  sigaction(signal_number, &handled, nullptr);
}

extern "C" void on_stop_signal(int signal_number) {
  int saved_errno = errno;
  restore_terminal_from_signal();
  stop_by_default(signal_number);
  retake_terminal();
  errno = saved_errno;
}

sigset_t signal_set(std::initializer_list<int> signal_numbers) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : signal_numbers) sigaddset(&set, signal_number);
  return set;
}

sigset_t taken_signals(bool drawing) {
  sigset_t set = signal_set({SIGUSR1, SIGWINCH});
  // Whatever ran while the program was stopped, by any signal, may have
  // drawn on the terminal.
  if (drawing) sigaddset(&set, SIGCONT);
  return set;
}

// Whether the process was started with the signal ignored, as nohup
// starts it with SIGHUP; such a signal stays ignored.
bool ignored_from_start(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

// A fault that the program itself causes ends it even when ignored.
bool is_fault(int signal_number) {
  return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE || signal_number == SIGILL ||
         signal_number == SIGABRT;
}

void set_up_fatal_signals() {
  for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
    int signal_number = fatal_signals[i];
    if (!is_fault(signal_number) && ignored_from_start(signal_number)) {
      sigaction(signal_number, nullptr, &saved_fatal_actions[i]);
      continue;
    }
    install_handler(signal_number, on_fatal_signal, SA_RESETHAND | SA_NODEFER, &saved_fatal_actions[i]);
  }
}

void set_up_stop_signals(bool drawing) {
  // Blocked in the handler, a stop from the background cannot stop the
  // handler itself while it gives the terminal back.
  sigset_t blocked = signal_set({SIGTSTP, SIGTTIN, SIGTTOU});
  for (std::size_t i = 0; i < stop_signals.size(); ++i) {
    int signal_number = stop_signals[i];
    if (!drawing || ignored_from_start(signal_number)) {
      sigaction(signal_number, nullptr, &saved_stop_actions[i]);
      continue;
    }
    install_handler(signal_number, on_stop_signal, SA_RESTART, &saved_stop_actions[i], &blocked);
  }
}

}  // namespace

PlatformSignals::PlatformSignals(bool drawing) {
  catch_interrupt_signals();
  set_interrupt_actions(on_further_interrupt, restore_terminal_from_signal);
  sigset_t set = taken_signals(drawing);
  sigprocmask(SIG_BLOCK, &set, &saved_mask_);
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) {
    int error = errno;
    sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
    set_interrupt_actions(nullptr, nullptr);
    release_interrupt_signals();
    throw std::system_error(error, std::generic_category(), "signalfd");
  }
  set_up_fatal_signals();
  // A transcript reader that goes away must not kill the program while it
  // holds the line; writes to it just stop.
  install_handler(SIGPIPE, SIG_IGN, 0, &saved_pipe_action);
  set_up_stop_signals(drawing);
}

PlatformSignals::~PlatformSignals() {
  // Signals that came in since the last look are dropped with the
  // descriptor rather than delivered once they are unblocked.
  signalfd_siginfo info{};
  while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
  }
  ::close(fd_);
  for (std::size_t i = 0; i < fatal_signals.size(); ++i) {
    sigaction(fatal_signals[i], &saved_fatal_actions[i], nullptr);
  }
  sigaction(SIGPIPE, &saved_pipe_action, nullptr);
  for (std::size_t i = 0; i < stop_signals.size(); ++i) {
    sigaction(stop_signals[i], &saved_stop_actions[i], nullptr);
  }
  set_interrupt_actions(nullptr, nullptr);
  forget_interrupts();
  release_interrupt_signals();
  sigprocmask(SIG_SETMASK, &saved_mask_, nullptr);
}

void PlatformSignals::take_in(std::vector<Key>& keys, bool& resized) {
  signalfd_siginfo info{};
  while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    switch (static_cast<int>(info.ssi_signo)) {
      case SIGUSR1:
        keys.push_back(Key::f4);
        break;
      case SIGWINCH:
        resized = true;
        break;
      case SIGCONT:
        retake_terminal();
        note_repaint_due();
        break;
      default:
        break;
    }
  }
}

}  // namespace skyrelay
