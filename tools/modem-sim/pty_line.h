// The pseudo-terminal that stands for the serial line to the modem.
#pragma once

#include <string>

namespace modem_sim {

class PtyLine {
 public:
  // Opens a new pty with both sides in raw mode; throws std::system_error.
  PtyLine();
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  int master_fd() const { return master_fd_; }
  const std::string& slave_path() const { return slave_path_; }

 private:
  int master_fd_ = -1;
  // Held open for the whole run: without it the master reads EIO whenever
  // the client closes the port, and bytes queued between runs would be lost.
  int slave_fd_ = -1;
  std::string slave_path_;
};

}  // namespace modem_sim
