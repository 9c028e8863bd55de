// Which calls the gateway takes on: at most max_sessions at once, and at
// most max_per_address from one address. Safe from any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "wxgate/gateway_config.h"

namespace wxgate {

enum class Admitted { yes, too_many_calls, too_many_from_address };

class Admission {
 public:
  explicit Admission(const ServiceSettings& service)
      : most_(service.max_sessions), most_per_address_(service.max_per_address) {}

  Admitted admit(const std::string& address);
  // The end of a call that admit() took on.
  void release(const std::string& address);
  int calls() const;

 private:
  int most_;
  int most_per_address_;
  mutable std::mutex mutex_;
  int calls_ = 0;
  std::map<std::string, int> per_address_;
};

// What the log says of a refusal: "bound: 64 calls at once".
std::string refusal_note(Admitted refusal, const ServiceSettings& service);

// The polite line a caller gets before a refused call is closed.
inline constexpr const char* busy_line = "\r\nWEATHERMATION is busy - please call again later.\r\n";

}  // namespace wxgate
