// One HTTP GET as the NWS client sees it, and the transport that performs
// it: libcurl on the machine (curl_transport.h), a scripted one in tests.

#ifndef NWS_HTTP_H
#define NWS_HTTP_H

#include <cstddef>
#include <map>
#include <string>

#include "nws/times.h"

namespace skyrelay::nws {

struct HttpRequest {
  std::string url;
  std::string accept;             // sent on every request
  std::string if_modified_since;  // empty: an unconditional request
  Seconds timeout = 20;           // the whole request, at most
};

// How a request ended before an HTTP status came back.
enum class TransportFailure {
  none,
  refused,       // nobody listens there
  name_unknown,  // the host name does not resolve
  timed_out,     // no answer within the bound (a stall)
  too_large,     // the body passed the bound
  tls,           // the peer's certificate did not verify
  url_refused,   // the URL is not one this client sends to
  other,
};

struct HttpResponse {
  TransportFailure failure = TransportFailure::none;
  std::string failure_text;  // the library's words for the failure
  long status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string header(const std::string& lower_name) const {
    const auto found = headers.find(lower_name);
    return found == headers.end() ? std::string() : found->second;
  }
};

struct TransportLimits {
  Seconds connect_timeout = 10;
  std::size_t max_body = 2 * 1024 * 1024;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Safe to call from several threads at once.
  virtual HttpResponse get(const HttpRequest& request) = 0;
};

}  // namespace skyrelay::nws

#endif
