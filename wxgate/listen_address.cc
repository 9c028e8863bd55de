/*
 * Splits HOST:PORT and accepts only numeric hosts, so no name lookup takes place. The port is
 * judged before the host, and the first failure sets the problem text.
 */
#include "wxgate/listen_address.h"

#include <arpa/inet.h>

#include <charconv>

namespace wxgate {

std::optional<ListenAddress> parse_listen_address(std::string_view text, std::string& problem) {
  // The last colon divides, as IPv6 hosts contain colons themselves: "::1:6402" gives host "::1",
  // which is then refused for lacking brackets.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) {
    problem = "not HOST:PORT (127.0.0.1:6402, [::1]:6402)";
    return std::nullopt;
  }
  std::string_view port_text = text.substr(colon + 1);
  int port = 0;
  auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // Parsing must use up the whole text: "64x" stops early, while 70000 parses and fails the range.
  if (port_text.empty() || error != std::errc() || end != port_text.data() + port_text.size() || port < 0 ||
      port > 65535) {
    problem = "the port is not a number from 0 (any free one) to 65535";
    return std::nullopt;
  }
  std::string_view host = text.substr(0, colon);
  bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string host_text(host);
  unsigned char scratch[16];
  if (bracketed && inet_pton(AF_INET6, host_text.c_str(), scratch) == 1) return ListenAddress{host_text, port, true};
  if (!bracketed && inet_pton(AF_INET, host_text.c_str(), scratch) == 1) return ListenAddress{host_text, port, false};
  problem = "the host is not a numeric IPv4 address nor an IPv6 address in brackets";
  return std::nullopt;
}

}  // namespace wxgate
