#pragma once

// The modem and weather service of modem-sim, the emulator of the demo and
// of the end-to-end tests, on the serial line of the simulated machine: the
// same state machine, driven by the virtual clock instead of a pty and the
// real one. For scenario tests of whole calls; byte-exact scripts of odd
// replies stay with the scripted modem.

#include <optional>
#include <string_view>

#include "tests/support/sim_platform.h"
#include "tools/modem-sim/modem_sim.h"

namespace skyrelay::testing {

class ModemSimPeer : public SimPeer {
 public:
  // Attaches itself to the platform's serial line.
  ModemSimPeer(SimPlatform& platform, const modem_sim::SimConfig& config, modem_sim::ReportLookup reports);

  // Every open flushes the port, which the emulator takes as a new start.
  void on_open(SimLine& line) override;
  void on_bytes(SimLine& line, std::string_view bytes) override;

  const modem_sim::ModemSim& modem() const { return modem_; }

 private:
  // Hands the line what has come due and wakes again when the next byte
  // is due.
  void pump();

  SimPlatform& platform_;
  modem_sim::ModemSim modem_;
  std::optional<Millis> wake_at_;
};

// The sample reports that modem-sim serves in the demo.
modem_sim::ReportLookup demo_reports();

}  // namespace skyrelay::testing
