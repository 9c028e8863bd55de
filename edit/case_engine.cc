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
// Characters

constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

constexpr char upper_char(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// Sets bit 5 of every byte of `word` that holds A..Z, leaving all other
// bytes alone.
std::uint64_t lower_word(std::uint64_t word) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t high_bits = ones * 0x80;
  const std::uint64_t low_seven = word & ~high_bits;
  const std::uint64_t above_z = low_seven + ones * (0x7F - 'Z');
  const std::uint64_t from_a = low_seven + ones * (0x80 - 'A');
  const std::uint64_t capital = (from_a ^ above_z) & ~word & high_bits;
  return word | (capital >> 2);
}

void lower_in_place(std::string& line) {
  char* data = line.data();
  const std::size_t length = line.size();
  std::size_t index = 0;
  for (; index + 8 <= length; index += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + index, 8);
    word = lower_word(word);
    std::memcpy(data + index, &word, 8);
  }
  for (; index < length; ++index) {
    if (data[index] >= 'A' && data[index] <= 'Z') data[index] = static_cast<char>(data[index] - 'A' + 'a');
  }
}

// Zero-based counterpart of capitalise_at.
void capitalise_index(std::string& line, std::size_t index) {
  if (index < line.size()) line[index] = upper_char(line[index]);
}

// Requires index <= line.size().
bool window_at(const std::string& line, std::size_t index, std::string_view window) {
  if (window.size() > line.size() - index) return false;
  const char* at = line.data() + index;
  for (std::size_t k = 0; k < window.size(); ++k) {
    if (at[k] != window[k]) return false;
  }
  return true;
}

// Only called after the window matched, so the replacement always fits.
void overwrite_at(std::string& line, std::size_t index, std::string_view replacement) {
  std::memcpy(line.data() + index, replacement.data(), replacement.size());
}

bool starts_with(const std::string& line, std::string_view text) { return window_at(line, 0, text); }

bool either_form_at(const std::string& line, std::size_t index, std::string_view form,
                    std::string_view second_form) {
  return window_at(line, index, form) || (!second_form.empty() && window_at(line, index, second_form));
}

// ---------------------------------------------------------------------------
// The body scan as one ordered list of rules.
//
// Every rule of every scan stage, in the order in which a position tests
// them, becomes one entry of `ScanPlan::rules`. The plan indexes the entries
// by the first four bytes at a position (the "key"), so that a position only
// walks the entries whose texts can start there, and keeps a filter that
// tells most positions that nothing at all can happen there. The result is
// the same as testing every rule at every position: a position is skipped
// only when no rule can act there, and a rule that changes the key bytes
// makes the position switch to the entries of the new key.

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
  std::string_view form = {};         // text tested at the position
  std::string_view second_form = {};  // also tested (either one fires), may be empty
  std::string_view replacement = {};  // Action::replace
  const PrefixRule* prefix = nullptr;
  std::size_t offset = 0;             // Action::period
};

using RuleId = std::uint16_t;

struct RuleList {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

// The "mc " rule and its capitalised form. On a match the c is capitalised
// (mC) and so is the first letter of the word after the window: MC KINNEY
// comes out as mC Kinney. Both take effect at this place in the order, after
// the line-start hyphen and before the hyphen and slash rule.
constexpr std::string_view mc_window = "mc ";
constexpr std::string_view mc_capitalised = "Mc ";
constexpr std::size_t mc_name_offset = 3;

constexpr std::string_view greater_start = "Greater ";

// The first four bytes at `at`, the first in the low byte; bytes past
// `available` read as 0. No table text holds a NUL, so a key padded with 0
// never selects a text that would not fit.
std::uint32_t load_key(const char* at, std::size_t available) {
  if (available >= 4) {
    std::uint32_t key;
    std::memcpy(&key, at, 4);
    if constexpr (std::endian::native == std::endian::big) key = __builtin_bswap32(key);
    return key;
  }
  std::uint32_t key = 0;
  for (std::size_t k = 0; k < available; ++k) key |= std::uint32_t{static_cast<unsigned char>(at[k])} << (8 * k);
  return key;
}

std::uint32_t key_of(std::string_view text) { return load_key(text.data(), text.size()); }

std::uint32_t key_at(const std::string& line, std::size_t index) {
  return load_key(line.data() + index, line.size() - index);
}

template <unsigned Bits>
class BitSet {
 public:
  void set(std::uint32_t bit) { words_[bit >> 6] |= std::uint64_t{1} << (bit & 63); }
  unsigned test(std::uint32_t bit) const { return static_cast<unsigned>(words_[bit >> 6] >> (bit & 63)) & 1u; }

 private:
  std::array<std::uint64_t, (std::size_t{1} << Bits) / 64> words_{};
};

constexpr unsigned key_filter_bits = 17;

std::uint32_t filter_bit_of(std::uint32_t key) { return (key * 2654435761u) >> (32 - key_filter_bits); }

// A small open-addressing map from a key to a rule list.
class KeyMap {
 public:
  void insert(std::uint32_t key, RuleList list) {
    if (4 * (count_ + 1) > 3 * slots_.size()) grow();
    place(key, list);
  }

  const RuleList* find(std::uint32_t key) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t at = slot_of(key);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[at];
      if (!slot.used) return nullptr;
      if (slot.key == key) return &slot.list;
    }
  }

 private:
  struct Slot {
    std::uint32_t key = 0;
    bool used = false;
    RuleList list;
  };

  std::size_t slot_of(std::uint32_t key) const {
    return ((key * 2654435761u) >> 7) & (slots_.size() - 1);
  }

  void place(std::uint32_t key, RuleList list) {
    std::size_t at = slot_of(key);
    while (slots_[at].used) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = {key, true, list};
    ++count_;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    count_ = 0;
    for (const Slot& slot : old) {
      if (slot.used) place(slot.key, slot.list);
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

class ScanPlan {
 public:
  ScanPlan() {
    add_rules();
    build_index();
  }

  std::span<const ScanRule> rules() const { return rules_; }

  // False when no rule tied to the text at a position can match there.
  // One byte lookup and one bit lookup, without branches: this runs at
  // every position, and whether a position passes is close to random.
  bool may_match(std::uint32_t key) const {
    return short_first_[key & 0xFF] | key_filter_.test(filter_bit_of(key));
  }

  // True when some rule's text begins with `first` and all such rules are
  // period rules.
  bool only_periods_start_with(char first) const { return only_periods_[static_cast<unsigned char>(first)]; }

  // Rule ids, ascending, of every rule that can fire at a position whose
  // key is `key`: the rules whose texts begin with the key's bytes, and the
  // rules that do not depend on the text at the position.
  std::span<const RuleId> candidates(std::uint32_t key) const {
    const RuleList* list = by_four_.find(key);
    if (list == nullptr) list = by_three_.find(key & 0xFFFFFF);
    if (list == nullptr) list = &by_first_[key & 0xFF];
    return std::span<const RuleId>(ids_).subspan(list->begin, list->end - list->begin);
  }

 private:
  void add(ScanRule rule) { rules_.push_back(rule); }

  void add_replacements(std::span<const CaseRule> table) {
    for (const CaseRule& rule : table) add_replacement(rule);
  }

  void add_replacement(const CaseRule& rule) {
    add({.action = Action::replace, .form = rule.window, .replacement = rule.replacement});
  }

  void add_rules() {
    for (const PrefixRule& rule : place_prefixes) {
      add({.action = Action::place_prefix, .form = rule.window, .second_form = rule.capitalised, .prefix = &rule});
    }
    for (const PeriodRule& rule : period_rules) {
      add({.action = Action::period,
           .form = rule.window,
           .offset = static_cast<std::size_t>(rule.capitalise_offset)});
    }
    add_replacements(time_words);
    add_replacements(weekday_words);
    add_replacements(month_words);
    add_replacements(colour_words);
    add_replacements(place_words);
    add_replacements(direction_words);
    add_replacements(holiday_words);
    add_replacements(state_abbreviations);
    add_replacements(state_names);
    add({.action = Action::line_start_hyphen});
    add({.action = Action::mc_name, .form = mc_window, .second_form = mc_capitalised});
    add({.action = Action::capitalise_next, .form = "-"});
    add({.action = Action::capitalise_next, .form = "/"});
    add({.action = Action::greater});
    for (const CaseRule& title : forecast_titles) {
      add_replacement(title);
      add({.action = Action::title_start, .form = title.replacement});
    }
    add_replacement(office_phrase);
    add({.action = Action::office_tail, .form = office_phrase.replacement});
  }

  static bool is_positional(const ScanRule& rule) {
    return rule.action == Action::line_start_hyphen || rule.action == Action::greater;
  }

  static std::vector<std::string_view> forms_of(const ScanRule& rule) {
    std::vector<std::string_view> forms;
    if (!rule.form.empty()) forms.push_back(rule.form);
    if (!rule.second_form.empty()) forms.push_back(rule.second_form);
    return forms;
  }

  // Ids of the rules that can fire at a position with `key`, where `known`
  // of the key's bytes are real (the others may be anything).
  std::vector<RuleId> rules_for(std::uint32_t key, std::size_t known) const {
    std::vector<RuleId> ids;
    for (std::size_t id = 0; id < rules_.size(); ++id) {
      bool fits = is_positional(rules_[id]);
      for (std::string_view form : forms_of(rules_[id])) {
        // Texts of one or two characters are looked up by their first byte.
        const std::size_t compared = form.size() <= 2 ? 1 : std::min(form.size(), std::size_t{4});
        if (compared > known) continue;
        const std::uint32_t mask = compared == 4 ? 0xFFFFFFFFu : (1u << (8 * compared)) - 1;
        if ((key & mask) == key_of(form.substr(0, compared))) fits = true;
      }
      if (fits) ids.push_back(static_cast<RuleId>(id));
    }
    return ids;
  }

  RuleList store(const std::vector<RuleId>& ids) {
    RuleList list{static_cast<std::uint32_t>(ids_.size()), 0};
    ids_.insert(ids_.end(), ids.begin(), ids.end());
    list.end = static_cast<std::uint32_t>(ids_.size());
    return list;
  }

  // A position is looked up by its full key when some text of four or more
  // characters begins with it, else by its first three bytes when a text of
  // three characters equals them, else by its first byte.
  void build_index() {
    std::vector<std::uint32_t> four_keys;
    std::vector<std::uint32_t> three_keys;
    for (const ScanRule& rule : rules_) {
      for (std::string_view form : forms_of(rule)) {
        const auto first = static_cast<unsigned char>(form[0]);
        if (form.size() <= 2) {
          short_first_[first] = 1;
        } else if (form.size() == 3) {
          three_keys.push_back(key_of(form));
          for (std::uint32_t any = 0; any < 256; ++any) set_key_filter(key_of(form) | any << 24);
        } else {
          four_keys.push_back(key_of(form.substr(0, 4)));
          set_key_filter(key_of(form.substr(0, 4)));
        }
      }
    }
    auto unique = [](std::vector<std::uint32_t>& keys) {
      std::sort(keys.begin(), keys.end());
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    };
    unique(four_keys);
    unique(three_keys);
    for (std::uint32_t key : four_keys) by_four_.insert(key, store(rules_for(key, 4)));
    for (std::uint32_t key : three_keys) by_three_.insert(key, store(rules_for(key, 3)));
    for (std::uint32_t first = 0; first < 256; ++first) by_first_[first] = store(rules_for(first, 1));
    find_period_only_starts();
  }

  void set_key_filter(std::uint32_t key) { key_filter_.set(filter_bit_of(key)); }

  void find_period_only_starts() {
    std::array<bool, 256> other_rules{};
    for (const ScanRule& rule : rules_) {
      for (std::string_view form : forms_of(rule)) {
        const auto first = static_cast<unsigned char>(form[0]);
        if (rule.action == Action::period) {
          only_periods_[first] = true;
        } else {
          other_rules[first] = true;
        }
      }
    }
    for (std::size_t first = 0; first < 256; ++first) only_periods_[first] = only_periods_[first] && !other_rules[first];
  }

  std::vector<ScanRule> rules_;
  std::vector<RuleId> ids_;
  KeyMap by_four_;
  KeyMap by_three_;
  std::array<RuleList, 256> by_first_{};
  std::array<std::uint8_t, 256> short_first_{};
  std::array<bool, 256> only_periods_{};
  BitSet<key_filter_bits> key_filter_;
};

const ScanPlan& scan_plan() {
  static const ScanPlan plan;
  return plan;
}

// ---------------------------------------------------------------------------
// Applying one rule

// Returns true when the rule ends the scan.
bool apply_rule(const ScanRule& rule, std::string& line, std::size_t index) {
  switch (rule.action) {
    case Action::place_prefix:
      if (either_form_at(line, index, rule.form, rule.second_form)) {
        const PrefixRule& prefix = *rule.prefix;
        if (line[0] == prefix.initial) capitalise_index(line, 0);
        capitalise_index(line, prefix.leading_blank ? index + 1 : index);
        capitalise_index(line, index + prefix.window.size());
      }
      return false;
    case Action::period:
      if (window_at(line, index, rule.form)) capitalise_index(line, index + rule.offset);
      return false;
    case Action::replace:
      if (window_at(line, index, rule.form)) overwrite_at(line, index, rule.replacement);
      return false;
    case Action::line_start_hyphen:
      return line[0] == '-';
    case Action::mc_name:
      if (either_form_at(line, index, rule.form, rule.second_form)) {
        capitalise_index(line, index + 1);
        capitalise_index(line, index + mc_name_offset);
      }
      return false;
    case Action::capitalise_next:
      if (line[index] == rule.form[0] && index + 1 < line.size()) capitalise_index(line, index + 1);
      return false;
    case Action::greater:
      if (line.size() > greater_start.size() && is_lower(line[greater_start.size()]) &&
          starts_with(line, greater_start)) {
        capitalise_index(line, greater_start.size());
      }
      return false;
    case Action::title_start:
      if (window_at(line, index, rule.form)) capitalise_index(line, 0);
      return false;
    case Action::office_tail:
      if (window_at(line, index, rule.form)) {
        capitalise_index(line, index + rule.form.size());
        capitalise_index(line, line.size() - 2);
        capitalise_index(line, line.size() - 1);
      }
      return false;
  }
  return false;
}

// Tests every candidate rule at `index` in order. A rule that changes the
// bytes the candidates were chosen by switches to the candidates of the new
// key, past the rules already tested. Returns true when the scan ends here.
bool scan_position(const ScanPlan& plan, std::string& line, std::size_t index, std::uint32_t key) {
  std::span<const RuleId> ids = plan.candidates(key);
  const std::span<const ScanRule> rules = plan.rules();
  std::size_t k = 0;
  while (k < ids.size()) {
    const RuleId id = ids[k];
    if (apply_rule(rules[id], line, index)) return true;
    const std::uint32_t new_key = key_at(line, index);
    if (new_key != key) {
      key = new_key;
      ids = plan.candidates(key);
      k = static_cast<std::size_t>(std::upper_bound(ids.begin(), ids.end(), id) - ids.begin());
    } else {
      ++k;
    }
  }
  return false;
}

// The period rules at a position where no other rule can fire. They only
// capitalise characters after the period, so they can neither start nor
// complete the line starts that the positional rules look for.
void apply_period_rules(std::string& line, std::size_t index) {
  for (const PeriodRule& rule : period_rules) {
    if (window_at(line, index, rule.window)) {
      capitalise_index(line, index + static_cast<std::size_t>(rule.capitalise_offset));
    }
  }
}

// True when a rule that does not depend on the text at a position would act
// at the next position: the Greater rule still has a letter to capitalise,
// or the line begins with "-" and the scan must end.
bool positional_rule_pending(const std::string& line) {
  if (line[0] == '-') return true;
  return line.size() > greater_start.size() && is_lower(line[greater_start.size()]) &&
         starts_with(line, greater_start);
}

// The first position from `index` on where a rule may match, or the line's
// length when there is none.
std::size_t next_candidate(const ScanPlan& plan, const std::string& line, std::size_t index) {
  const char* data = line.data();
  const std::size_t length = line.size();
  for (; index + 4 <= length; ++index) {
    if (plan.may_match(load_key(data + index, 4))) return index;
  }
  for (; index < length; ++index) {
    if (plan.may_match(load_key(data + index, length - index))) return index;
  }
  return length;
}

void scan_body_line(std::string& line) {
  if (line.empty()) return;
  const ScanPlan& plan = scan_plan();
  const std::size_t length = line.size();
  bool pending = positional_rule_pending(line);
  for (std::size_t index = 0; index < length; ++index) {
    if (!pending) {
      index = next_candidate(plan, line, index);
      if (index == length) return;
      if (plan.only_periods_start_with(line[index])) {
        apply_period_rules(line, index);
        continue;
      }
    }
    if (scan_position(plan, line, index, key_at(line, index))) return;
    pending = positional_rule_pending(line);
  }
}

// ---------------------------------------------------------------------------
// Heading lines

// The title exceptions by the character after their leading blank, each
// list in table order.
class TitleIndex {
 public:
  TitleIndex() {
    for (const CaseRule& rule : title_exceptions) {
      by_second_[static_cast<unsigned char>(rule.window[1])].push_back(&rule);
    }
  }
  std::span<const CaseRule* const> candidates(char second) const {
    return by_second_[static_cast<unsigned char>(second)];
  }

 private:
  std::array<std::vector<const CaseRule*>, 256> by_second_;
};

const TitleIndex& title_index() {
  static const TitleIndex index;
  return index;
}

// Returns true when a title exception matched at the blank at `index`.
bool apply_title_exception(std::string& line, std::size_t index) {
  for (const CaseRule* rule : title_index().candidates(line[index + 1])) {
    if (window_at(line, index, rule->window)) {
      overwrite_at(line, index, rule->replacement);
      return true;
    }
  }
  return false;
}

bool ends_with_period(const std::string& line) { return !line.empty() && line.back() == '.'; }

}  // namespace

void capitalise_at(std::string& line, long position) {
  if (position < 1 || static_cast<unsigned long>(position) > line.size()) return;
  capitalise_index(line, static_cast<std::size_t>(position - 1));
}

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
