// wxgate's configuration reader on any text: every finding names a line
// of the file, every request section it keeps is one a caller could name
// (an area of 1 to 7, a state of 1 to 5 capitals, digits and inner
// blanks), and every source line it keeps has its source made.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wxgate/file_source.h"
#include "wxgate/gateway_config.h"

namespace {

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "gateway_config_fuzz: %s\n", what);
  std::abort();
}

class NoFiles final : public wxgate::TextFiles {
 public:
  wxgate::FileText read(const std::string&, std::size_t) const override { return {std::nullopt, "none"}; }
};

bool callable_key(const farend::Request& request) {
  std::size_t longest = request.kind == farend::RequestKind::metro ? 7 : 5;
  const std::string& key = request.key;
  if (key.empty() || key.size() > longest || key.front() == ' ' || key.back() == ' ') return false;
  for (char c : key) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static NoFiles files;
  static wxgate::SourceRegistry registry = [] {
    wxgate::SourceRegistry made;
    wxgate::register_file_source(made, files);
    return made;
  }();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  wxgate::ConfigReading reading = wxgate::read_config(text, registry, "/etc/wxgate");
  long lines = 0;
  for (char c : text) lines += c == '\n';
  lines += !text.empty() && text.back() != '\n';
  for (const wxgate::Finding& finding : reading.findings) {
    require(finding.line >= 1 && finding.line <= lines, "a finding on no line of the file");
    require(!finding.problem.empty(), "a finding that says nothing");
  }
  for (const wxgate::RequestSection& section : reading.config.sections) {
    require(callable_key(section.request), "a section no caller could name");
    for (const wxgate::SourceLine& line : section.sources) {
      bool reported = false;
      for (const wxgate::Finding& finding : reading.findings) reported = reported || finding.line == line.line;
      require(line.source != nullptr || reported, "a source line neither made nor reported");
    }
  }
  const wxgate::ServiceSettings& service = reading.config.service;
  require(service.max_sessions >= 1 && service.max_request >= 16 && service.idle_seconds >= 5,
          "a bound beyond its range");
  return 0;
}
