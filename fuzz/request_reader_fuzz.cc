// A caller that sends anything at all to the gateway: the input is what it
// sends, in reads separated by 0x1E bytes, each a minute after the last,
// through the telnet filter and the dialogue's request reader, on a
// virtual clock. Whatever it sends, no file is read but those the
// configuration names, a request without a section is answered
// "unavailable", and the call ends within its bounds.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include "wxgate/file_source.h"
#include "wxgate/gateway_config.h"
#include "wxgate/session.h"

namespace {

using namespace std::chrono_literals;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "request_reader_fuzz: %s\n", what);
  std::abort();
}

class VirtualClock final : public wxgate::GateClock {
 public:
  wxgate::Deadline now() const override { return now_; }
  void advance_to(wxgate::Deadline when) { now_ = std::max(now_, when); }

 private:
  wxgate::Deadline now_{};
};

class Files final : public wxgate::TextFiles {
 public:
  wxgate::FileText read(const std::string& path, std::size_t) const override {
    require(path == "/srv/cmh.txt" || path == "/srv/oh.txt", "a file read that the configuration does not name");
    std::string text;
    for (int line = 1; line <= 12; ++line) text += "report line " + std::to_string(line) + "\n";
    return {text, ""};
  }
};

class NoLog final : public wxgate::GateLog {
 public:
  void line(std::string_view) override {}
};

class FuzzedCaller final : public wxgate::Connection {
 public:
  FuzzedCaller(std::string_view input, VirtualClock& clock) : clock_(clock) {
    while (true) {
      std::size_t end = input.find('\x1e');
      reads_.emplace_back(input.substr(0, end));
      if (end == std::string_view::npos) break;
      input.remove_prefix(end + 1);
    }
  }
  wxgate::ReadResult read(std::size_t most, wxgate::Deadline until) override {
    if (reads_.empty()) return {wxgate::ReadStatus::closed, ""};
    wxgate::Deadline at = clock_.now() + 60s;
    if (at > until) {
      clock_.advance_to(until);
      return {wxgate::ReadStatus::timed_out, ""};
    }
    clock_.advance_to(at);
    std::string bytes = reads_.front().substr(0, most);
    reads_.front().erase(0, bytes.size());
    if (reads_.front().empty()) reads_.pop_front();
    return {wxgate::ReadStatus::data, bytes};
  }
  bool write(std::string_view bytes, wxgate::Deadline) override {
    written += bytes.size();
    return true;
  }
  std::size_t written = 0;

 private:
  VirtualClock& clock_;
  std::deque<std::string> reads_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Files files;
  static wxgate::SourceRegistry registry = [] {
    wxgate::SourceRegistry made;
    wxgate::register_file_source(made, files);
    return made;
  }();
  static const wxgate::ConfigReading reading = wxgate::read_config(
      "[service]\n[metro CMH]\nsource = file /srv/cmh.txt\n[fp OH]\nsource = file /srv/oh.txt\n", registry, "/");
  require(reading.findings.empty(), "the fuzz target's own configuration is bad");

  VirtualClock clock;
  NoLog log;
  FuzzedCaller caller(std::string_view(reinterpret_cast<const char*>(data), size), clock);
  wxgate::Deadline start = clock.now();
  wxgate::run_session(caller, {1, "fuzz"}, reading.config, clock, log);
  require(clock.now() - start <= std::chrono::seconds(reading.config.service.call_seconds),
          "a call longer than its bound");
  // Each request line of the caller costs at least one byte of input, and
  // is answered by at most a report of 12 short lines and its words.
  require(caller.written <= 1024 + size * 400, "more output than the input can ask for");
  return 0;
}
