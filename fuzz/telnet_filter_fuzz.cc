// The telnet filter on any bytes: taken in one read or split anywhere, it
// keeps the same bytes; it never adds any, never keeps a NUL, and keeps a
// 0xFF only for an IAC IAC pair. The first input byte says where to split.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wxgate/telnet_filter.h"

namespace {

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "telnet_filter_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t piece = data[0] % 7 + 1;
  std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  wxgate::TelnetFilter whole;
  std::string at_once = whole.filter(input);
  wxgate::TelnetFilter split;
  std::string in_pieces;
  for (std::size_t at = 0; at < input.size(); at += piece) in_pieces += split.filter(input.substr(at, piece));

  require(at_once == in_pieces, "a split read filtered otherwise");
  require(at_once.size() <= input.size(), "bytes added");
  require(at_once.find('\0') == std::string::npos, "a NUL kept");
  std::size_t kept_iac = 0;
  for (char c : at_once) kept_iac += static_cast<unsigned char>(c) == 0xFF;
  std::size_t sent_iac = 0;
  for (char c : input) sent_iac += static_cast<unsigned char>(c) == 0xFF;
  require(kept_iac * 2 <= sent_iac, "a 0xFF kept that was no IAC IAC");
  // Plain text passes untouched.
  bool plain = true;
  for (char c : input) plain = plain && static_cast<unsigned char>(c) != 0xFF && c != '\0';
  require(!plain || at_once == input, "plain text changed");
  return 0;
}
