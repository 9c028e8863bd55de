/*
 * Runs the key decoder over one table of byte strings, each with the keys it must give. The
 * parameterized suite feeds each row in one piece, cut in two at each inner position, and byte by
 * byte, so a row added to the table is tested for split reads too. Two plain tests cover an
 * overlong sequence and the state kept between feeds.
 */
#include "platform/posix/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skyrelay {
namespace {

std::vector<Key> decode(std::string_view bytes) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.feed(bytes, keys);
  return keys;
}

struct Encoding {
  const char* terminal;
  std::string bytes;
  std::vector<Key> keys;
};

// gtest prints a failing parameter through this; without it the struct would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const Encoding& encoding) { return out << encoding.terminal; }

// An empty key list means the bytes must be ignored. In the row with the newline, that byte clears
// the pending sequence, so the 4~ after it counts as plain text.
const std::vector<Encoding> encodings = {
    {"xterm F1", "\x1bOP", {Key::f1}},
    {"xterm F4", "\x1bOS", {Key::f4}},
    {"vt220 F1", "\x1b[11~", {Key::f1}},
    {"vt220 F4", "\x1b[14~", {Key::f4}},
    {"linux F1", "\x1b[[A", {Key::f1}},
    {"linux F4", "\x1b[[D", {Key::f4}},
    {"xterm shift F1", "\x1b[1;2P", {Key::f1}},
    {"xterm ctrl F4", "\x1b[1;5S", {Key::f4}},
    {"vt220 shift F1", "\x1b[11;2~", {Key::f1}},
    {"old xterm modified F4", "\x1bO2S", {Key::f4}},
    {"xterm F2", "\x1bOQ", {}},
    {"xterm F3", "\x1bOR", {}},
    {"vt220 F2", "\x1b[12~", {}},
    {"vt220 F5", "\x1b[15~", {}},
    {"linux F2", "\x1b[[B", {}},
    {"cursor up", "\x1b[A", {}},
    {"scroll up is no key", "\x1b[S", {}},
    {"delete char is no key", "\x1b[P", {}},
    {"parameter 2 is no F4", "\x1b[2;5S", {}},
    {"alt-P", "\x1bP", {}},
    {"plain letters", "OPS[11~", {}},
    {"escape then F1", "\x1b\x1bOP", {Key::f1}},
    {"cursor key then F4", "\x1b[A\x1bOS", {Key::f4}},
    {"F1 F4 F1", "\x1bOP\x1b[14~\x1b[[A", {Key::f1, Key::f4, Key::f1}},
    {"text around keys", "ab\x1bOPcd\x1bOSef", {Key::f1, Key::f4}},
    {"control byte breaks a sequence", "\x1b[1\n4~", {}},
    {"mouse report", "\x1b[<0;10;20M", {}},
    {"utf-8 text", "\xc3\xa9\xe2\x95\x90", {}},
};

class KeyEncodings : public testing::TestWithParam<Encoding> {};

TEST_P(KeyEncodings, DecodeInOneRead) { EXPECT_EQ(decode(GetParam().bytes), GetParam().keys); }

TEST_P(KeyEncodings, DecodeWhenSplitAtEveryPoint) {
  const std::string& bytes = GetParam().bytes;
  // Starts at 1 and stops before the size, so neither part is empty: the three bytes of ESC O P
  // are cut after 1 and after 2.
  for (std::size_t split = 1; split < bytes.size(); ++split) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    decoder.feed(std::string_view(bytes).substr(0, split), keys);
    decoder.feed(std::string_view(bytes).substr(split), keys);
    EXPECT_EQ(keys, GetParam().keys) << "split after " << split;
  }
}

TEST_P(KeyEncodings, DecodeByteByByte) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  for (char byte : GetParam().bytes) decoder.feed(std::string_view(&byte, 1), keys);
  EXPECT_EQ(keys, GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(Terminals, KeyEncodings, testing::ValuesIn(encodings));

TEST(KeyDecoder, OverlongSequenceIsDroppedAndDecodingGoesOn) {
  // The buffer is dropped at its 33rd byte, one over the limit of 32; the remaining digits and the
  // ~ then find no sequence open.
  std::string noise = "\x1b[" + std::string(100, '1') + "~";
  EXPECT_EQ(decode(noise + "\x1bOS"), std::vector<Key>{Key::f4});
}

TEST(KeyDecoder, PartialSequenceWaitsForTheRest) {
  KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.feed("\x1b[1", keys);
  EXPECT_TRUE(keys.empty());
  decoder.feed("1", keys);
  EXPECT_TRUE(keys.empty());
  decoder.feed("~", keys);
  EXPECT_EQ(keys, std::vector<Key>{Key::f1});
}

}  // namespace
}  // namespace skyrelay
