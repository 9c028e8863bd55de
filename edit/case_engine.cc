#include "edit/case_engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <string_view>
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

void lower_in_place(std::string& line) {
  for (char& c : line) c = lower_char(c);
}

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
  place_prefix,       // stage 1
  period,             // stage 2
  replace,            // stages 3 to 11, first test of stages 15 and 16
  line_start_hyphen,  // stage 12: ends the scan
  mc_name,            // between stages 12 and 13
  capitalise_next,    // stage 13: "-" and "/"
  greater,            // stage 14
  title_start,        // second test of stage 15
  office_tail,        // second test of stage 16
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
  // Only a line that begins with "-" ends its scan, and it does so at its
  // first position: where else a "-" stands the line cannot begin with one.
  rules.push_back({.action = Action::line_start_hyphen, .form = "-"});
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

// The word whose first `size` bytes in memory (up to eight) are all ones.
constexpr std::uint64_t mask_of(std::size_t size) {
  if (size == 0) return 0;
  const std::uint64_t ones = ~std::uint64_t{0};
  const unsigned past = static_cast<unsigned>(8 * (8 - std::min<std::size_t>(size, 8)));
  return std::endian::native == std::endian::little ? ones >> past : ones << past;
}

// A rule in a position's list with the first bytes of its text at hand, so
// that a rule that does not stand there is turned away by one compare of
// words rather than a walk to its text. A rule with two texts, or with
// one of more than eight bytes, is looked at whole once the word agrees.
struct Candidate {
  std::uint64_t start = 0;  // the text's first bytes; zero without a text
  std::uint64_t mask = 0;   // which bytes of the word `start` holds
  std::uint16_t id = 0;
  bool look_whole = false;
};

// The rules that can act at a position, found by the first two characters
// there with letter case ignored. Every change a scan makes turns a small
// letter into a capital (a replacement only capitalises its window's
// letters), so the case-blind text of a line stays the same throughout its
// scan, and a position's list stays right while its rules change the line.
//
// The Greater rule has no text of its own to be found by: it is in every
// list of the index for lines that begin with "greater " in any case, and
// in none of the other index, since no other line can come to begin with
// "Greater ".
class RuleIndex {
 public:
  explicit RuleIndex(bool greater_line) : rules_(all_scan_rules()) {
    std::vector<std::vector<std::uint32_t>> keys(rules_.size());
    for (std::size_t id = 0; id < rules_.size(); ++id) {
      if (!rules_[id].form.empty() || greater_line) keys[id] = keys_of(rules_[id]);
      for (std::uint32_t key : keys[id]) ++starts_[key + 1];
    }
    for (std::uint32_t key = 0; key < key_count; ++key) starts_[key + 1] += starts_[key];
    candidates_.resize(starts_[key_count]);
    std::vector<std::uint32_t> filled(starts_.begin(), starts_.end() - 1);
    for (std::size_t id = 0; id < rules_.size(); ++id) {
      for (std::uint32_t key : keys[id]) candidates_[filled[key]++] = candidate_of(id);
    }
  }

  const ScanRule& rule(std::uint16_t id) const { return rules_[id]; }

  // The candidates in the order of the scan.
  std::span<const Candidate> rules_at(const std::string& line, std::size_t index) const {
    const char second = index + 1 < line.size() ? line[index + 1] : '\0';
    const std::uint32_t key = key_of(line[index], second);
    return std::span<const Candidate>(candidates_).subspan(starts_[key], starts_[key + 1] - starts_[key]);
  }

 private:
  static constexpr std::uint32_t key_count = 256 * 256;

  static std::uint32_t key_of(char first, char second) {
    return std::uint32_t{static_cast<unsigned char>(lower_char(first))} << 8 |
           static_cast<unsigned char>(lower_char(second));
  }

  Candidate candidate_of(std::size_t id) const {
    const ScanRule& rule = rules_[id];
    const bool two_texts = !rule.second_form.empty();
    const std::size_t size = two_texts ? 0 : rule.form.size();
    return {.start = word_of(rule.form.data(), std::min<std::size_t>(size, 8)),
            .mask = mask_of(size),
            .id = static_cast<std::uint16_t>(id),
            .look_whole = two_texts || size > 8};
  }

  // The keys of the positions where the rule may act: every key for a rule
  // without a text, any second character for a one-character text. A
  // position at the line's end has '\0' as its second character, which no
  // longer text holds.
  static std::vector<std::uint32_t> keys_of(const ScanRule& rule) {
    std::vector<std::uint32_t> keys;
    if (rule.form.empty()) {
      for (std::uint32_t key = 0; key < key_count; ++key) keys.push_back(key);
    }
    for (std::string_view form : {rule.form, rule.second_form}) {
      if (form.size() == 1) {
        for (int second = 0; second < 256; ++second) keys.push_back(key_of(form[0], static_cast<char>(second)));
      } else if (form.size() > 1) {
        keys.push_back(key_of(form[0], form[1]));
      }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
  }

  std::vector<ScanRule> rules_;
  std::vector<Candidate> candidates_;
  std::array<std::uint32_t, key_count + 1> starts_{};
};

bool may_come_to_begin_greater(const std::string& line) {
  std::string start = line.substr(0, greater_start.size());
  lower_in_place(start);
  return start == "greater ";
}

// Each index is built when a line first needs it: the one for Greater
// lines, which holds every rule without a text under every key, is the
// larger by far and most reports have no such line.
const RuleIndex& rule_index_for(const std::string& line) {
  if (may_come_to_begin_greater(line)) {
    static const RuleIndex greater_lines(true);
    return greater_lines;
  }
  static const RuleIndex other_lines(false);
  return other_lines;
}

// A rule with texts acts where one of them stands; one without acts at
// every position.
bool stands_at(const ScanRule& rule, const std::string& line, std::size_t index) {
  if (rule.form.empty()) return true;
  return window_at(line, index, rule.form) || (!rule.second_form.empty() && window_at(line, index, rule.second_form));
}

// `word` is the line's bytes from `index` (word_of). No text holds a NUL
// byte, so the zeros past the line's end never agree with one.
bool stands_at(const Candidate& candidate, const ScanRule& rule, std::uint64_t word, const std::string& line,
               std::size_t index) {
  if ((word & candidate.mask) != candidate.start) return false;
  return !candidate.look_whole || stands_at(rule, line, index);
}

// What a rule does where it stands. Returns true when it ends the scan.
bool act(const ScanRule& rule, std::string& line, std::size_t index) {
  switch (rule.action) {
    case Action::place_prefix:
      if (line[0] == rule.prefix->initial) capitalise_index(line, 0);
      capitalise_index(line, rule.prefix->leading_blank ? index + 1 : index);
      capitalise_index(line, index + rule.prefix->window.size());
      return false;
    case Action::period:
      capitalise_index(line, index + rule.offset);
      return false;
    case Action::replace:
      overwrite_at(line, index, rule.replacement);
      return false;
    case Action::line_start_hyphen:
      return line[0] == '-';
    case Action::mc_name:
      capitalise_index(line, index + 1);
      capitalise_index(line, index + mc_name_offset);
      return false;
    case Action::capitalise_next:
      capitalise_index(line, index + 1);
      return false;
    case Action::greater:
      if (starts_with(line, greater_start)) capitalise_index(line, greater_start.size());
      return false;
    case Action::title_start:
      capitalise_index(line, 0);
      return false;
    case Action::office_tail:
      capitalise_index(line, index + rule.form.size());
      capitalise_index(line, line.size() - 2);
      capitalise_index(line, line.size() - 1);
      return false;
  }
  return false;
}

void scan_body_line(std::string& line) {
  const RuleIndex& index = rule_index_for(line);
  for (std::size_t at = 0; at < line.size(); ++at) {
    const std::span<const Candidate> candidates = index.rules_at(line, at);
    if (candidates.empty()) continue;
    std::uint64_t word = word_of(line.data() + at, line.size() - at);
    for (const Candidate& candidate : candidates) {
      const ScanRule& rule = index.rule(candidate.id);
      if (!stands_at(candidate, rule, word, line, at)) continue;
      if (act(rule, line, at)) return;
      // What the rule changed is seen by the rules after it.
      word = word_of(line.data() + at, line.size() - at);
    }
  }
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
  lower_in_place(line);
  if (line.size() >= 3 && line[2] == 'z') {
    result.dropped = true;
    return result;
  }
  result.blank_before = std::any_of(blank_line_prefixes.begin(), blank_line_prefixes.end(),
                                    [&](std::string_view prefix) { return starts_with(line, prefix); });
  if (starts_with(line, "state")) {
    overwrite_at(line, 0, "State");
    result.blank_before = true;
  }
  if (sentence_carry == 1) {
    capitalise_index(line, 0);
    sentence_carry = 0;
  }
  scan_body_line(line);
  if (ends_with_period(line)) sentence_carry = 1;
  if (!line.empty() && line[0] == '.') {
    result.blank_before = true;
    line.erase(0, 1);
  }
  result.line = std::move(line);
  return result;
}

}  // namespace skyrelay::edit
