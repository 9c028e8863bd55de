// A call over file descriptors of the machine: a TCP socket, or standard
// input and output. Each wait is a poll(2) bounded by its deadline.
#pragma once

#include "wxgate/connection.h"

namespace wxgate {

class FdConnection final : public Connection {
 public:
  // Reads from `in`, writes to `out` (the same for a socket); closes
  // neither. A descriptor in blocking mode is written a pipe buffer at a
  // time, so that no write waits past its deadline.
  FdConnection(int in, int out);

  ReadResult read(std::size_t most, Deadline until) override;
  bool write(std::string_view bytes, Deadline until) override;

 private:
  int in_;
  int out_;
  bool out_blocks_;
};

}  // namespace wxgate
