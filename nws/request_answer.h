// The reply to one request of a caller ("METRO CMH"), from the section's
// sources tried in order, within the answer's bound:
// - a reply made less than `reuse_for` ago (by the background refresh) is
//   given again with no HTTP at all;
// - otherwise the sources are asked, and the first reply kept as the last
//   good one;
// - when none gives one, the last good reply no older than `max_stale`,
//   under a first line "Weather data of ..." that tells its age (the
//   board's filter keeps that line out of the report);
// - older than that, or none: unavailable.

#ifndef NWS_REQUEST_ANSWER_H
#define NWS_REQUEST_ANSWER_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nws/cache_store.h"
#include "nws/clock.h"
#include "nws/sources.h"

namespace skyrelay::nws {

struct AnswerSettings {
  Seconds bound = 45;           // the whole answer to a caller
  Seconds reuse_for = 45 * 60;  // a refresh interval and a half
  Seconds max_stale = 36 * 3600;
};

// The replies a request was given, kept in the store under a key of the
// caller's choosing ("reply METRO CMH").
class ReplyMemory {
 public:
  ReplyMemory(AnswerSettings settings, CacheStore& store, Clock& clock)
      : settings_(settings), store_(store), clock_(clock) {}

  // A reply made less than `reuse_for` ago.
  std::optional<std::vector<std::string>> recent(const std::string& key);
  void remember(const std::string& key, const SourceResult& result);
  // The last good reply no older than `max_stale`, under its "Weather data
  // of ..." line; nothing when there is none that young.
  std::optional<std::vector<std::string>> last_good(const std::string& key);
  // When the kept reply was made; nothing when none is kept.
  std::optional<Seconds> made_at(const std::string& key);

  const AnswerSettings& settings() const { return settings_; }

 private:
  AnswerSettings settings_;
  CacheStore& store_;
  Clock& clock_;
};

// One source of a section, of any kind: given the deadline, a reply or why not.
using SourceCall = std::function<SourceResult(Seconds deadline)>;

struct NamedSource {
  std::string name;  // "zfp BIS NDZ001", "file /srv/wx/cmh.txt"
  SourceCall call;
};

enum class AnswerKind { reused, fresh, stale, unavailable };

struct RequestAnswer {
  AnswerKind kind = AnswerKind::unavailable;
  std::vector<std::string> lines;
  std::string source;  // which source made it
};

class RequestAnswerer {
 public:
  RequestAnswerer(AnswerSettings settings, CacheStore& store, Clock& clock, LogLine log);

  // A caller's request.
  RequestAnswer answer(const std::string& request, const std::vector<NamedSource>& sources);
  // The background refresh of a request: the sources asked whatever the
  // last reply's age; true when one made a reply.
  bool refresh(const std::string& request, const std::vector<NamedSource>& sources);

 private:
  bool ask_sources(const std::string& request, const std::vector<NamedSource>& sources, RequestAnswer& answer);

  AnswerSettings settings_;
  ReplyMemory replies_;
  Clock& clock_;
  LogLine log_;
};

// A source of this file's kinds as a SourceCall.
NamedSource named_source(NwsSource& source, NwsClient& client);

}  // namespace skyrelay::nws

#endif
