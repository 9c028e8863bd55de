// The HTTP transport on the machine, through libcurl: the User-Agent and
// Accept on every request, TLS peers verified against the system's CA
// store, no redirects followed, http:// only to loopback (url_policy.h),
// and every request bounded: connect, whole request, body size.

#ifndef NWS_CURL_TRANSPORT_H
#define NWS_CURL_TRANSPORT_H

#include <string>

#include "nws/http.h"

namespace skyrelay::nws {

class CurlTransport : public HttpTransport {
 public:
  CurlTransport(std::string user_agent, TransportLimits limits = {});
  HttpResponse get(const HttpRequest& request) override;

 private:
  std::string user_agent_;
  TransportLimits limits_;
};

}  // namespace skyrelay::nws

#endif
