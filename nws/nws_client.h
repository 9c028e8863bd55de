// The client of the NWS API: a GET through the cache. A fresh entry is
// answered with no request; a stale one is revalidated (If-Modified-Since,
// a 304 renews it); callers asking for one URL at once share one request.
// Failures are classified and logged once each with the URL, the status,
// the problem's title and detail, and the X-Correlation-Id.

#ifndef NWS_NWS_CLIENT_H
#define NWS_NWS_CLIENT_H

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "nws/cache_store.h"
#include "nws/clock.h"
#include "nws/http.h"

namespace skyrelay::nws {

constexpr const char* geo_json = "application/geo+json";
constexpr const char* ld_json = "application/ld+json";

// What went wrong with a fetch, as the sources act on it.
enum class FetchFailure {
  none,
  network,      // refused, no such host, no answer in time, body too large
  server,       // 5xx, after its one retry
  not_found,    // 404: the next source; the section's ids are to be checked
  bad_request,  // 400: a configuration error
  blocked,      // 403 or 429 from the CDN, not JSON: backing off
  refused,      // 403 from the API itself (the User-Agent)
  unexpected,   // any other status
};

struct Fetched {
  FetchFailure failure = FetchFailure::none;
  std::string body;
  bool from_cache = false;  // answered with no request
  long status = 0;          // of the answer that came
  std::string correlation_id;
  std::string why;  // for the log, when it failed

  bool ok() const { return failure == FetchFailure::none; }
};

struct ClientSettings {
  std::string api = "https://api.weather.gov";
  Seconds request_timeout = 20;
  Seconds retry_delay = 5;        // before the one retry of a 5xx
  Seconds first_backoff = 5;      // after a block; doubled at each block
  Seconds longest_backoff = 600;  // up to this
};

using LogLine = std::function<void(const std::string&)>;

class NwsClient {
 public:
  NwsClient(ClientSettings settings, HttpTransport& transport, CacheStore& cache, Clock& clock, LogLine log);

  // GET the API's path ("/zones/forecast/PRZ001/forecast") or a URL under
  // the API's base, answering by `deadline` at the latest.
  Fetched fetch(const std::string& path_or_url, const std::string& accept, Seconds deadline);

  // The URL a path names; empty for a URL outside the API's base.
  std::string url_of(const std::string& path_or_url) const;

  Clock& clock() { return clock_; }
  const ClientSettings& settings() const { return settings_; }
  void log(const std::string& line) { log_(line); }

 private:
  struct Flight;
  Fetched fetch_once(const std::string& url, const std::string& accept, Seconds deadline);
  Fetched ask(const std::string& url, const std::string& accept, const std::optional<CacheEntry>& held,
              Seconds deadline);
  Fetched failed(FetchFailure failure, const std::string& url, const std::string& what);
  void keep(const std::string& key, const HttpResponse& response, std::optional<CacheEntry> held, Fetched& result);

  ClientSettings settings_;
  HttpTransport& transport_;
  CacheStore& cache_;
  Clock& clock_;
  LogLine log_;

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Flight>> flights_;  // by URL and Accept
  Seconds blocked_until_ = 0;
  Seconds backoff_ = 0;
};

}  // namespace skyrelay::nws

#endif
