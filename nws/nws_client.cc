/*
 * Answers a GET for the API from the cache while the entry is fresh and from the network
 * otherwise, and turns a bad outcome into a logged Fetched that says why. fetch lets callers with
 * the same Accept and URL share one request, fetch_once looks at the cache and then the CDN
 * back-off, ask sends and sorts the statuses, and keep writes a good answer back. mutex_ guards
 * the flights and the back-off and is free while the transport works, so a slow request does not
 * hold up callers of other URLs.
 */
#include "nws/nws_client.h"

#include <algorithm>
#include <chrono>

#include "nws/api_answers.h"
#include "nws/json_fields.h"

namespace skyrelay::nws {

// A request under way, shared by its first caller and those who join it. done and result are used
// under mutex_, and the shared_ptr keeps the flight alive for waiters after it has left flights_.
struct NwsClient::Flight {
  bool done = false;
  Fetched result;
  std::condition_variable finished;
};

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Wants both the header and a body that parses, so a page mislabelled as JSON still counts as a
// page.
bool is_json(const HttpResponse& response) {
  const std::string type = response.header("content-type");
  return type.find("json") != std::string::npos && parse_json(response.body).has_value();
}

// What a server sends goes into the log in few and printable bytes.
std::string printable(std::string_view text) {
  std::string clean;
  // A newline becomes a question mark too, so a server's text cannot start a log line of its own.
  for (const char c : text.substr(0, 400)) clean += (c >= ' ' && c < 0x7f) ? c : '?';
  return clean;
}

// "status 503 (Unavailable Resource: ...; X-Correlation-Id 5a1f3c9e)".
std::string status_text(const HttpResponse& response) {
  std::string text = "status " + std::to_string(response.status);
  std::string inside;
  if (const auto problem = read_problem(response.body)) {
    inside = problem->title;
    if (!problem->detail.empty()) inside += (inside.empty() ? "" : ": ") + problem->detail;
  }
  std::string correlation = response.header("x-correlation-id");
  if (correlation.empty()) {
    if (const auto problem = read_problem(response.body)) correlation = problem->correlation_id;
  }
  if (!correlation.empty()) inside += (inside.empty() ? "" : "; ") + ("X-Correlation-Id " + correlation);
  if (!inside.empty()) text += " (" + inside + ")";
  return printable(text);
}

// Counts from the local clock: max-age 481 at 100 gives 581. Expires less Date is a span on the
// server's clock alone, so a skew between the two clocks does no harm. With neither, the entry is
// stale at once and the next fetch asks again.
Seconds fresh_until(const HttpResponse& response, Seconds now) {
  if (const auto max_age = cache_control_max_age(response.header("cache-control"))) return now + *max_age;
  const auto expires = parse_http_date(response.header("expires"));
  const auto date = parse_http_date(response.header("date"));
  if (expires && date) return now + std::max<Seconds>(0, *expires - *date);
  return now;
}

}  // namespace

NwsClient::NwsClient(ClientSettings settings, HttpTransport& transport, CacheStore& cache, Clock& clock, LogLine log)
    : settings_(std::move(settings)), transport_(transport), cache_(cache), clock_(clock), log_(std::move(log)) {
  while (!settings_.api.empty() && settings_.api.back() == '/') settings_.api.pop_back();
}

// An empty result means refused. The slash added to the base in the second test keeps out a longer
// host name that merely begins with it.
std::string NwsClient::url_of(const std::string& path_or_url) const {
  if (starts_with(path_or_url, "/")) return settings_.api + path_or_url;
  // A URL the API handed us (a point's forecast) is followed only within
  // the API: nothing a server says sends the gateway elsewhere.
  if (starts_with(path_or_url, settings_.api + "/")) return path_or_url;
  return {};
}

Fetched NwsClient::fetch(const std::string& path_or_url, const std::string& accept, Seconds deadline) {
  const std::string url = url_of(path_or_url);
  if (url.empty()) return failed(FetchFailure::unexpected, path_or_url, "the URL is outside " + settings_.api);

  const std::string key = accept + " " + url;
  std::shared_ptr<Flight> flight;
  {
    std::unique_lock lock(mutex_);
    auto found = flights_.find(key);
    if (found == flights_.end()) {
      flight = std::make_shared<Flight>();
      flights_.emplace(key, flight);
    } else {
      // Another caller is asking for it: its answer is this one's too, if
      // it comes within this caller's bound.
      flight = found->second;
      const auto bound = std::chrono::seconds(std::max<Seconds>(1, deadline - clock_.now()));
      if (!flight->finished.wait_for(lock, bound, [&] { return flight->done; })) {
        lock.unlock();
        return failed(FetchFailure::network, url,
                      "no answer within the caller's bound; another caller's request for it is under way");
      }
      // Copied while the lock is held. A failure shared this way was logged once, by the caller
      // that made the request.
      return flight->result;
    }
  }
  Fetched result = fetch_once(url, accept, deadline);
  {
    // Result, done and the erase go together under the lock: a later caller finds no flight and
    // starts anew, and a waiting one finds the result complete.
    const std::lock_guard lock(mutex_);
    flight->result = result;
    flight->done = true;
    flights_.erase(key);
  }
  flight->finished.notify_all();
  return result;
}

Fetched NwsClient::fetch_once(const std::string& url, const std::string& accept, Seconds deadline) {
  // Entries are kept per URL and Accept: the answers differ by it.
  std::optional<CacheEntry> held = cache_.load(accept + " " + url);
  const Seconds now = clock_.now();
  // Tested before the back-off, so a fresh entry is served even while the CDN blocks.
  if (held && now < held->fresh_until) {
    Fetched result;
    result.body = held->body;
    result.from_cache = true;
    return result;
  }
  {
    const std::lock_guard lock(mutex_);
    if (now < blocked_until_) {
      // failed logs with mutex_ held here, so the log function must not call back into this
      // client.
      return failed(FetchFailure::blocked, url,
                    "not asked: rate-limited by the API's CDN for " + std::to_string(blocked_until_ - now) + " s more");
    }
  }
  return ask(url, accept, held, deadline);
}

Fetched NwsClient::ask(const std::string& url, const std::string& accept, const std::optional<CacheEntry>& held,
                       Seconds deadline) {
  bool retried = false;
  while (true) {
    const Seconds now = clock_.now();
    if (deadline - now < 1) return failed(FetchFailure::network, url, "no time left within the caller's bound");
    // A held entry without Last-Modified makes the request unconditional. The timeout shrinks to
    // the time left, so that a retry too is bounded by the deadline.
    HttpRequest request{url, accept, held ? held->last_modified : std::string(),
                        std::min(settings_.request_timeout, deadline - now)};
    const HttpResponse response = transport_.get(request);
    if (response.failure != TransportFailure::none) {
      return failed(FetchFailure::network, url, response.failure_text);
    }
    const long status = response.status;
    // A 304 counts only with an entry to renew; without one there is no body to give, and it ends
    // as unexpected.
    if (status == 200 || (status == 304 && held)) {
      {
        const std::lock_guard lock(mutex_);
        // The next block starts from first_backoff again; a 404 or a 5xx leaves the doubling as it
        // stands.
        backoff_ = 0;
      }
      Fetched result;
      result.status = status;
      result.correlation_id = printable(response.header("x-correlation-id"));
      keep(accept + " " + url, response, held, result);
      return result;
    }
    if (status >= 500 && status <= 599) {
      // One retry after a pause, when the caller's bound leaves room for it.
      const Seconds retry_at = clock_.now() + settings_.retry_delay;
      // With a delay of 5 s, a deadline 7 s off leaves 2 s and just allows the retry.
      if (!retried && deadline - retry_at >= 2) {
        log_("nws: GET " + url + ": " + status_text(response) + "; asking again in " +
             std::to_string(settings_.retry_delay) + " s");
        clock_.sleep_until(retry_at);
        retried = true;
        continue;
      }
      return failed(FetchFailure::server, url, status_text(response) + "; the API has trouble, trying what is next");
    }
    // Comes before the plain 403 test, which would otherwise take the CDN's page for a refusal. A
    // 429 with JSON falls through to the last return.
    if ((status == 403 || status == 429) && !is_json(response)) {
      Seconds wait = 0;
      {
        const std::lock_guard lock(mutex_);
        backoff_ = backoff_ == 0 ? settings_.first_backoff : std::min(backoff_ * 2, settings_.longest_backoff);
        blocked_until_ = clock_.now() + backoff_;
        wait = backoff_;
      }
      return failed(FetchFailure::blocked, url,
                    status_text(response) + ", a page from the API's CDN: rate-limited; no request for " +
                        std::to_string(wait) + " s");
    }
    if (status == 403) {
      return failed(FetchFailure::refused, url,
                    status_text(response) +
                        ": the API refuses this gateway; set [service] user_agent to its name and a contact e-mail");
    }
    if (status == 404) {
      return failed(
          FetchFailure::not_found, url,
          status_text(response) + ": no such office, zone or point; check the section's ids against wxgate --suggest");
    }
    if (status == 400) {
      return failed(FetchFailure::bad_request, url,
                    status_text(response) + ": a configuration error; wxgate --check finds the line");
    }
    return failed(FetchFailure::unexpected, url, status_text(response) + ": an answer this gateway does not expect");
  }
}

// held is a copy, so its entry can be moved from; a 304 gets here only when it is set.
void NwsClient::keep(const std::string& key, const HttpResponse& response, std::optional<CacheEntry> held,
                     Fetched& result) {
  const Seconds now = clock_.now();
  CacheEntry entry;
  if (response.status == 304) {
    // No body: the stored one is renewed, with the new freshness.
    entry = std::move(*held);
    entry.fetched_at = now;  // confirmed as current now
    if (const std::string modified = response.header("last-modified"); !modified.empty()) {
      entry.last_modified = modified;
    }
  } else {
    entry.body = response.body;
    entry.fetched_at = now;
    entry.last_modified = response.header("last-modified");
  }
  entry.key = key;
  entry.fresh_until = fresh_until(response, now);
  result.body = entry.body;
  // The result is filled by now, so a store that fails does not cost the caller the answer.
  cache_.store(entry);
}

// Sets no body: a stale entry is not handed back in place of the failed answer.
Fetched NwsClient::failed(FetchFailure failure, const std::string& url, const std::string& what) {
  Fetched result;
  result.failure = failure;
  result.why = what;
  log_("nws: GET " + url + ": " + what);
  return result;
}

}  // namespace skyrelay::nws
