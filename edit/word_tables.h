// Word tables of the case-restoration engine.
//
// Every table is constant and ordered: the order of the rows is the order in
// which the engine tests them at each position of a line. Windows and
// replacements are exact texts; blanks inside them are part of the text and
// letter case matters.
#pragma once

#include <array>
#include <string_view>

namespace skyrelay::edit {

// A window and the text that overwrites it in place. The replacement is never
// longer than the window; a shorter one leaves the window's tail untouched.
struct CaseRule {
  std::string_view window;
  std::string_view replacement;
};

// A place-name prefix such as "los " or " san ". `window` is the lower-case
// form, `capitalised` the same text with its initial in capitals.
// `leading_blank` tells whether the initial stands at the window's second
// character (true) or at its first (false).
struct PrefixRule {
  std::string_view window;
  std::string_view capitalised;
  char initial;
  bool leading_blank;
};

// A period window and the offset from the period of the character it
// capitalises (period + two blanks: 3, period + blank: 2, period alone: 1).
struct PeriodRule {
  std::string_view window;
  long capitalise_offset;
};

// Heading lines: small words kept in lower case, am/pm and time zones in
// capitals.
extern const std::array<CaseRule, 17> title_exceptions;

// Body lines that begin with one of these get a blank line before them.
extern const std::array<std::string_view, 7> blank_line_prefixes;

// Body scan, in the order of the scan stages.
extern const std::array<PrefixRule, 12> place_prefixes;
extern const std::array<PeriodRule, 3> period_rules;
extern const std::array<CaseRule, 10> time_words;
extern const std::array<CaseRule, 14> weekday_words;
extern const std::array<CaseRule, 23> month_words;
extern const std::array<CaseRule, 8> color_words;
extern const std::array<CaseRule, 57> place_words;
extern const std::array<CaseRule, 9> direction_words;
extern const std::array<CaseRule, 7> holiday_words;
extern const std::array<CaseRule, 42> state_abbreviations;
extern const std::array<CaseRule, 45> state_names;

// Report titles: `window` is the lower-case phrase, `replacement` the
// capitalised one.
extern const std::array<CaseRule, 6> forecast_titles;

// The issuing office: lower-case and capitalised form, 25 characters each.
extern const CaseRule office_phrase;

}  // namespace skyrelay::edit
