// "127.0.0.1:6402", "[::1]:6402", "0.0.0.0:6402", "[::]:6402": a numeric
// address and a port to listen on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wxgate {

struct ListenAddress {
  std::string host;  // without brackets
  int port = 0;
  bool ipv6 = false;
};

// The address, or what is wrong with the text in `problem`.
std::optional<ListenAddress> parse_listen_address(std::string_view text, std::string& problem);

}  // namespace wxgate
