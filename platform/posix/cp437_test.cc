/*
 * Tests the code page 437 conversion at three levels: chosen bytes against known code points,
 * properties that must hold over the byte range, and whole texts. decode_single turns the UTF-8
 * back into a code point independently of the encoder, so that the two lookups can be compared
 * with each other.
 */
#include "platform/posix/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace skyrelay {
namespace {

// Decodes one UTF-8 sequence that must make up the whole text.
char32_t decode_single(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The size is tested first in each branch, so no byte past the end is read; an empty text falls
  // through to the failure below.
  if (text.size() == 1 && byte(0) < 0x80) return byte(0);
  if (text.size() == 2 && (byte(0) & 0xE0) == 0xC0 && (byte(1) & 0xC0) == 0x80) {
    // The lead byte gives five bits and the next one six: C3 87 gives 3 << 6 | 7, which is 0xC7.
    return static_cast<char32_t>(((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F));
  }
  if (text.size() == 3 && (byte(0) & 0xF0) == 0xE0 && (byte(1) & 0xC0) == 0x80 && (byte(2) & 0xC0) == 0x80) {
    return static_cast<char32_t>(((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F));
  }
  // ADD_FAILURE records the failure but does not leave the function, so a value must still be
  // returned.
  ADD_FAILURE() << "not one UTF-8 character";
  return 0;
}

struct GlyphCase {
  unsigned char byte;
  char32_t code_point;
};

class Cp437Glyph : public testing::TestWithParam<GlyphCase> {};

TEST_P(Cp437Glyph, MapsToItsCodePoint) { EXPECT_EQ(cp437_code_point(GetParam().byte), GetParam().code_point); }

// The cases include both sides of the range borders, such as 0x1F and 0x20, '~' and 0x7F, 0x80 and
// 0xFF, where an index off by one would show.
INSTANTIATE_TEST_SUITE_P(Landmarks, Cp437Glyph,
                         testing::Values(GlyphCase{0x00, U' '}, GlyphCase{0x01, U'☺'}, GlyphCase{0x0A, U'◙'},
                                         GlyphCase{0x1B, U'←'}, GlyphCase{0x1F, U'▼'}, GlyphCase{' ', U' '},
                                         GlyphCase{'A', U'A'}, GlyphCase{'~', U'~'}, GlyphCase{0x7F, U'⌂'},
                                         GlyphCase{0x80, U'Ç'}, GlyphCase{0x9E, U'₧'}, GlyphCase{0xA8, U'¿'},
                                         GlyphCase{0xB0, U'░'}, GlyphCase{0xBA, U'║'}, GlyphCase{0xC4, U'─'},
                                         GlyphCase{0xCD, U'═'}, GlyphCase{0xDB, U'█'}, GlyphCase{0xE1, U'ß'},
                                         GlyphCase{0xE6, U'µ'}, GlyphCase{0xF9, U'∙'}, GlyphCase{0xFA, U'·'},
                                         GlyphCase{0xFE, U'■'}, GlyphCase{0xFF, U'\u00A0'}));

TEST(Cp437, ControlBytesShowTheirGlyphs) {
  std::string controls;
  for (int byte = 1; byte < 32; ++byte) controls += cp437_utf8(static_cast<unsigned char>(byte));
  EXPECT_EQ(controls, "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼");
  EXPECT_EQ(cp437_utf8(0x7F), "⌂");
}

TEST(Cp437, EveryByteIsOneVisibleCharacterInUtf8) {
  for (int byte = 0; byte < 256; ++byte) {
    auto c = static_cast<unsigned char>(byte);
    std::string_view glyph = cp437_utf8(c);
    EXPECT_EQ(decode_single(glyph), cp437_code_point(c)) << "byte " << byte;
    char32_t code_point = cp437_code_point(c);
    // Covers both Unicode control ranges and delete. The upper bound is exclusive because 0xA0,
    // the glyph of byte 0xFF, is no control character.
    bool control = code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0);
    EXPECT_FALSE(control) << "byte " << byte;
  }
}

TEST(Cp437, BytesOtherThanZeroHaveDistinctGlyphs) {
  // A set drops duplicates, so it reaches 255 only if no two bytes share a code point. Byte 0 is
  // left out because it shares the blank with byte 0x20.
  std::set<char32_t> seen;
  for (int byte = 1; byte < 256; ++byte) seen.insert(cp437_code_point(static_cast<unsigned char>(byte)));
  EXPECT_EQ(seen.size(), 255u);
}

TEST(Cp437, ConvertsWholeTexts) {
  EXPECT_EQ(cp437_to_utf8("\xCD\xCD Skyrelay \x10"), "══ Skyrelay ►");
  // The length is given because a view made from the bare literal would stop at the zero byte.
  EXPECT_EQ(cp437_to_utf8(std::string_view("a\0b", 3)), "a b");
  EXPECT_EQ(cp437_to_utf8(""), "");
}

}  // namespace
}  // namespace skyrelay
