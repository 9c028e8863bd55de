// The gateway's log: one line per event, to standard error (the journal
// under systemd). A caller's text goes in only through printable().
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace wxgate {

class GateLog {
 public:
  virtual ~GateLog() = default;
  // One whole line, without its line end; safe from any thread.
  virtual void line(std::string_view text) = 0;
};

// Writes each line whole under a lock, so that lines of calls at once
// never mix; a line that standard error does not take within a second is
// dropped, so that a log nobody reads never holds up a call.
class StderrLog final : public GateLog {
 public:
  void line(std::string_view text) override;

 private:
  std::mutex mutex_;
  unsigned long dropped_ = 0;
};

// A caller's bytes as the log may show them: printable ASCII kept, any
// other byte as \xNN, cut to `most` characters with "..." after.
std::string printable(std::string_view bytes, std::size_t most = 100);

}  // namespace wxgate
