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

// Writes each line with one write(2), so that lines of calls at once never mix.
class StderrLog final : public GateLog {
 public:
  void line(std::string_view text) override;

 private:
  std::mutex mutex_;
};

// A caller's bytes as the log may show them: printable ASCII kept, any
// other byte as \xNN, cut to `most` characters with "..." after.
std::string printable(std::string_view bytes, std::size_t most = 100);

}  // namespace wxgate
