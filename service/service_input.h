#pragma once

// The service's characters in the order they arrived: first what the dial
// stage took from the port together with the CONNECT result, then the
// port. A host that greets the moment the call is up is heard this way.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "model/run_context.h"

namespace skyrelay {

class ServiceInput {
 public:
  explicit ServiceInput(std::string carried) : carried_(std::move(carried)) {}

  // Takes events, then blocks turn by turn until a character is waiting;
  // false when none came before the deadline.
  bool await(RunContext& run, Millis deadline);
  // Takes the next character; await() first.
  std::string read_char(RunContext& run);
  // The characters waiting now, in order, without taking any; valid until
  // the next call.
  std::string_view waiting(RunContext& run);
  // Takes the first count characters of waiting().
  void skip(RunContext& run, std::size_t count);

 private:
  bool carrying() const { return next_ < carried_.size(); }

  std::string carried_;
  std::size_t next_ = 0;
};

}  // namespace skyrelay
