// The indexed case engine against the brute-force reference, byte for
// byte: the first byte picks title or body lines and the first line's
// sentence carry; the rest is lines separated by LF.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "edit/case_engine.h"
#include "fuzz/fuzz_run.h"
#include "tests/edit/case_engine_reference.h"

namespace {

void compare_title(const std::string& line) {
  if (skyrelay::edit::title_case_line(line) != skyrelay::edit::reference::title_case_line(line)) {
    skyrelay::fuzzing::fail("title_case_line differs from the reference");
  }
}

void compare_body(const std::string& line, std::int16_t& carry, std::int16_t& reference_carry) {
  const auto got = skyrelay::edit::restore_body_line(line, carry);
  const auto want = skyrelay::edit::reference::restore_body_line(line, reference_carry);
  if (got.dropped != want.dropped || got.blank_before != want.blank_before || got.line != want.line ||
      carry != reference_carry) {
    skyrelay::fuzzing::fail("restore_body_line differs from the reference");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool titles = (input.front() & 1) != 0;
  std::int16_t carry = (input.front() & 2) != 0 ? 1 : 0;
  std::int16_t reference_carry = carry;
  input.remove_prefix(1);
  while (true) {
    const std::size_t end = input.find('\n');
    const std::string line(input.substr(0, end));
    if (titles) {
      compare_title(line);
    } else {
      compare_body(line, carry, reference_carry);
    }
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return 0;
}
