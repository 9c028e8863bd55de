/*
 * Drives the emulated modem from the virtual clock: bytes the program writes go in, and pump()
 * advances the modem to the present, sends what is due and schedules itself for the next byte.
 * Times are converted between the platform's milliseconds and the modem's nanoseconds.
 */
#include "tests/support/modem_sim_peer.h"

#include <algorithm>
#include <string>
#include <utility>

#include "tools/modem-sim/report_directory.h"

namespace skyrelay::testing {

namespace {

using modem_sim::Nanos;

constexpr Nanos::rep nanos_per_milli = 1'000'000;

Nanos as_nanos(Millis at) { return Nanos(at * nanos_per_milli); }

// The first millisecond at which the byte due at `at` has come.
Millis as_millis_rounded_up(Nanos at) { return (at.count() + nanos_per_milli - 1) / nanos_per_milli; }

}  // namespace

ModemSimPeer::ModemSimPeer(SimPlatform& platform, const modem_sim::SimConfig& config, modem_sim::ReportLookup reports)
    : platform_(platform), modem_(config, std::move(reports)) {
  platform_.set_peer(this);
}

void ModemSimPeer::on_open(SimLine&) {
  modem_.port_reopened();
  pump();
}

void ModemSimPeer::on_bytes(SimLine& line, std::string_view bytes) {
  modem_.receive(bytes, as_nanos(line.now()));
  pump();
}

void ModemSimPeer::pump() {
  const Millis now = platform_.now();
  modem_.advance(as_nanos(now));
  const std::string due = modem_.take_output();
  if (!due.empty()) platform_.line().send(due);
  const std::optional<Nanos> next = modem_.next_due();
  if (!next) return;
  // At least one millisecond ahead, because an action set for the present would run again in the
  // same pass over due actions. A byte due at 1,500,000 ns is fetched at 2 ms.
  const Millis wake = std::max(now + 1, as_millis_rounded_up(*next));
  // An earlier wake-up already set finds the rest when it comes.
  if (wake_at_ && *wake_at_ >= now && *wake_at_ <= wake) return;
  wake_at_ = wake;
  platform_.at_time(wake, [this, wake] {
    // An older wake-up must not clear the record of a newer one.
    if (wake_at_ == wake) wake_at_.reset();
    pump();
  });
}

modem_sim::ReportLookup demo_reports() { return modem_sim::reports_from_directory(MODEM_SIM_REPORTS_DIR); }

}  // namespace skyrelay::testing
