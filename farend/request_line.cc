/*
 * Reads a typed line into a RequestLine: trims it, puts it in upper case, then tries METRO, FP and
 * BYE in turn, with unrecognized as what remains.
 */
#include "farend/request_line.h"

namespace farend {
namespace {

bool is_trimmed_away(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// The result is a view into text, so it must not outlive the characters behind it.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_trimmed_away(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_trimmed_away(text.back())) text.remove_suffix(1);
  return text;
}

std::string upper_ascii(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

RequestLine parse_request_line(std::string_view line) {
  std::string request = upper_ascii(trim_blanks(line));
  auto key_after = [&](std::string_view keyword) -> std::optional<std::string> {
    // The keyword includes its blank, so "METROCMH" fails here, and so does a bare "METRO", whose
    // trailing blanks are already gone.
    if (request.rfind(keyword, 0) != 0) return std::nullopt;
    std::string key(trim_blanks(std::string_view(request).substr(keyword.size())));
    if (key.empty()) return std::nullopt;
    return key;
  };
  if (auto area = key_after("METRO ")) return {RequestLine::Kind::report, {RequestKind::metro, *area}};
  if (auto state = key_after("FP ")) return {RequestLine::Kind::report, {RequestKind::state_forecast, *state}};
  if (request == "BYE") return {RequestLine::Kind::bye, {}};
  return {};
}

}  // namespace farend
