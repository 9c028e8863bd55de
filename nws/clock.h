// The clock of the NWS client: what time it is and a wait until a time
// (the pause before a retry). The machine's in system_clock.h; tests use a
// virtual one whose waits cost no real time.

#ifndef NWS_CLOCK_H
#define NWS_CLOCK_H

#include "nws/times.h"

namespace skyrelay::nws {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Seconds now() = 0;
  virtual void sleep_until(Seconds when) = 0;
};

class SystemClock : public Clock {
 public:
  Seconds now() override;
  void sleep_until(Seconds when) override;
};

}  // namespace skyrelay::nws

#endif
