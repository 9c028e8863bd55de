#pragma once

#include <functional>

#include "platform/runtime_error.h"

namespace skyrelay::testing {

// The number of the run-time error the operation raises; 0 when it
// raises none.
inline int error_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const RuntimeError& error) {
    return error.number();
  }
  return 0;
}

}  // namespace skyrelay::testing
