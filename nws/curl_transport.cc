/*
 * Performs one bounded GET per call through libcurl. get checks the URL, sets up a fresh handle
 * and hands curl a Received, through which take_body and take_header fill the response while the
 * transfer runs. Failures come back in the response, sorted by failure_of, and an HTTP error
 * status such as 404 is not one of them. Calls share only the user agent and limits, which get
 * does not change.
 */
#include "nws/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

#include "nws/url_policy.h"

namespace skyrelay::nws {

namespace {

// Lives on the stack of get for one transfer. over_limit remembers why take_body stopped, since
// curl's own code does not tell.
struct Received {
  HttpResponse* response;
  std::size_t max_body;
  bool over_limit = false;
};

// A body of exactly max_body bytes is still taken; the piece that would pass the limit is not
// stored at all.
std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const std::size_t bytes = size * count;
  if (received->response->body.size() + bytes > received->max_body) {
    received->over_limit = true;
    return 0;  // curl ends the transfer with a write error
  }
  received->response->body.append(data, bytes);
  return bytes;
}

// curl hands over one header line at a time, without a terminating null, and expects its full
// length back even for lines passed over, or it ends the transfer. "Last-Modified: X" with its
// line end is stored as "last-modified" and "X". A repeated name replaces the earlier value, and
// once 64 names are held nothing more is stored.
std::size_t take_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const std::size_t bytes = size * count;
  std::string_view line(data, bytes);
  if (line.substr(0, 5) == "HTTP/") {
    received->response->headers.clear();  // a new answer (after a 100 Continue)
    return bytes;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return bytes;
  std::string name(line.substr(0, colon));
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
    value.remove_suffix(1);
  }
  // A hostile server could send headers without end; what we read is few and short.
  if (received->response->headers.size() < 64) received->response->headers[name] = std::string(value.substr(0, 1024));
  return bytes;
}

// over_limit comes first because a stop by take_body reaches here as a write error, which the
// switch would call `other`.
TransportFailure failure_of(CURLcode code, bool over_limit) {
  if (over_limit) return TransportFailure::too_large;
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return TransportFailure::refused;
    case CURLE_COULDNT_RESOLVE_HOST:
      return TransportFailure::name_unknown;
    case CURLE_OPERATION_TIMEDOUT:
      return TransportFailure::timed_out;
    case CURLE_FILESIZE_EXCEEDED:
      return TransportFailure::too_large;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return TransportFailure::tls;
    default:
      return TransportFailure::other;
  }
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

CurlTransport::CurlTransport(std::string user_agent, TransportLimits limits)
    : user_agent_(std::move(user_agent)), limits_(limits) {
  // Transports may be constructed on several threads, and curl's global set-up has to be done
  // once, before the first handle.
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResponse CurlTransport::get(const HttpRequest& request) {
  HttpResponse response;
  if (const std::string refusal = url_refusal(request.url); !refusal.empty()) {
    response.failure = TransportFailure::url_refused;
    response.failure_text = refusal;
    return response;
  }
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) {
    response.failure = TransportFailure::other;
    response.failure_text = "libcurl could not start a request";
    return response;
  }
  std::unique_ptr<curl_slist, ListDeleter> headers;
  // Appending returns the head of the list, usually the same pointer as before. It is released
  // before the reset, as the reset would otherwise free the list it has just taken over. A failed
  // append leaves the old list in place.
  auto add_header = [&headers](const std::string& line) {
    curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
    if (longer != nullptr) {
      static_cast<void>(headers.release());
      headers.reset(longer);
    }
  };
  add_header("Accept: " + request.accept);
  if (!request.if_modified_since.empty()) add_header("If-Modified-Since: " + request.if_modified_since);

  Received received{&response, limits_.max_body};
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // url_refusal has judged only the URL of the request, so a redirect is not followed but comes
  // back as its 3xx status.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its timeouts, which does not go well with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent_.c_str());
  // curl keeps the pointer and makes no copy, so the list must live until the transfer is over.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits_.connect_timeout));
  // Zero would mean no time limit to curl, so a request with no time left still gets one second.
  curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(std::max<Seconds>(1, request.timeout)));
  // Lets curl refuse early when the server announces the size; take_body counts what arrives when
  // it does not.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.max_body));
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, take_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, take_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &received);

  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    response.failure = failure_of(code, received.over_limit);
    response.failure_text = response.failure == TransportFailure::too_large
                                ? "the answer is larger than " + std::to_string(limits_.max_body / 1024) + " KiB"
                                : curl_easy_strerror(code);
    // Part of a body may have arrived before the failure, and a caller must not take it for an
    // answer. The status is left unset too.
    response.body.clear();
    return response;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace skyrelay::nws
