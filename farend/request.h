// What a caller may ask the service for: the local forecast of an area
// ("METRO CMH") or the state forecast summary ("FP OH").
#pragma once

#include <string>

namespace farend {

enum class RequestKind { metro, state_forecast };

struct Request {
  RequestKind kind = RequestKind::metro;
  std::string key;  // the area or state, upper case, trimmed, inner blanks kept ("NEW YOR")
  bool operator==(const Request&) const = default;
};

// "METRO CMH", "FP OH": the request as a caller types it.
inline std::string request_text(const Request& request) {
  return (request.kind == RequestKind::metro ? "METRO " : "FP ") + request.key;
}

}  // namespace farend
