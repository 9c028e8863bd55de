// One call's byte stream: a TCP connection, standard input and output, or
// a scripted caller in tests. Every wait has its deadline.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "wxgate/source.h"

namespace wxgate {

enum class ReadStatus { data, timed_out, closed };

struct ReadResult {
  ReadStatus status = ReadStatus::closed;
  std::string bytes;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // At most `most` bytes, as soon as there are some; waits until `until` at the longest.
  virtual ReadResult read(std::size_t most, Deadline until) = 0;
  // All of `bytes`; false when the caller is gone or has not taken them by `until`.
  virtual bool write(std::string_view bytes, Deadline until) = 0;
};

}  // namespace wxgate
