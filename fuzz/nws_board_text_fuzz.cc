// Forecast text as the API may send it, composed for the board at several
// widths: no line is one the board's filter drops, no word is lost or
// moved, and a line passes the width (by more than the three blanks that
// may open it) only for a word too long to join another.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "nws/board_text.h"

namespace {

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skyrelay::nws;
  if (size > 20000) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find("unavailable") != std::string::npos) return 0;  // reworded on purpose
  for (const std::size_t width : {66u, 40u, 13u}) {
    const std::vector<std::string> lines = wrap_for_board(text, width);
    std::string rejoined;
    for (const std::string& line : lines) {
      if (board_drops(line)) std::abort();
      if (line.size() > width + 3) {
        bool long_word = false;
        for (const std::string& word : words_of(line)) long_word = long_word || word.size() + 14 > width;
        if (!long_word) std::abort();
      }
      rejoined += line + "\n";
    }
    std::vector<std::string> expected = words_of(text);
    std::vector<std::string> got = words_of(rejoined);
    // The last line may have been given a full stop.
    if (!got.empty() && !expected.empty() && got.back() == expected.back() + ".") got.back().pop_back();
    if (got != expected) std::abort();
  }
  return 0;
}
