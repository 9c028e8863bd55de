// Which URLs the client sends requests to: https:// anywhere (the peer is
// verified), http:// only to this machine's loopback address, which is
// where the tests' recorded-answer server listens.

#ifndef NWS_URL_POLICY_H
#define NWS_URL_POLICY_H

#include <string>
#include <string_view>

namespace skyrelay::nws {

// Empty when the URL may be fetched; otherwise why not, in words for the log.
std::string url_refusal(std::string_view url);

// The host of an http:// or https:// URL, brackets of an IPv6 address
// removed; empty when there is none.
std::string url_host(std::string_view url);

}  // namespace skyrelay::nws

#endif
