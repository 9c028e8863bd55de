// The time as the gateway's calls see it: the machine's steady clock, or a
// virtual one in tests, so that a bound of minutes costs no real time.
#pragma once

#include "wxgate/source.h"

namespace wxgate {

class GateClock {
 public:
  virtual ~GateClock() = default;
  virtual Deadline now() const = 0;
};

class SteadyClock final : public GateClock {
 public:
  Deadline now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace wxgate
