/*
 * Restores capitals to text by lowering a whole line and then raising or overwriting characters
 * where table rules match. One entry point handles titles in a single pass; the other handles body
 * lines and runs the full rule scan at each position, from left to right. Rules compare against
 * the line as already changed, so the order of tables and positions affects the result. Edits keep
 * the length fixed until a leading period is removed at the very end. The caller's sentence carry
 * links one body line to the next.
 */
#include "tests/edit/case_engine_reference.h"

#include <span>
#include <string_view>

#include "edit/word_tables.h"

namespace skyrelay::edit::reference {
namespace {

// Positions count from 1, as in the rule descriptions.
using Position = long;

Position length_of(const std::string& line) { return static_cast<Position>(line.size()); }

// Does no range check: p must lie in 1..length.
char& char_at(std::string& line, Position p) { return line[static_cast<std::size_t>(p - 1)]; }

char upper_char(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void lower_all(std::string& line) {
  for (char& c : line) c = lower_char(c);
}

void capitalise(std::string& line, Position p) {
  // Callers rely on this check, since they pass positions just past a match that may lie beyond
  // the end of the line.
  if (p < 1 || p > length_of(line)) return;
  char_at(line, p) = upper_char(char_at(line, p));
}

// True when the window's characters stand at p..p+n-1, all inside the line.
bool matches(const std::string& line, Position p, std::string_view window) {
  if (p < 1) return false;
  // A three-character window at p = 4 needs a length of at least 6 (4 - 1 + 3).
  if (p - 1 + static_cast<Position>(window.size()) > length_of(line)) return false;
  for (std::size_t k = 0; k < window.size(); ++k) {
    if (line[static_cast<std::size_t>(p - 1) + k] != window[k]) return false;
  }
  return true;
}

// Overwrites from p as many characters of `text` as fit; the length stays.
void overwrite(std::string& line, Position p, std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const Position q = p + static_cast<Position>(k);
    if (q > length_of(line)) return;
    char_at(line, q) = text[k];
  }
}

bool starts_with(const std::string& line, std::string_view text) { return matches(line, 1, text); }

void apply_replacements(std::string& line, Position p, std::span<const CaseRule> table) {
  // There is no stop at the first match: a later rule sees what an earlier one wrote at the same
  // position.
  for (const CaseRule& rule : table) {
    if (matches(line, p, rule.window)) overwrite(line, p, rule.replacement);
  }
}

// Returns false when the scan ends at this position.
bool scan_position(std::string& line, Position p, Position line_length) {
  for (const PrefixRule& rule : place_prefixes) {
    if (matches(line, p, rule.window) || matches(line, p, rule.capitalised)) {
      if (length_of(line) >= 1 && char_at(line, 1) == rule.initial) capitalise(line, 1);
      capitalise(line, rule.leading_blank ? p + 1 : p);
      // The character right after the window, where the next word may start.
      capitalise(line, p + static_cast<Position>(rule.window.size()));
    }
  }
  for (const PeriodRule& rule : period_rules) {
    if (matches(line, p, rule.window)) capitalise(line, p + rule.capitalise_offset);
  }
  apply_replacements(line, p, time_words);
  apply_replacements(line, p, weekday_words);
  apply_replacements(line, p, month_words);
  apply_replacements(line, p, color_words);
  apply_replacements(line, p, place_words);
  apply_replacements(line, p, direction_words);
  apply_replacements(line, p, holiday_words);
  apply_replacements(line, p, state_abbreviations);
  apply_replacements(line, p, state_names);

  // Tested after the tables, so a line that opens with a hyphen still gets the rules above at
  // position 1, and nothing further.
  if (starts_with(line, "-")) return false;

  // Names with Mc: the c after the window's m, and the first letter of the
  // word after the window.
  if (matches(line, p, "mc ") || matches(line, p, "Mc ")) {
    capitalise(line, p + 1);
    capitalise(line, p + 3);
  }
  if (char_at(line, p) == '-' && p < line_length) capitalise(line, p + 1);
  if (char_at(line, p) == '/' && p < line_length) capitalise(line, p + 1);
  // "Greater " fills positions 1 to 8, so 9 is the next word's first letter.
  if (starts_with(line, "Greater ")) capitalise(line, 9);
  for (const CaseRule& title : forecast_titles) {
    if (matches(line, p, title.window)) overwrite(line, p, title.replacement);
    // Sees the overwrite just made, so a title restored here also raises the start of the line.
    if (matches(line, p, title.replacement)) capitalise(line, 1);
  }
  if (matches(line, p, office_phrase.window)) overwrite(line, p, office_phrase.replacement);
  if (matches(line, p, office_phrase.replacement)) {
    capitalise(line, p + static_cast<Position>(office_phrase.replacement.size()));
    // Raises the line's last two characters, so a line ending in "oh" ends in "OH".
    capitalise(line, length_of(line) - 1);
    capitalise(line, length_of(line));
  }
  return true;
}

}  // namespace

std::string title_case_line(std::string line) {
  lower_all(line);
  capitalise(line, 1);
  const Position line_length = length_of(line);
  for (Position p = 1; p <= line_length; ++p) {
    const char c = char_at(line, p);
    if (p >= line_length) continue;
    if (c == ' ') {
      bool excepted = false;
      for (const CaseRule& rule : title_exceptions) {
        if (matches(line, p, rule.window)) {
          overwrite(line, p, rule.replacement);
          excepted = true;
          // The first matching exception wins, so the order of this table decides between
          // overlapping windows.
          break;
        }
      }
      if (!excepted) capitalise(line, p + 1);
    } else if (c == '.' || c == '-' || c == '/') {
      capitalise(line, p + 1);
    }
  }
  return line;
}

BodyLineResult restore_body_line(std::string line, std::int16_t& sentence_carry) {
  BodyLineResult result;
  lower_all(line);
  // A dropped line returns before the carry is read, so a pending capital passes on to the next
  // line.
  if (length_of(line) >= 3 && char_at(line, 3) == 'z') {
    result.dropped = true;
    return result;
  }
  for (std::string_view prefix : blank_line_prefixes) {
    if (starts_with(line, prefix)) result.blank_before = true;
  }
  if (starts_with(line, "state")) {
    overwrite(line, 1, "State");
    result.blank_before = true;
  }
  if (sentence_carry == 1) {
    capitalise(line, 1);
    sentence_carry = 0;
  }
  // Stays valid through the scan because overwriting never changes the length.
  const Position line_length = length_of(line);
  for (Position p = 1; p <= line_length; ++p) {
    if (!scan_position(line, p, line_length)) break;
  }
  // Must come before the erase below: a line of just "." still sets the carry, though it comes
  // back empty.
  if (line_length >= 1 && char_at(line, line_length) == '.') sentence_carry = 1;
  if (starts_with(line, ".")) {
    result.blank_before = true;
    line.erase(0, 1);
  }
  result.line = std::move(line);
  return result;
}

}  // namespace skyrelay::edit::reference
