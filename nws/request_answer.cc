/*
 * Answers a caller's request from a kept reply or from its sources, and remembers each reply that
 * a source makes. answer() tries a recent reply, then the sources, then the last good reply, and
 * refresh() goes straight to the sources. Both end in ask_sources, which stores under the same key
 * that answer() reads, and this is how a refresh spares the next caller the wait. The ages are
 * reckoned with the injected clock.
 */
#include "nws/request_answer.h"

#include "nws/product_text.h"

namespace skyrelay::nws {

namespace {

std::string reply_key(const std::string& request) { return "reply " + request; }

// Each line gets its own LF, the last one too, so text_lines gives back the same lines, empty ones
// included.
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Rounds down: 10 h 59 min is "10 hours old", 3599 s is "59 minutes old".
std::string age_text(Seconds age) {
  const Seconds hours = age / 3600;
  if (hours >= 1) return std::to_string(hours) + (hours == 1 ? " hour" : " hours") + " old";
  const Seconds minutes = age / 60;
  return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") + " old";
}

}  // namespace

std::optional<std::vector<std::string>> ReplyMemory::recent(const std::string& key) {
  const auto kept = store_.load(key);
  if (!kept) return std::nullopt;
  const Seconds age = clock_.now() - kept->fetched_at;
  // A negative age means the clock was set back since, and such a reply is not taken as recent. An
  // age of exactly reuse_for is already too old.
  if (age < 0 || age >= settings_.reuse_for) return std::nullopt;
  return text_lines(kept->body);
}

void ReplyMemory::remember(const std::string& key, const SourceResult& result) {
  CacheEntry entry;
  entry.key = key;
  entry.fetched_at = clock_.now();
  entry.data_time = result.data_time;
  entry.body = joined_lines(result.lines);
  store_.store(entry);
}

std::optional<std::vector<std::string>> ReplyMemory::last_good(const std::string& key) {
  const auto kept = store_.load(key);
  const Seconds now = clock_.now();
  // The limit counts from when the reply was made, and a reply exactly max_stale old is still
  // given.
  if (!kept || now - kept->fetched_at > settings_.max_stale) return std::nullopt;
  // The data's own time when it has one: that is what the caller reads.
  const Seconds of = kept->data_time != 0 ? kept->data_time : kept->fetched_at;
  std::vector<std::string> lines = {"Weather data of " + utc_minute_text(of) + ", " + age_text(now - of)};
  for (std::string& line : text_lines(kept->body)) lines.push_back(std::move(line));
  return lines;
}

std::optional<Seconds> ReplyMemory::made_at(const std::string& key) {
  const auto kept = store_.load(key);
  if (!kept) return std::nullopt;
  return kept->fetched_at;
}

RequestAnswerer::RequestAnswerer(AnswerSettings settings, CacheStore& store, Clock& clock, LogLine log)
    : settings_(settings), replies_(settings, store, clock), clock_(clock), log_(std::move(log)) {}

RequestAnswer RequestAnswerer::answer(const std::string& request, const std::vector<NamedSource>& sources) {
  RequestAnswer answer;
  const std::string key = reply_key(request);
  if (auto recent = replies_.recent(key)) {
    answer.kind = AnswerKind::reused;
    answer.lines = std::move(*recent);
    answer.source = "the reply made " + utc_minute_text(*replies_.made_at(key));
    return answer;
  }
  // On success ask_sources has already filled in the answer and stored the reply.
  if (ask_sources(request, sources, answer)) return answer;
  if (auto kept = replies_.last_good(key)) {
    answer.kind = AnswerKind::stale;
    answer.lines = std::move(*kept);
    answer.source = "the last good reply, made " + utc_minute_text(*replies_.made_at(key));
    log_("nws: " + request + ": no source answered; serving " + answer.source);
    return answer;
  }
  // The answer keeps its initial kind, unavailable, and no lines.
  log_("nws: " + request + ": no source answered and no reply of the last " +
       std::to_string(settings_.max_stale / 3600) + " h is kept: unavailable");
  return answer;
}

bool RequestAnswerer::refresh(const std::string& request, const std::vector<NamedSource>& sources) {
  // Filled and dropped: a refresh is wanted for the reply that ask_sources stores.
  RequestAnswer answer;
  return ask_sources(request, sources, answer);
}

bool RequestAnswerer::ask_sources(const std::string& request, const std::vector<NamedSource>& sources,
                                  RequestAnswer& answer) {
  // One deadline for all the sources, so a slow first one leaves less time for the rest. With the
  // default bound of 45 s, a source that fails after 40 s leaves 5.
  const Seconds deadline = clock_.now() + settings_.bound;
  for (const NamedSource& source : sources) {
    if (clock_.now() >= deadline) {
      log_("nws: " + request + ": the answer's bound of " + std::to_string(settings_.bound) +
           " s is spent; no more sources asked");
      break;
    }
    SourceResult result = source.call(deadline);
    if (!result.ok()) {
      log_("nws: " + request + ": source " + source.name + " failed: " + result.failure);
      continue;
    }
    // Must come before the lines are moved into the answer, or an empty reply would be stored.
    replies_.remember(reply_key(request), result);
    answer.kind = AnswerKind::fresh;
    answer.lines = std::move(result.lines);
    answer.source = source.name;
    return true;
  }
  return false;
}

NamedSource named_source(NwsSource& source, NwsClient& client) {
  // The name is taken now, but the call holds references, so source and client must outlive the
  // NamedSource.
  return {source.describe(), [&source, &client](Seconds deadline) { return source.produce(client, deadline); }};
}

}  // namespace skyrelay::nws
