/*
 * Reads the system clock in whole seconds, and puts the calling thread to sleep only for a time
 * still ahead.
 */
#include "nws/clock.h"

#include <chrono>
#include <thread>

namespace skyrelay::nws {

Seconds SystemClock::now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void SystemClock::sleep_until(Seconds when) {
  const Seconds wait = when - now();
  if (wait > 0) std::this_thread::sleep_for(std::chrono::seconds(wait));
}

}  // namespace skyrelay::nws
