// Where the gateway's reports come from. Each request section of the
// configuration lists one or more lines "source = KIND ARGS", tried in
// order until one answers with a report.
//
// A new source kind plugs in without touching the reader: write a class
// derived from Source, and register a factory for its KIND (and any keys
// of its own, in [service] or in the request sections) with the
// SourceRegistry in register_source_kinds() (wxgate/source_kinds.cc). The
// reader then accepts "source = KIND ARGS" lines, hands the factory the
// ARGS and the settings it may need, and --check reports what the factory
// refuses, with the line it came from.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "farend/request.h"

namespace wxgate {

using Deadline = std::chrono::steady_clock::time_point;

struct SourceAnswer {
  SourceAnswer() = default;
  SourceAnswer(std::optional<std::string> report, std::string about, std::string first = {})
      : text(std::move(report)), note(std::move(about)), first_line(std::move(first)) {}

  // The report as the source has it (any line ends, UTF-8 or plain ASCII);
  // nothing when it has none. The gateway shapes it for the board.
  std::optional<std::string> text;
  // One line for the log: what answered ("file /srv/wx/cmh.txt, 2310
  // bytes") or why not ("file /srv/wx/cmh.txt: No such file or directory").
  std::string note;
  // A line sent before the report as it stands, not shaped (so not made
  // capitals): "Weather data of ...", which tells the age of a kept report
  // and which the board's filter keeps out of its report. ASCII only.
  std::string first_line;
};

class Source {
 public:
  virtual ~Source() = default;
  // Called on the thread of the call that asked; it may block (a fetch over
  // the network) but must give up by `deadline`, with a note saying so.
  // Other calls go on meanwhile. Several calls may ask at once, so an
  // implementation guards whatever it shares between them.
  virtual SourceAnswer answer(const farend::Request& request, Deadline deadline) = 0;
  // When no source of the section answered: the last report this one gave,
  // if it keeps one young enough to serve, marked with its age; asks
  // nothing of the network. Sources that keep nothing give no text.
  virtual SourceAnswer last_good(const farend::Request&) { return {std::nullopt, ""}; }
};

}  // namespace wxgate
