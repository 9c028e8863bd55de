/*
 * Translates code page 437 bytes into Unicode code points and into UTF-8. cp437_code_point chooses
 * between the ASCII range, two glyph tables and a lone glyph; utf8_table encodes its answers for
 * the whole byte range once, on first use, and cp437_utf8 hands out views into that table. Whole
 * texts go through append_cp437_as_utf8, which cp437_to_utf8 calls with an empty string.
 */
#include "platform/posix/cp437.h"

#include <array>

namespace skyrelay {
namespace {

// Bytes 0-31 and 127-255; 32-126 are ASCII and need no table.
constexpr std::array<char32_t, 32> control_glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

constexpr char32_t delete_glyph = 0x2302;

// The index is the byte minus 0x80, so the order of the entries is the mapping. An entry left out
// would shift those after it and fill the end with zero without a compile error.
constexpr std::array<char32_t, 128> high_glyphs = {
    // 0x80
    0x00C7,
    0x00FC,
    0x00E9,
    0x00E2,
    0x00E4,
    0x00E0,
    0x00E5,
    0x00E7,
    0x00EA,
    0x00EB,
    0x00E8,
    0x00EF,
    0x00EE,
    0x00EC,
    0x00C4,
    0x00C5,
    // 0x90
    0x00C9,
    0x00E6,
    0x00C6,
    0x00F4,
    0x00F6,
    0x00F2,
    0x00FB,
    0x00F9,
    0x00FF,
    0x00D6,
    0x00DC,
    0x00A2,
    0x00A3,
    0x00A5,
    0x20A7,
    0x0192,
    // 0xA0
    0x00E1,
    0x00ED,
    0x00F3,
    0x00FA,
    0x00F1,
    0x00D1,
    0x00AA,
    0x00BA,
    0x00BF,
    0x2310,
    0x00AC,
    0x00BD,
    0x00BC,
    0x00A1,
    0x00AB,
    0x00BB,
    // 0xB0
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    // 0xC0
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    // 0xD0
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    // 0xE0
    0x03B1,
    0x00DF,
    0x0393,
    0x03C0,
    0x03A3,
    0x03C3,
    0x00B5,
    0x03C4,
    0x03A6,
    0x0398,
    0x03A9,
    0x03B4,
    0x221E,
    0x03C6,
    0x03B5,
    0x2229,
    // 0xF0
    0x2261,
    0x00B1,
    0x2265,
    0x2264,
    0x2320,
    0x2321,
    0x00F7,
    0x2248,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x207F,
    0x00B2,
    0x25A0,
    0x00A0,
};

// Encodes in one to three bytes; there is no four-byte form, so the code point must lie below
// 0x10000, as all table entries do. For example, 0x2550 becomes E2 95 90.
std::string utf8_of(char32_t code_point) {
  std::string out;
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

const std::array<std::string, 256>& utf8_table() {
  // A local static is built once, even if threads race to the first call, and stays unchanged
  // until the program exits, so views into it remain valid.
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> built;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // never end.
    for (int byte = 0; byte < 256; ++byte) {
      built[byte] = utf8_of(cp437_code_point(static_cast<unsigned char>(byte)));
    }
    return built;
  }();
  return table;
}

}  // namespace

char32_t cp437_code_point(unsigned char byte) {
  if (byte < 0x20) return control_glyphs[byte];
  if (byte < 0x7F) return byte;
  if (byte == 0x7F) return delete_glyph;
  return high_glyphs[byte - 0x80];
}

std::string_view cp437_utf8(unsigned char byte) { return utf8_table()[byte]; }

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  append_cp437_as_utf8(out, text);
  return out;
}

// Printable ASCII stands for itself, and runs of it are copied whole.
void append_cp437_as_utf8(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size());
  // Everything before this index is already in out; the bytes from here up to at are ASCII still
  // waiting to be copied.
  std::size_t copied = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Where char is signed, 0xCD would be negative and fail the range tests, hence the cast.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte < 0x7F) continue;
    // For the bytes a, b, 0x10, c this appends "ab" at index 2, then the glyph, and sets copied to
    // 3; the append after the loop adds "c". Two glyph bytes in a row make this run empty.
    out.append(text.substr(copied, at - copied));
    out += cp437_utf8(byte);
    copied = at + 1;
  }
  // When the last byte was a glyph byte, copied equals the size, for which substr gives an empty
  // view and does not throw.
  out.append(text.substr(copied));
}

}  // namespace skyrelay
