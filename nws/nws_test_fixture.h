// The NWS client's test machine: a virtual clock whose waits cost no real
// time, a transport that answers as each test scripts it and records every
// request, and the recorded sample answers of the API.

#ifndef NWS_NWS_TEST_FIXTURE_H
#define NWS_NWS_TEST_FIXTURE_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "nws/cache_store.h"
#include "nws/clock.h"
#include "nws/http.h"
#include "nws/nws_client.h"

namespace skyrelay::nws::testing {

inline std::string sample(const std::string& name) {
  std::ifstream in(std::string(NWS_SAMPLES_DIR) + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class VirtualClock : public Clock {
 public:
  explicit VirtualClock(Seconds start) : now_(start) {}
  Seconds now() override { return now_; }
  void sleep_until(Seconds when) override {
    Seconds current = now_;
    while (current < when && !now_.compare_exchange_weak(current, when)) {
    }
  }
  void advance(Seconds by) { now_ += by; }

 private:
  std::atomic<Seconds> now_;
};

inline HttpResponse answer(long status, std::string body, std::string type = "application/geo+json",
                           std::map<std::string, std::string> headers = {}) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers = std::move(headers);
  response.headers["content-type"] = type;
  return response;
}

inline HttpResponse transport_failure(TransportFailure failure, std::string text) {
  HttpResponse response;
  response.failure = failure;
  response.failure_text = std::move(text);
  return response;
}

// Answers by the URL's path: the queued answers in turn, the last one again
// once the queue is down to it; a path with none gets a 404.
class ScriptedTransport : public HttpTransport {
 public:
  explicit ScriptedTransport(std::string api = "https://api.weather.gov") : api_(std::move(api)) {}

  void on(const std::string& path, HttpResponse response) {
    const std::lock_guard lock(mutex_);
    answers_[path].push_back(std::move(response));
  }
  // From now on only this answer, for every request of the path.
  void only(const std::string& path, HttpResponse response) {
    const std::lock_guard lock(mutex_);
    answers_[path] = {std::move(response)};
  }
  // What happens while a request is under way (time passing, a gate).
  void during_requests(std::function<void(const HttpRequest&)> hook) { hook_ = std::move(hook); }

  HttpResponse get(const HttpRequest& request) override {
    if (hook_) hook_(request);
    const std::lock_guard lock(mutex_);
    requests_.push_back(request);
    const std::string path = request.url.substr(0, api_.size()) == api_ ? request.url.substr(api_.size()) : "";
    auto& queue = answers_[path];
    if (queue.empty()) return answer(404, R"({"title":"Not Found","detail":"Not Found"})", "application/problem+json");
    HttpResponse response = queue.front();
    if (queue.size() > 1) queue.pop_front();
    return response;
  }

  std::vector<HttpRequest> requests() {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  std::string api_;
  std::mutex mutex_;
  std::map<std::string, std::deque<HttpResponse>> answers_;
  std::vector<HttpRequest> requests_;
  std::function<void(const HttpRequest&)> hook_;
};

// The headers of a 200 from the API: fresh for `max_age` seconds.
inline std::map<std::string, std::string> api_headers(Seconds max_age, const std::string& last_modified,
                                                      const std::string& correlation = "5a1f3c9e") {
  return {{"cache-control", "public, max-age=" + std::to_string(max_age) + ", s-maxage=3600"},
          {"last-modified", last_modified},
          {"x-correlation-id", correlation}};
}

// A client on the virtual machine, its log kept.
struct ClientRig {
  explicit ClientRig(Seconds start)
      : clock(start), client({}, transport, cache, clock, [this](const std::string& l) {
          const std::lock_guard lock(log_mutex);
          log.push_back(l);
        }) {}

  std::string log_text() {
    const std::lock_guard lock(log_mutex);
    std::string text;
    for (const auto& line : log) text += line + "\n";
    return text;
  }

  VirtualClock clock;
  ScriptedTransport transport;
  MemoryCacheStore cache;
  std::mutex log_mutex;
  std::vector<std::string> log;
  NwsClient client;
};

}  // namespace skyrelay::nws::testing

#endif
