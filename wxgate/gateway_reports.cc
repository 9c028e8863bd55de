/*
 * Answers a request from the sources of its section, in two passes. The first asks each source in
 * turn for a current report and stops at the first whose text can be shaped; the second, reached
 * only when that fails, asks for reports kept from earlier. The outcome goes to the log under the
 * caller's prefix. The configuration and the log are held by reference and must outlive the
 * object.
 */
#include "wxgate/gateway_reports.h"

#include <utility>

#include "wxgate/shaping.h"

namespace wxgate {

GatewayReports::GatewayReports(const GatewayConfig& config, GateLog& log, std::string log_prefix,
                               std::function<Deadline()> deadline)
    : config_(config), log_(log), prefix_(std::move(log_prefix)), deadline_(std::move(deadline)) {}

bool GatewayReports::knows(const farend::Request& request) { return config_.section_for(request) != nullptr; }

std::optional<std::string> GatewayReports::report(const farend::Request& request, farend::Nanos) {
  std::string asked = prefix_ + printable(farend::request_text(request)) + ": ";
  const RequestSection* section = config_.section_for(request);
  if (!section) {
    log_.line(asked + "unavailable, no section for it");
    return std::nullopt;
  }
  // One deadline for all the sources of the request, however many there are.
  const Deadline deadline = deadline_();
  for (const SourceLine& line : section->sources) {
    // A source line that gave no source holds a null pointer and is passed over in both passes.
    if (!line.source) continue;
    SourceAnswer answer = line.source->answer(request, deadline);
    if (!answer.text) {
      log_.line(asked + "no report from " + answer.note);
      continue;
    }
    ShapedReport shaped = shape_report(*answer.text, config_.service.upper_case);
    // A source may answer with text that cannot be shaped; that counts as no report, and the next
    // source gets its turn.
    if (!shaped.wire_text) {
      log_.line(asked + "no report from " + answer.note + ": " + shaped.problem);
      continue;
    }
    log_.line(asked + "answered by " + answer.note);
    return std::move(shaped.wire_text);
  }
  // None answered now: the last good report of the first source that
  // keeps one.
  for (const SourceLine& line : section->sources) {
    if (!line.source) continue;
    // No deadline is passed here, unlike in the first pass.
    SourceAnswer kept = line.source->last_good(request);
    if (!kept.text) continue;
    ShapedReport shaped = shape_report(*kept.text, config_.service.upper_case);
    if (!shaped.wire_text) continue;
    log_.line(asked + "answered by " + kept.note);
    // The first line is added after shaping, so it goes out exactly as the source gave it, with
    // its own CR LF.
    return kept.first_line.empty() ? std::move(*shaped.wire_text) : kept.first_line + "\r\n" + *shaped.wire_text;
  }
  log_.line(asked + "unavailable, no source answered");
  return std::nullopt;
}

}  // namespace wxgate
