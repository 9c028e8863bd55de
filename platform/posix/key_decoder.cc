#include "platform/posix/key_decoder.h"

#include <optional>

namespace skyrelay {
namespace {

constexpr char escape = '\x1b';
// Longer than any key sequence; anything longer is noise and is dropped.
constexpr std::size_t longest_sequence = 32;

// The first parameter of a control sequence body such as "11;2" (empty
// when there is none).
std::string_view first_parameter(std::string_view body) { return body.substr(0, body.find(';')); }

std::optional<Key> key_of_ss3(char final_byte) {
  if (final_byte == 'P') return Key::f1;
  if (final_byte == 'S') return Key::f4;
  return std::nullopt;
}

std::optional<Key> key_of_csi(std::string_view body, char final_byte) {
  std::string_view first = first_parameter(body);
  if (final_byte == '~') {
    if (first == "11") return Key::f1;
    if (first == "14") return Key::f4;
    return std::nullopt;
  }
  // CSI P and CSI S without parameters mean other things; the keys come
  // with the parameter 1 and a modifier.
  if (first != "1" || body.size() < 2) return std::nullopt;
  return key_of_ss3(final_byte);
}

std::optional<Key> key_of_linux_console(char final_byte) {
  if (final_byte == 'A') return Key::f1;
  if (final_byte == 'D') return Key::f4;
  return std::nullopt;
}

// The key of a complete sequence, ESC included.
std::optional<Key> key_of_sequence(std::string_view sequence) {
  char introducer = sequence[1];
  char final_byte = sequence.back();
  if (introducer == 'O') return key_of_ss3(final_byte);
  if (sequence.size() == 4 && sequence[2] == '[') return key_of_linux_console(final_byte);
  return key_of_csi(sequence.substr(2, sequence.size() - 3), final_byte);
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, std::vector<Key>& keys) {
  for (char byte : bytes) take(byte, keys);
}

void KeyDecoder::take(char byte, std::vector<Key>& keys) {
  if (byte == escape) {
    // A new sequence; an unfinished one before it was a lone Escape key.
    pending_.assign(1, escape);
    return;
  }
  if (pending_.empty()) return;
  pending_ += byte;
  if (pending_.size() == 2) {
    if (byte != '[' && byte != 'O') pending_.clear();  // Alt and a key
    return;
  }
  bool linux_console = pending_[1] == '[' && pending_[2] == '[';
  if (linux_console) {
    if (pending_.size() == 3) return;
    finish_sequence(keys);
    return;
  }
  if (is_final_byte(byte)) {
    finish_sequence(keys);
    return;
  }
  bool parameter_or_intermediate = byte >= 0x20 && byte <= 0x3F;
  if (!parameter_or_intermediate || pending_.size() > longest_sequence) pending_.clear();
}

void KeyDecoder::finish_sequence(std::vector<Key>& keys) {
  if (auto key = key_of_sequence(pending_)) keys.push_back(*key);
  pending_.clear();
}

}  // namespace skyrelay
