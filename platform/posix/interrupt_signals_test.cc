#include "platform/posix/interrupt_signals.h"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace skyrelay {
namespace {

bool readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, 0) == 1;
}

// Every case runs in a child of its own: the handler ends processes.
using InterruptSignalsDeathTest = testing::Test;

struct SignalPair {
  const char* name;
  int first;
  int second;
};

class SecondInterrupt : public testing::TestWithParam<SignalPair> {};

// The first is latched and never taken: the second ends the program all
// the same, so that `timeout` without -k always ends a run.
TEST_P(SecondInterrupt, EndsAtOnceWithStatus5) {
  const SignalPair pair = GetParam();
  EXPECT_EXIT(
      {
        catch_interrupt_signals();
        raise(pair.first);
        std::fputs("survived the first\n", stderr);
        raise(pair.second);
        std::_Exit(2);
      },
      testing::ExitedWithCode(5), "survived the first");
}

INSTANTIATE_TEST_SUITE_P(Pairs, SecondInterrupt,
                         testing::Values(SignalPair{"IntInt", SIGINT, SIGINT}, SignalPair{"TermTerm", SIGTERM, SIGTERM},
                                         SignalPair{"IntTerm", SIGINT, SIGTERM}, SignalPair{"TermHup", SIGTERM, SIGHUP},
                                         SignalPair{"HupInt", SIGHUP, SIGINT}),
                         [](const testing::TestParamInfo<SignalPair>& pair_case) {
                           return std::string(pair_case.param.name);
                         });

TEST_F(InterruptSignalsDeathTest, TheSecondCallsTheEndingActionWithItsSignal) {
  EXPECT_EXIT(
      {
        catch_interrupt_signals();
        set_interrupt_actions([](int signal_number) { _exit(signal_number == SIGTERM ? 9 : 1); }, nullptr);
        raise(SIGINT);
        raise(SIGTERM);
        std::_Exit(2);
      },
      testing::ExitedWithCode(9), "");
}

TEST_F(InterruptSignalsDeathTest, OnceF1IsTakenTheFirstEndsAtOnce) {
  EXPECT_EXIT(
      {
        catch_interrupt_signals();
        set_abort_in_force(true);
        raise(SIGHUP);
        std::_Exit(2);
      },
      testing::ExitedWithCode(5), "");
}

// A restart arms F1 afresh: the interrupt that F1 took counts no more, but
// one still waiting to be taken does.
TEST_F(InterruptSignalsDeathTest, AFreshF1ForgetsOnlyTheInterruptItTook) {
  EXPECT_EXIT(
      {
        catch_interrupt_signals();
        raise(SIGINT);
        if (take_interrupt_signal() == 0) std::_Exit(1);
        set_abort_in_force(true);
        set_abort_in_force(false);
        raise(SIGTERM);
        if (take_interrupt_signal() == 0) std::_Exit(2);
        std::fputs("first again\n", stderr);
        set_abort_in_force(false);  // nothing was taken: still one seen
        raise(SIGTERM);
        std::_Exit(3);
      },
      testing::ExitedWithCode(5), "first again");
}

// One lost session brings a hang-up from the kernel and another from the
// shell: one F1, the terminal given back once. An interrupt after it is a
// second one.
TEST_F(InterruptSignalsDeathTest, RepeatedHangUpsCountAsOne) {
  EXPECT_EXIT(
      {
        catch_interrupt_signals();
        static int give_backs = 0;
        set_interrupt_actions(nullptr, [] { ++give_backs; });
        if (terminal_hung_up()) std::_Exit(1);
        raise(SIGHUP);
        raise(SIGHUP);
        raise(SIGHUP);
        if (!terminal_hung_up() || give_backs != 1) std::_Exit(2);
        if (take_interrupt_signal() == 0 || take_interrupt_signal() != 0) std::_Exit(3);
        std::fputs("one hang-up\n", stderr);
        raise(SIGTERM);
        std::_Exit(4);
      },
      testing::ExitedWithCode(5), "one hang-up");
}

TEST_F(InterruptSignalsDeathTest, SignalsIgnoredFromTheStartStayIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGINT, SIG_IGN);  // a background job of a shell script
        signal(SIGHUP, SIG_IGN);  // nohup
        catch_interrupt_signals();
        raise(SIGINT);
        raise(SIGHUP);
        raise(SIGINT);
        if (take_interrupt_signal() != 0 || terminal_hung_up()) std::_Exit(1);
        std::fputs("ignored\n", stderr);
        raise(SIGTERM);
        raise(SIGTERM);
        std::_Exit(2);
      },
      testing::ExitedWithCode(5), "ignored");
}

// From the first instruction of main, an interrupt is latched instead of
// killing the program, even one its parent left blocked, and SIGUSR1 waits
// blocked for the platform.
TEST_F(InterruptSignalsDeathTest, CaughtFromTheStart) {
  EXPECT_EXIT(
      {
        sigset_t parents;
        sigemptyset(&parents);
        sigaddset(&parents, SIGTERM);
        sigprocmask(SIG_BLOCK, &parents, nullptr);
        catch_signals_from_start();
        raise(SIGUSR1);
        sigset_t pending;
        sigpending(&pending);
        if (!sigismember(&pending, SIGUSR1)) std::_Exit(1);
        raise(SIGTERM);
        if (!readable(interrupt_wake_fd())) std::_Exit(3);
        if (take_interrupt_signal() == 0) std::_Exit(4);
        if (readable(interrupt_wake_fd())) std::_Exit(5);
        std::_Exit(7);
      },
      testing::ExitedWithCode(7), "");
}

TEST(InterruptSignals, ReleasingPutsBackWhatTheFirstCatchFound) {
  struct sigaction found {};
  sigaction(SIGTERM, nullptr, &found);
  ASSERT_EQ(found.sa_handler, SIG_DFL);
  catch_interrupt_signals();
  catch_interrupt_signals();
  release_interrupt_signals();
  struct sigaction during {};
  sigaction(SIGTERM, nullptr, &during);
  EXPECT_NE(during.sa_handler, SIG_DFL);
  release_interrupt_signals();
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction after {};
    sigaction(signal_number, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL) << sigabbrev_np(signal_number);
  }
  release_interrupt_signals();  // one too many changes nothing
  catch_interrupt_signals();
  sigaction(SIGTERM, nullptr, &during);
  EXPECT_NE(during.sa_handler, SIG_DFL);
  release_interrupt_signals();
}

}  // namespace
}  // namespace skyrelay
