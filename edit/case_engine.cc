#include "edit/case_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "edit/word_tables.h"

namespace skyrelay::edit {
namespace {

// ---------------------------------------------------------------------------
// Characters and windows, counted from 0

constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr char upper_char(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char lower_char(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

void capitalise_index(std::string& line, std::size_t index) {
  if (index < line.size()) line[index] = upper_char(line[index]);
}

// Requires index <= line.size().
bool window_at(const std::string& line, std::size_t index, std::string_view window) {
  if (window.size() > line.size() - index) return false;
  for (std::size_t k = 0; k < window.size(); ++k) {
    if (line[index + k] != window[k]) return false;
  }
  return true;
}

// Only called after the window matched, so the replacement always fits.
void overwrite_at(std::string& line, std::size_t index, std::string_view replacement) {
  std::memcpy(line.data() + index, replacement.data(), replacement.size());
}

bool starts_with(const std::string& line, std::string_view text) { return window_at(line, 0, text); }

// ---------------------------------------------------------------------------
// The body scan as one ordered list of rules: every rule of every stage, in
// the order in which a position tests them.

enum class Action : std::uint8_t {
  place_prefix,     // stage 1
  period,           // stage 2
  replace,          // stages 3 to 11, first test of stages 15 and 16
  mc_name,          // between stages 12 and 13
  capitalise_next,  // stage 13: "-" and "/"
  greater,          // stage 14
  title_start,      // second test of stage 15
  office_tail,      // second test of stage 16
};

struct ScanRule {
  Action action = Action::replace;
  std::string_view form = {};         // text tested at the position; empty: tested everywhere
  std::string_view second_form = {};  // also tested (either one fires), may be empty
  std::string_view replacement = {};  // Action::replace
  const PrefixRule* prefix = nullptr;
  std::size_t offset = 0;  // Action::period
};

// The "mc " rule and its capitalised form. On a match the c is capitalised
// (mC) and so is the first letter of the word after the window: MC KINNEY
// comes out as mC Kinney. Both take effect at this place in the order, after
// the line-start hyphen and before the hyphen and slash rule.
constexpr std::string_view mc_window = "mc ";
constexpr std::string_view mc_capitalised = "Mc ";
constexpr std::size_t mc_name_offset = 3;

constexpr std::string_view greater_start = "Greater ";

std::vector<ScanRule> all_scan_rules() {
  std::vector<ScanRule> rules;
  auto add_replacement = [&](const CaseRule& rule) {
    rules.push_back({.action = Action::replace, .form = rule.window, .replacement = rule.replacement});
  };
  for (const PrefixRule& rule : place_prefixes) {
    rules.push_back(
        {.action = Action::place_prefix, .form = rule.window, .second_form = rule.capitalised, .prefix = &rule});
  }
  for (const PeriodRule& rule : period_rules) {
    rules.push_back(
        {.action = Action::period, .form = rule.window, .offset = static_cast<std::size_t>(rule.capitalise_offset)});
  }
  for (auto table : {std::span<const CaseRule>(time_words), std::span<const CaseRule>(weekday_words),
                     std::span<const CaseRule>(month_words), std::span<const CaseRule>(color_words),
                     std::span<const CaseRule>(place_words), std::span<const CaseRule>(direction_words),
                     std::span<const CaseRule>(holiday_words), std::span<const CaseRule>(state_abbreviations),
                     std::span<const CaseRule>(state_names)}) {
    for (const CaseRule& rule : table) add_replacement(rule);
  }
  // Stage 12, which ends the scan of a line that begins with "-", is not a
  // rule: such a line is not scanned (scan_body_line).
  rules.push_back({.action = Action::mc_name, .form = mc_window, .second_form = mc_capitalised});
  rules.push_back({.action = Action::capitalise_next, .form = "-"});
  rules.push_back({.action = Action::capitalise_next, .form = "/"});
  rules.push_back({.action = Action::greater});
  for (const CaseRule& title : forecast_titles) {
    add_replacement(title);
    rules.push_back({.action = Action::title_start, .form = title.replacement});
  }
  add_replacement(office_phrase);
  rules.push_back({.action = Action::office_tail, .form = office_phrase.replacement});
  return rules;
}

// Up to eight bytes of text as one word, the bytes in memory order; the
// rest of the word is zero. Put together in a register: a short copy
// through memory would make the load of the whole word wait for it.
std::uint64_t word_of(const char* text, std::size_t size) {
  std::uint64_t word = 0;
  if (size >= sizeof word) {
    std::memcpy(&word, text, sizeof word);
    return word;
  }
  for (std::size_t k = 0; k < size; ++k) {
    const std::uint64_t byte = static_cast<unsigned char>(text[k]);
    const unsigned shift = static_cast<unsigned>(8 * k);
    word |= std::endian::native == std::endian::little ? byte << shift : byte << (56 - shift);
  }
  return word;
}

// The last `count` bytes in memory of a word (fewer than eight) moved to
// its first, the rest zero: the end of a text read by one load of its last
// eight bytes rather than byte by byte.
std::uint64_t last_bytes_of(std::uint64_t word, std::size_t count) {
  if (count == 0) return 0;
  const auto shift = static_cast<unsigned>(8 * (8 - count));
  return std::endian::native == std::endian::little ? word >> shift : word << shift;
}

std::uint64_t load_word(const char* text) {
  std::uint64_t word;
  std::memcpy(&word, text, sizeof word);
  return word;
}

void store_word(char* text, std::uint64_t word) { std::memcpy(text, &word, sizeof word); }

// The line's bytes from `index` (at most its size) as a word, zeros past
// its end. The end of a line of eight bytes or more is taken from one load
// of its last eight.
std::uint64_t word_at(const std::string& line, std::size_t index) {
  const std::size_t left = line.size() - index;
  if (left >= 8) return load_word(line.data() + index);
  if (line.size() < 8) return word_of(line.data() + index, left);
  return last_bytes_of(load_word(line.data() + line.size() - 8), left);
}

// The word whose first `size` bytes in memory (up to eight) are all ones.
constexpr std::uint64_t mask_of(std::size_t size) {
  if (size == 0) return 0;
  const std::uint64_t ones = ~std::uint64_t{0};
  const unsigned past = static_cast<unsigned>(8 * (8 - std::min<std::size_t>(size, 8)));
  return std::endian::native == std::endian::little ? ones >> past : ones << past;
}

// Eight bytes lower-cased at once: the bytes 'A' to 'Z' gain 0x20, no
// other byte changes. The sums stay below 0x100 in each byte, so no carry
// crosses into the next.
std::uint64_t lower_word(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  const std::uint64_t seven_bits = word & (0x7f * ones);
  const std::uint64_t from_a = seven_bits + (0x80 - 'A') * ones;      // top bit: at least 'A'
  const std::uint64_t past_z = seven_bits + (0x80 - 'Z' - 1) * ones;  // top bit: above 'Z'
  const std::uint64_t capitals = from_a & ~past_z & ~word & (0x80 * ones);
  return word | capitals >> 2;
}

// Lowering is idempotent, so a text of eight bytes or more takes its tail
// as the word of its last eight bytes, lowered again where it overlaps the
// word before. That word is loaded before any store: loaded after them it
// would wait for the stores under it.
void lower_bytes(char* text, std::size_t size) {
  if (size < 8) {
    for (std::size_t k = 0; k < size; ++k) text[k] = lower_char(text[k]);
    return;
  }
  const std::uint64_t last = lower_word(load_word(text + size - 8));
  for (std::size_t k = 0; k + 8 <= size; k += 8) store_word(text + k, lower_word(load_word(text + k)));
  store_word(text + size - 8, last);
}

void lower_in_place(std::string& line) { lower_bytes(line.data(), line.size()); }

// A rule in a position's list with the first bytes of its texts at hand, so
// that a rule that does not stand there is turned away by compares of
// words rather than a walk to its texts. The two texts of a rule are a
// form and its capitalised form, of one length; a rule with one text has
// it twice. Only a text of more than eight bytes is looked at whole once
// the word agrees.
struct Candidate {
  std::uint64_t start = 0;         // the first text's first bytes; zero without a text
  std::uint64_t second_start = 0;  // the second text's
  std::uint64_t mask = 0;          // which bytes of the word the starts hold
  std::uint16_t id = 0;
  bool look_whole = false;
};

// The rules that can act at a position, found by a key of its first
// characters with letter case ignored. Every change a scan makes turns a
// small letter into a capital (a replacement only capitalises its
// window's letters), so the case-blind text of a line stays the same
// throughout its scan, and a position's list, and whether it has one at
// all, can be found before its rules change the line.
//
// The key of a position is its first four characters, or fewer for the
// characters that begin a rule's text of fewer: no more than the rule's
// reach, the characters on which whether it changes anything depends. That
// is its text and, for a rule that capitalises the character at an offset
// past its text (a period rule, "/"), that character too, since where it
// is no letter the rule changes nothing. A rule is listed under each key
// its text begins and, where it capitalises within the key, under those
// that have a letter there: "." under ".a" to ".z", and not where ".."
// runs or the line ends. So a rule that can change the line where it
// stands has that position's key. Keys are hashed into fewer buckets: a
// bucket's list may hold rules of other keys, which the compare of words
// turns away.
//
// The Greater rule has no text of its own to be found by: it is in every
// list of the index for lines that begin with "greater " in any case, and
// in none of the other index, since no other line can come to begin with
// "Greater ".
class RuleIndex {
 public:
  static constexpr std::size_t key_length = 4;
  // A position's key is read as one word of four bytes, of which the mask
  // keeps the key's: so many bytes must be readable from a position of
  // the case-blind text (zeros past the line's end).
  static constexpr std::size_t key_reach = sizeof(std::uint32_t);

  explicit RuleIndex(bool greater_line) : rules_(all_scan_rules()) {
    find_short_starts();
    std::vector<std::vector<std::uint32_t>> buckets(rules_.size());
    for (std::size_t id = 0; id < rules_.size(); ++id) {
      if (!rules_[id].form.empty() || greater_line) buckets[id] = buckets_of(rules_[id]);
      for (std::uint32_t bucket : buckets[id]) ++starts_[bucket + 1];
    }
    for (std::uint32_t bucket = 0; bucket < bucket_count; ++bucket) {
      has_rules_[bucket] = starts_[bucket + 1] != 0 ? 1 : 0;
      starts_[bucket + 1] += starts_[bucket];
    }
    candidates_.resize(starts_[bucket_count]);
    std::vector<std::uint32_t> filled(starts_.begin(), starts_.end() - 1);
    for (std::size_t id = 0; id < rules_.size(); ++id) {
      for (std::uint32_t bucket : buckets[id]) candidates_[filled[bucket]++] = candidate_of(id);
    }
  }

  const ScanRule& rule(std::uint16_t id) const { return rules_[id]; }

  // The bucket of the position whose case-blind text starts at `text`,
  // `key_reach` bytes of which are readable.
  std::uint32_t bucket_at(const unsigned char* text) const {
    std::uint32_t key;
    std::memcpy(&key, text, sizeof key);
    return hash(key & key_masks_[text[0]]);
  }

  // 1 when the bucket has rules, else 0.
  std::uint64_t rules_flag(std::uint32_t bucket) const { return has_rules_[bucket]; }

  // The candidates of a bucket, in the order of the scan.
  std::span<const Candidate> rules_in(std::uint32_t bucket) const {
    return std::span<const Candidate>(candidates_).subspan(starts_[bucket], starts_[bucket + 1] - starts_[bucket]);
  }

 private:
  static constexpr unsigned bucket_bits = 13;
  static constexpr std::uint32_t bucket_count = std::uint32_t{1} << bucket_bits;

  // Fibonacci hashing: the top bits of the key times 2^32 over the golden
  // ratio.
  static std::uint32_t hash(std::uint32_t key) { return (key * 0x9e3779b1u) >> (32 - bucket_bits); }

  // Which bytes of the key word a position keyed by its first `length`
  // characters keeps.
  static std::uint32_t key_mask(std::size_t length) {
    std::uint32_t mask = 0;
    const auto* ones = "\xff\xff\xff\xff";
    std::memcpy(&mask, ones, length);
    return mask;
  }

  // The offset from the position of the one character a rule capitalises
  // whatever stands there, if past its text; 0 if none.
  static std::size_t capitalised_offset(const ScanRule& rule) {
    switch (rule.action) {
      case Action::period:
        return rule.offset;
      case Action::capitalise_next:
        return 1;
      default:
        return 0;
    }
  }

  static std::size_t reach_of(const ScanRule& rule, std::string_view form) {
    return std::max(form.size(), capitalised_offset(rule) + 1);
  }

  void find_short_starts() {
    std::array<std::size_t, 256> lengths;
    lengths.fill(key_length);
    for (const ScanRule& rule : rules_) {
      for (std::string_view form : {rule.form, rule.second_form}) {
        if (form.empty()) continue;
        std::size_t& length = lengths[static_cast<unsigned char>(lower_char(form[0]))];
        length = std::min(length, reach_of(rule, form));
      }
    }
    for (std::size_t c = 0; c < lengths.size(); ++c) {
      key_lengths_[c] = static_cast<std::uint8_t>(lengths[c]);
      key_masks_[c] = key_mask(lengths[c]);
    }
  }

  Candidate candidate_of(std::size_t id) const {
    const ScanRule& rule = rules_[id];
    const std::string_view second = rule.second_form.empty() ? rule.form : rule.second_form;
    // Texts of two lengths are only ever looked at whole.
    const bool one_length = second.size() == rule.form.size();
    const std::size_t head = one_length ? std::min<std::size_t>(rule.form.size(), 8) : 0;
    return {.start = word_of(rule.form.data(), head),
            .second_start = word_of(second.data(), head),
            .mask = mask_of(head),
            .id = static_cast<std::uint16_t>(id),
            .look_whole = rule.form.size() > 8 || !one_length};
  }

  // The buckets of the positions where the rule may act: every bucket for
  // a rule without a text.
  std::vector<std::uint32_t> buckets_of(const ScanRule& rule) const {
    std::vector<std::uint32_t> buckets;
    if (rule.form.empty()) {
      for (std::uint32_t bucket = 0; bucket < bucket_count; ++bucket) buckets.push_back(bucket);
    }
    for (std::string_view form : {rule.form, rule.second_form}) {
      if (form.empty()) continue;
      std::array<unsigned char, key_reach> key{};
      add_keys(rule, form, key, 0, buckets);
    }
    std::sort(buckets.begin(), buckets.end());
    buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());
    return buckets;
  }

  // The buckets of every key the rule is listed under whose first `done`
  // characters are those of `key`: the key's characters past the text are
  // any byte, or a letter where the rule capitalises.
  void add_keys(const ScanRule& rule, std::string_view form, std::array<unsigned char, key_reach>& key,
                std::size_t done, std::vector<std::uint32_t>& buckets) const {
    if (done == key_lengths_[static_cast<unsigned char>(lower_char(form[0]))]) {
      buckets.push_back(bucket_at(key.data()));
      return;
    }
    if (done < form.size()) {
      key[done] = static_cast<unsigned char>(lower_char(form[done]));
      add_keys(rule, form, key, done + 1, buckets);
      return;
    }
    const bool letters_only = done == capitalised_offset(rule);
    for (unsigned c = letters_only ? 'a' : 0; c <= (letters_only ? 'z' : 0xff); ++c) {
      key[done] = static_cast<unsigned char>(c);
      add_keys(rule, form, key, done + 1, buckets);
    }
  }

  std::vector<ScanRule> rules_;
  std::array<std::uint8_t, 256> key_lengths_{};
  std::array<std::uint32_t, 256> key_masks_{};
  // A byte a bucket (8 KiB, in the first-level cache): testing a bit would
  // take a shift by a count at every position.
  std::array<std::uint8_t, bucket_count> has_rules_{};
  std::vector<Candidate> candidates_;
  std::array<std::uint32_t, bucket_count + 1> starts_{};
};

bool starts_case_blind(const std::string& line, std::string_view text) {
  if (line.size() < text.size()) return false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (lower_char(line[k]) != text[k]) return false;
  }
  return true;
}

// A rule with texts acts where one of them stands; one without acts at
// every position.
bool stands_at(const ScanRule& rule, const std::string& line, std::size_t index) {
  if (rule.form.empty()) return true;
  return window_at(line, index, rule.form) || (!rule.second_form.empty() && window_at(line, index, rule.second_form));
}

// The position being scanned: the line, the index, and the line's bytes
// from there as a word (word_at), which every change made through it
// keeps in step. Loading the word again after a change would make the
// load wait for the one-byte store under it.
class ScanPoint {
 public:
  ScanPoint(std::string& line, std::size_t index) : line_(line), index_(index), word_(word_at(line, index)) {}

  const std::string& line() const { return line_; }
  std::size_t index() const { return index_; }
  std::uint64_t word() const { return word_; }

  // capitalise_index. A character that is already no small letter is not
  // written, so that the word at a later position is not loaded over a
  // store.
  void capitalise(std::size_t at) {
    if (at >= line_.size() || !is_lower(line_[at])) return;
    const char capital = upper_char(line_[at]);
    line_[at] = capital;
    if (at - index_ < sizeof word_) set_word_byte(at - index_, capital);
  }

  // overwrite_at at the position itself.
  void overwrite(std::string_view replacement) {
    overwrite_at(line_, index_, replacement);
    const std::size_t head = std::min(replacement.size(), sizeof word_);
    word_ = (word_ & ~mask_of(head)) | word_of(replacement.data(), head);
  }

 private:
  void set_word_byte(std::size_t offset, char byte) {
    const auto shift = static_cast<unsigned>(8 * (std::endian::native == std::endian::little ? offset : 7 - offset));
    const std::uint64_t value = static_cast<unsigned char>(byte);
    word_ = (word_ & ~(std::uint64_t{0xff} << shift)) | value << shift;
  }

  std::string& line_;
  std::size_t index_;
  std::uint64_t word_;
};

// No text holds a NUL byte, so the zeros past the line's end in the word
// never agree with one.
bool stands_at(const Candidate& candidate, const ScanRule& rule, const ScanPoint& point) {
  const std::uint64_t head = point.word() & candidate.mask;
  if (head != candidate.start && head != candidate.second_start) return false;
  return !candidate.look_whole || stands_at(rule, point.line(), point.index());
}

// What a rule does where it stands.
void act(const ScanRule& rule, ScanPoint& point) {
  const std::string& line = point.line();
  const std::size_t index = point.index();
  switch (rule.action) {
    case Action::place_prefix:
      if (line[0] == rule.prefix->initial) point.capitalise(0);
      point.capitalise(rule.prefix->leading_blank ? index + 1 : index);
      point.capitalise(index + rule.prefix->window.size());
      break;
    case Action::period:
      point.capitalise(index + rule.offset);
      break;
    case Action::replace:
      point.overwrite(rule.replacement);
      break;
    case Action::mc_name:
      point.capitalise(index + 1);
      point.capitalise(index + mc_name_offset);
      break;
    case Action::capitalise_next:
      point.capitalise(index + 1);
      break;
    case Action::greater:
      if (starts_with(line, greater_start)) point.capitalise(greater_start.size());
      break;
    case Action::title_start:
      point.capitalise(0);
      break;
    case Action::office_tail:
      point.capitalise(index + rule.form.size());
      point.capitalise(line.size() - 2);
      point.capitalise(line.size() - 1);
      break;
  }
}

// Tests the candidates at `index` in order, each on the line as the ones
// before it have left it.
void scan_position(std::string& line, std::size_t index, std::span<const Candidate> candidates,
                   const RuleIndex& rules) {
  ScanPoint point(line, index);
  for (const Candidate& candidate : candidates) {
    const ScanRule& rule = rules.rule(candidate.id);
    if (stands_at(candidate, rule, point)) act(rule, point);
  }
}

// The positions of a line are taken in blocks of 64. A first pass over a
// block's case-blind text marks, without a branch, the positions whose
// bucket has rules, one bit each; the scan then visits only the marked
// ones. The marks stay right while the scan changes the line, since its
// case-blind text does not change (RuleIndex).
constexpr std::size_t block_size = 64;

// A block's text and the key's reach past it, lower-cased, zeros past the
// line's end; a whole number of words. Lower-cased again: the rules of
// the blocks before may have capitalised some of it.
struct BlockText {
  static constexpr std::size_t size = block_size + 8;
  // The keys of the block's last positions read past its end.
  static_assert(size - block_size >= RuleIndex::key_reach - 1);

  // Word by word, each copy of a fixed size: one of a variable size is a
  // string instruction whose start costs more than the whole copy. Only
  // the words that hold some of the line are read: most lines are far
  // shorter than a block. The end of a line of eight bytes or more is
  // read as its last eight bytes.
  BlockText(const std::string& line, std::size_t first) {
    const std::size_t left = line.size() - first;
    const std::size_t end = std::min(left, size);
    if (left <= size && line.size() >= 8) end_word = lower_word(load_word(line.data() + line.size() - 8));
    std::size_t k = 0;
    for (; k + 8 <= end; k += 8) store_word(bytes + k, lower_word(load_word(line.data() + first + k)));
    if (k < end) {
      const std::uint64_t tail =
          line.size() >= 8 ? last_bytes_of(end_word, end - k) : lower_word(word_of(line.data() + first + k, end - k));
      store_word(bytes + k, tail);
      k += 8;
    }
    if (k < size) store_word(bytes + k, 0);
  }

  const unsigned char* at(std::size_t offset) const { return reinterpret_cast<const unsigned char*>(bytes) + offset; }

  // The eight bytes from `offset`, a multiple of eight.
  std::uint64_t word(std::size_t offset) const { return load_word(bytes + offset); }

  // Written up to the word after the line's end, which is zero: no key
  // reaches further (a position's key reads `RuleIndex::key_reach` bytes).
  char bytes[size];
  // The line's last eight bytes, lower-cased, when the line has eight and
  // ends in this block's text.
  std::uint64_t end_word = 0;
};

// Lowers the line in place. One that the text of its first block holds
// whole, of eight bytes or more, takes its words from there, lowered
// already; its end is the block's word of the line's last eight bytes,
// which overlaps the word before with the same bytes.
void lower_line(std::string& line, const BlockText& head) {
  const std::size_t size = line.size();
  if (size > BlockText::size || size < 8) {
    lower_bytes(line.data(), size);
    return;
  }
  for (std::size_t k = 0; k + 8 <= size; k += 8) store_word(line.data() + k, head.word(k));
  store_word(line.data() + size - 8, head.end_word);
}

// The marks of the positions from `text`: bit k for the one at `text` +
// k. Written out for each k, so that every shift is by a
// constant (cheaper than by a count) and no loop runs for each position.
template <std::size_t... k>
std::uint64_t marks_of_group(const unsigned char* text, const RuleIndex& rules, std::index_sequence<k...>) {
  return (... | (rules.rules_flag(rules.bucket_at(text + k)) << k));
}

// The marks of the `count` positions from `first`, in place in the block's
// marks.
template <std::size_t count>
std::uint64_t marks_from(const BlockText& text, std::size_t first, const RuleIndex& rules) {
  return marks_of_group(text.at(first), rules, std::make_index_sequence<count>()) << first;
}

// Bit k for the block's position k, of its first `size`. Only the
// positions of the line are looked up: its whole groups of eight, then
// what is left of it as a group of four, of two and of one, so that a
// short line, the most common, does not pay for eight.
std::uint64_t marks_of(const BlockText& text, std::size_t size, const RuleIndex& rules) {
  std::uint64_t marks = 0;
  std::size_t first = 0;
  for (; first + 8 <= size; first += 8) marks |= marks_from<8>(text, first, rules);
  if (size & 4) {
    marks |= marks_from<4>(text, first, rules);
    first += 4;
  }
  if (size & 2) {
    marks |= marks_from<2>(text, first, rules);
    first += 2;
  }
  if (size & 1) marks |= marks_from<1>(text, first, rules);
  return marks;
}

// A text a line may begin with, tested on the first word of the line's
// lower-cased text (BlockText) by one compare; a text of more than eight
// bytes is then looked at whole. No such text holds a NUL byte, so the
// zeros past a short line's end never agree with one.
class LineStart {
 public:
  explicit LineStart(std::string_view text)
      : text_(text), word_(word_of(text.data(), std::min<std::size_t>(text.size(), 8))), mask_(mask_of(text.size())) {}

  bool begins(const BlockText& head, const std::string& line) const {
    return (head.word(0) & mask_) == word_ && (text_.size() <= 8 || starts_case_blind(line, text_));
  }

 private:
  std::string_view text_;
  std::uint64_t word_;
  std::uint64_t mask_;
};

// What a line's start decides: the texts it is tested for, and the first
// bytes of any of them, so that most lines, which begin with none of
// those, are turned away by one look at their first byte.
struct LineStartTexts {
  std::array<LineStart, edit::blank_line_prefixes.size()> blank_line_prefix_starts;
  LineStart state;
  LineStart greater_line;
  std::array<bool, 256> first_bytes{};

  LineStartTexts()
      : blank_line_prefix_starts([]<std::size_t... k>(std::index_sequence<k...>) {
          return std::array<LineStart, sizeof...(k)>{LineStart(edit::blank_line_prefixes[k])...};
        }(std::make_index_sequence<edit::blank_line_prefixes.size()>())),
        state("state"),
        greater_line("greater ") {
    for (std::string_view prefix : edit::blank_line_prefixes) mark_first_byte(prefix);
    mark_first_byte("state");
    mark_first_byte("greater ");
  }

 private:
  void mark_first_byte(std::string_view text) { first_bytes[static_cast<unsigned char>(text[0])] = true; }
};

// Built once at start-up, from the word tables' constants: no guard is
// tested for each line.
const LineStartTexts line_start_texts;

struct LineStartFindings {
  bool blank_line_prefix = false;
  bool state = false;
  bool greater_line = false;
};

LineStartFindings line_start_findings(const BlockText& head, const std::string& line) {
  const LineStartTexts& texts = line_start_texts;
  if (!texts.first_bytes[static_cast<unsigned char>(head.bytes[0])]) return {};
  return {.blank_line_prefix = std::any_of(texts.blank_line_prefix_starts.begin(), texts.blank_line_prefix_starts.end(),
                                           [&](const LineStart& start) { return start.begins(head, line); }),
          .state = texts.state.begins(head, line),
          .greater_line = texts.greater_line.begins(head, line)};
}

// Each index is built when a line first needs it: the one for Greater
// lines, which holds every rule without a text in every list, is the
// larger by far and most reports have no such line.
const RuleIndex& rule_index_for(bool greater_line) {
  if (greater_line) {
    static const RuleIndex greater_lines(true);
    return greater_lines;
  }
  static const RuleIndex other_lines(false);
  return other_lines;
}

// Visits the marked positions of the block from `first`, whose text is
// `text`.
void scan_block(std::string& line, std::size_t first, const BlockText& text, const RuleIndex& rules) {
  const std::uint64_t marks = marks_of(text, std::min(line.size() - first, block_size), rules);
  for (std::uint64_t left = marks; left != 0; left &= left - 1) {
    const auto offset = static_cast<std::size_t>(std::countr_zero(left));
    scan_position(line, first + offset, rules.rules_in(rules.bucket_at(text.at(offset))), rules);
  }
}

// The blocks after the first, of the few lines longer than one: apart, so
// that a line of one block has no room to set up for another.
void scan_later_blocks(std::string& line, const RuleIndex& rules) {
  for (std::size_t first = block_size; first < line.size(); first += block_size) {
    scan_block(line, first, BlockText(line, first), rules);
  }
}

// `head` is the text of the line's first block. A line that begins with
// "-" ends its scan at its first position, before any rule has acted
// there, since no rule before that stage has a text that begins with
// "-": it is not scanned at all, so that elsewhere a "-" is keyed, as "/"
// is, with the letter after it.
void scan_body_line(std::string& line, const BlockText& head, bool greater_line) {
  if (head.bytes[0] == '-') return;
  const RuleIndex& rules = rule_index_for(greater_line);
  scan_block(line, 0, head, rules);
  if (line.size() > block_size) scan_later_blocks(line, rules);
}

// Returns true when a title exception matched at the blank at `index`.
bool apply_title_exception(std::string& line, std::size_t index) {
  for (const CaseRule& rule : title_exceptions) {
    if (window_at(line, index, rule.window)) {
      overwrite_at(line, index, rule.replacement);
      return true;
    }
  }
  return false;
}

bool ends_with_period(const std::string& line) { return !line.empty() && line.back() == '.'; }

}  // namespace

std::string title_case_line(std::string line) {
  lower_in_place(line);
  capitalise_index(line, 0);
  for (std::size_t index = 0; index + 1 < line.size(); ++index) {
    switch (line[index]) {
      case ' ':
        if (!apply_title_exception(line, index)) capitalise_index(line, index + 1);
        break;
      case '.':
      case '-':
      case '/':
        capitalise_index(line, index + 1);
        break;
      default:
        break;
    }
  }
  return line;
}

BodyLineResult restore_body_line(std::string line, std::int16_t& sentence_carry) {
  BodyLineResult result;
  // The first block's text is read from the line as it comes, and the
  // line lowered from it.
  const BlockText head(line, 0);
  lower_line(line, head);
  if (head.bytes[2] == 'z') {  // zeros past the end: the line has three bytes
    result.dropped = true;
    return result;
  }
  const LineStartFindings start = line_start_findings(head, line);
  result.blank_before = start.blank_line_prefix;
  if (start.state) {
    capitalise_index(line, 0);
    result.blank_before = true;
  }
  if (sentence_carry == 1) {
    capitalise_index(line, 0);
    sentence_carry = 0;
  }
  scan_body_line(line, head, start.greater_line);
  if (ends_with_period(line)) sentence_carry = 1;
  if (!line.empty() && line[0] == '.') {
    result.blank_before = true;
    line.erase(0, 1);
  }
  result.line = std::move(line);
  return result;
}

}  // namespace skyrelay::edit
