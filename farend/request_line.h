// A request line of the caller, read as the service reads it: "METRO CMH",
// "fp oh", "BYE"; anything else is not understood.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "farend/request.h"

namespace farend {

struct RequestLine {
  enum class Kind { report, bye, unrecognized };
  Kind kind = Kind::unrecognized;
  Request request;  // for a report
};

RequestLine parse_request_line(std::string_view line);

// The text trimmed of blanks, tabs and line ends at both ends.
std::string_view trim_blanks(std::string_view text);
std::string upper_ascii(std::string_view text);

}  // namespace farend
