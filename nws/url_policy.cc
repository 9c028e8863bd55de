#include "nws/url_policy.h"

#include <cctype>

namespace skyrelay::nws {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view after_scheme(std::string_view url) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (starts_with(url, scheme)) return url.substr(scheme.size());
  }
  return {};
}

bool is_loopback(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8, written as four decimal numbers.
  if (!starts_with(host, "127.")) return false;
  int parts = 2;  // "127" and the part after its dot
  bool digit_seen = false;
  for (const char c : host.substr(4)) {
    if (c == '.') {
      if (!digit_seen) return false;
      ++parts;
      digit_seen = false;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      digit_seen = true;
    } else {
      return false;
    }
  }
  return parts == 4 && digit_seen;
}

}  // namespace

std::string url_host(std::string_view url) {
  std::string_view rest = after_scheme(url);
  // Cut before the search for "@", so that one in a path or query does not cost the URL its host.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.find('@') != std::string_view::npos) return {};  // no user info, ever
  if (starts_with(rest, "[")) {
    // Brackets come before the port: an IPv6 address holds colons itself, and the cut at the first
    // ":" would break it.
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return {};
    return std::string(rest.substr(1, close - 1));
  }
  return std::string(rest.substr(0, rest.find(':')));
}

std::string url_refusal(std::string_view url) {
  for (const char c : url) {
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f) {
      return "the URL holds a blank or a control character";
    }
  }
  const bool https = starts_with(url, "https://");
  if (!https && !starts_with(url, "http://")) return "only https:// URLs are fetched";
  const std::string host = url_host(url);
  if (host.empty()) return "the URL names no host";
  if (!https && !is_loopback(host)) return "http:// is only for this machine's loopback address; use https://";
  return {};
}

}  // namespace skyrelay::nws
