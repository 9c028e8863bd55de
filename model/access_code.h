#pragma once

#include <string>

namespace skyrelay {

// Supplies the access code with which a build answers a bare ">" of the
// service. Only the skyrelay build links an implementation; skyrelay-np
// runs without one and sends nothing.
class AccessCode {
 public:
  virtual ~AccessCode() = default;
  // Four capital letters.
  virtual std::string code() const = 0;
};

}  // namespace skyrelay
