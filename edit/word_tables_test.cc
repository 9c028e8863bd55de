/*
 * Checks the word tables as data, without running the engine. Some tests hold for all the case
 * tables at once: replacements fit their windows and change nothing but lower-case letters, and no
 * window occurs twice in a table. Others derive the expected replacement from the window with the
 * small helpers at the top, or compare the rows with a second written copy. A deliberate change to
 * a table therefore has to be made here as well, in the row counts, in the full lists and
 * sometimes in the checks by index.
 */
#include "edit/word_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace skyrelay::edit {
namespace {

// Changes ASCII letters alone and does not depend on the locale; blanks, periods and capitals come
// back as they are.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Skips leading blanks, so " red" gives " Red". A text of blanks alone has no letter to find and
// is returned unchanged.
std::string first_letter_up(std::string_view window) {
  std::string text(window);
  const auto letter = text.find_first_not_of(' ');
  if (letter != std::string::npos) text[letter] = upper(text[letter]);
  return text;
}

std::string all_up(std::string_view window) {
  std::string text(window);
  for (char& c : text) c = upper(c);
  return text;
}

// A word starts at the first character or after a blank, so "d. c." gives "D. C." and " west
// virginia" gives " West Virginia". Capitals already present stay, so "Labor day" gives "Labor
// Day".
std::string every_word_up(std::string_view window) {
  std::string text(window);
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (k == 0 || text[k - 1] == ' ') text[k] = upper(text[k]);
  }
  return text;
}

// A span lets tables of different sizes share one list. It refers to the table's rows without
// copying them, and the name is there for failure messages.
struct NamedTable {
  const char* name;
  std::span<const CaseRule> rows;
};

// The general tests below loop over this list, so a new table of CaseRule rows is covered by them
// once it is added here. The single office phrase is wrapped as a table of one row. The prefix and
// period tables have other row types and are checked separately.
const NamedTable case_tables[] = {
    {"title_exceptions", title_exceptions},
    {"time_words", time_words},
    {"weekday_words", weekday_words},
    {"month_words", month_words},
    {"color_words", color_words},
    {"place_words", place_words},
    {"direction_words", direction_words},
    {"holiday_words", holiday_words},
    {"state_abbreviations", state_abbreviations},
    {"state_names", state_names},
    {"forecast_titles", forecast_titles},
    {"office_phrase", {&office_phrase, 1}},
};

// The size is part of each array's type, so this does not show whether all rows were filled in. A
// row left out leaves an empty window at the end, which the next test rejects.
TEST(CaseEngineWordTables, RowCounts) {
  EXPECT_EQ(title_exceptions.size(), 17u);
  EXPECT_EQ(blank_line_prefixes.size(), 7u);
  EXPECT_EQ(place_prefixes.size(), 12u);
  EXPECT_EQ(period_rules.size(), 3u);
  EXPECT_EQ(time_words.size(), 10u);
  EXPECT_EQ(weekday_words.size(), 14u);
  EXPECT_EQ(month_words.size(), 23u);
  EXPECT_EQ(color_words.size(), 8u);
  EXPECT_EQ(place_words.size(), 57u);
  EXPECT_EQ(direction_words.size(), 9u);
  EXPECT_EQ(holiday_words.size(), 7u);
  EXPECT_EQ(state_abbreviations.size(), 42u);
  EXPECT_EQ(state_names.size(), 45u);
  EXPECT_EQ(forecast_titles.size(), 6u);
}

// The engine relies on replacements that only ever capitalise letters of the
// window in place: the line never grows, and a character that is not a
// lower-case letter is never changed by a replacement.
TEST(CaseEngineWordTables, ReplacementsOnlyCapitaliseWithinTheWindow) {
  for (const NamedTable& table : case_tables) {
    for (const CaseRule& rule : table.rows) {
      // The quotes make leading and trailing blanks visible in a failure message.
      SCOPED_TRACE(std::string(table.name) + " \"" + std::string(rule.window) + "\"");
      ASSERT_FALSE(rule.window.empty());
      // The engine pads keys at the line end with NUL bytes.
      EXPECT_EQ(rule.window.find('\0'), std::string_view::npos);
      // Stops the test before the loop below can read past the end of a window that is shorter
      // than its replacement.
      ASSERT_LE(rule.replacement.size(), rule.window.size());
      for (std::size_t k = 0; k < rule.replacement.size(); ++k) {
        // Each character must be the one in the window or its capital. A shorter replacement
        // passes, since only the characters it has are compared.
        EXPECT_TRUE(rule.replacement[k] == rule.window[k] || rule.replacement[k] == upper(rule.window[k]));
      }
    }
  }
}

TEST(CaseEngineWordTables, NoDuplicateWindowsWithinATable) {
  for (const NamedTable& table : case_tables) {
    // The set starts empty for each table, because the same window may stand in two tables, as "
    // est " does in the heading and the body tables. The comparison respects case, so "labor day"
    // and "Labor day" count as different.
    std::set<std::string_view> seen;
    for (const CaseRule& rule : table.rows) {
      EXPECT_TRUE(seen.insert(rule.window).second) << table.name << " \"" << rule.window << "\"";
    }
  }
}

// Every table whose replacement follows from its window by a stated rule.
TEST(CaseEngineWordTables, ReplacementsFollowTheirTablesRule) {
  for (const CaseRule& rule : time_words) EXPECT_EQ(rule.replacement, all_up(rule.window));
  for (const CaseRule& rule : weekday_words) EXPECT_EQ(rule.replacement, first_letter_up(rule.window));
  for (const CaseRule& rule : month_words) EXPECT_EQ(rule.replacement, first_letter_up(rule.window));
  for (const CaseRule& rule : color_words) EXPECT_EQ(rule.replacement, first_letter_up(rule.window));
  for (const CaseRule& rule : place_words) EXPECT_EQ(rule.replacement, first_letter_up(rule.window));
  for (const CaseRule& rule : direction_words) EXPECT_EQ(rule.replacement, first_letter_up(rule.window));
  for (const CaseRule& rule : holiday_words) EXPECT_EQ(rule.replacement, every_word_up(rule.window));
  for (const CaseRule& rule : state_names) EXPECT_EQ(rule.replacement, every_word_up(rule.window));
  // These titles follow no rule for single words, because "and" stays in lower case in the last
  // one. Comparing both sides in capitals shows that they differ in letter case alone.
  for (const CaseRule& rule : forecast_titles) {
    EXPECT_EQ(rule.replacement.size(), rule.window.size());
    EXPECT_EQ(all_up(rule.replacement), all_up(rule.window));
  }
}

TEST(CaseEngineWordTables, StateAbbreviationsAreBlankCodeBlank) {
  // These three have a replacement of 3 characters for a window of 4. For " wy " the engine writes
  // " WY" and leaves the blank that is already in the line.
  const std::set<std::string_view> short_replacements{" wy ", " az ", " ky "};
  for (const CaseRule& rule : state_abbreviations) {
    SCOPED_TRACE(std::string(rule.window));
    // Comes first because front and back must not be called on an empty window.
    ASSERT_EQ(rule.window.size(), 4u);
    EXPECT_EQ(rule.window.front(), ' ');
    EXPECT_EQ(rule.window.back(), ' ');
    const std::string up = all_up(rule.window);
    if (short_replacements.count(rule.window) != 0) {
      EXPECT_EQ(rule.replacement, up.substr(0, 3));
    } else {
      EXPECT_EQ(rule.replacement, up);
    }
  }
  // " la " belongs to the place prefixes, which write "La"; a row here would compete with them for
  // the same text.
  EXPECT_EQ(std::count_if(state_abbreviations.begin(), state_abbreviations.end(),
                          [](const CaseRule& rule) { return rule.window == " la "; }),
            0);
}

// The indices start at 0 and follow the order of the rows, so adding or moving a row in the middle
// of a table shifts the ones after it. Many of the rows picked differ from their neighbours by a
// blank, a period or a capital.
TEST(CaseEngineWordTables, ExactRowsWhereTranscriptionGoesWrong) {
  EXPECT_EQ(title_exceptions[4].window, " pm");
  EXPECT_EQ(title_exceptions[4].replacement, " PM");
  EXPECT_EQ(title_exceptions[5].window, " am");
  EXPECT_EQ(title_exceptions[16].window, " pdt ");
  EXPECT_EQ(title_exceptions[16].replacement, " PDT ");
  EXPECT_EQ(blank_line_prefixes[3], "santa ");
  EXPECT_EQ(blank_line_prefixes[6], "el ");
  EXPECT_EQ(period_rules[0].window, ".  ");
  EXPECT_EQ(period_rules[0].capitalise_offset, 3);
  EXPECT_EQ(period_rules[2].window, ".");
  EXPECT_EQ(period_rules[2].capitalise_offset, 1);
  EXPECT_EQ(month_words[4].window, "may ");
  EXPECT_EQ(month_words[13].window, "feb ");
  EXPECT_EQ(color_words[0].window, " red");
  EXPECT_EQ(place_words.front().window, "bad");
  EXPECT_EQ(place_words[5].window, "rio ");
  EXPECT_EQ(place_words[6].window, "mt. ");
  EXPECT_EQ(place_words[34].window, " erie ");
  EXPECT_EQ(place_words[41].window, "metro ");
  EXPECT_EQ(place_words.back().window, "metropolitan");
  EXPECT_EQ(direction_words[5].window, "southwestern");
  EXPECT_EQ(holiday_words[2].window, "Labor day");
  EXPECT_EQ(holiday_words[6].window, "Memorial day");
  EXPECT_EQ(holiday_words[6].replacement, "Memorial Day");
  EXPECT_EQ(state_abbreviations.front().window, " oh ");
  EXPECT_EQ(state_abbreviations[8].replacement, " WY");
  EXPECT_EQ(state_abbreviations.back().window, " nc ");
  EXPECT_EQ(state_names[5].window, "d. c.");
  EXPECT_EQ(state_names[5].replacement, "D. C.");
  EXPECT_EQ(state_names[28].window, "deleware");
  EXPECT_EQ(state_names[28].replacement, "Deleware");
  EXPECT_EQ(state_names[42].window, " west virginia");
  EXPECT_EQ(state_names[42].replacement, " West Virginia");
  EXPECT_EQ(state_names.back().window, "north carolina");
  EXPECT_EQ(forecast_titles[5].replacement, " and Vicinity Forecast");
  EXPECT_EQ(office_phrase.window, "national weather service ");
  EXPECT_EQ(office_phrase.replacement, "National Weather Service ");
  EXPECT_EQ(office_phrase.replacement.size(), 25u);
}

// Every window of every table, in the order of testing, written out a
// second time so that a row lost, added, moved or retyped shows up here.
TEST(CaseEngineWordTables, EveryWindowInItsPlace) {
  // Works for both row types: blank_line_prefixes holds plain texts, the other tables hold rows
  // with a window. The choice must be made with if constexpr, because the branch not taken would
  // not compile for the other type.
  auto windows = [](auto& table) {
    std::vector<std::string> texts;
    for (const auto& row : table) {
      if constexpr (std::is_same_v<std::decay_t<decltype(row)>, std::string_view>) {
        texts.emplace_back(row);
      } else {
        texts.emplace_back(row.window);
      }
    }
    return texts;
  };
  using Windows = std::vector<std::string>;
  // The extra parentheses around the lists keep the commas inside the braces from being read as
  // further macro arguments.
  EXPECT_EQ(windows(title_exceptions),
            (Windows{" or ", " of ", " it ", " by ", " pm", " am", " for ", " the ", " and ", " est ", " edt ", " cst ",
                     " cdt ", " mst ", " mdt ", " pst ", " pdt "}));
  EXPECT_EQ(windows(blank_line_prefixes), (Windows{"los ", "las ", "san ", "santa ", "new ", "la ", "el "}));
  EXPECT_EQ(windows(place_prefixes), (Windows{" los ", "los ", " las ", "las ", " san ", "san ", " santa ", "santa ",
                                              " new ", "new ", " la ", " el "}));
  EXPECT_EQ(windows(time_words),
            (Windows{" pm ", " am ", " est ", " edt ", " cst ", " cdt ", " mst ", " mdt ", " pst ", " pdt "}));
  EXPECT_EQ(windows(weekday_words), (Windows{"monday", "tuesday", "wednesday", "thursday", "friday", "saturday",
                                             "sunday", "mon ", "tue ", "wed ", "thu ", "fri ", "sat ", "sun "}));
  EXPECT_EQ(windows(month_words),
            (Windows{"january",   "february", "march",    "april",    "may ", "june", "july", "august",
                     "september", "october",  "november", "december", "jan ", "feb ", "mar ", "apr ",
                     "jun ",      "jul ",     "aug ",     "sep ",     "oct ", "nov ", "dec "}));
  EXPECT_EQ(windows(color_words),
            (Windows{" red", " blue", " gray", " white", " black", " green", " yellow", " orange"}));
  EXPECT_EQ(
      windows(place_words),
      (Windows{"bad",         "bay",      "isle",     "palm",      "yuma",      "rio ",      "mt. ",      "orov",
               "cove",        "baca",     "lode",     "page",      "lake",      "park",      "luis",      "paso",
               "area",        "city",     "zone",     "mesa",      "keys",      "beach",     "swamp",     "marsh",
               "saint",       "mount",    "costa",    "bluff",     "chico",     "chica",     "sacra",     "state",
               "river",       "coast",    " erie ",   "issued",    "island",    "martin",    "obispo",    "mother",
               "valley",      "metro ",   "county",   "revised",   "updated",   "ontario",   "superior",  "paradise",
               "forecast",    "vicinity", "highland", "corrected", "metroplex", "panhandle", "peninsula", "correction",
               "metropolitan"}));
  EXPECT_EQ(windows(direction_words), (Windows{"western", "central", "eastern", "northern", "southern", "southwestern",
                                               "northwestern", "southeastern", "northeastern"}));
  EXPECT_EQ(windows(holiday_words), (Windows{"christmas", "labor day", "Labor day", "halloween", "thanksgiving",
                                             "memorial day", "Memorial day"}));
  EXPECT_EQ(windows(state_abbreviations),
            (Windows{" oh ", " ut ", " ia ", " dc ", " tx ", " me ", " nv ", " ks ", " wy ", " mo ", " az ",
                     " ga ", " fl ", " al ", " ny ", " va ", " co ", " ky ", " ar ", " ok ", " mi ", " il ",
                     " ne ", " md ", " de ", " tn ", " mn ", " wi ", " nj ", " nm ", " wa ", " ca ", " ms ",
                     " ct ", " sd ", " ri ", " nd ", " pa ", " wv ", " nh ", " sc ", " nc "}));
  EXPECT_EQ(
      windows(state_names),
      (Windows{"mexi",           "ohio",           "utah",          "iowa",         "canad",        "d. c.",
               "texas",          "maine",          "oregon",        "nevada",       "kansas",       "indiana",
               "wyoming",        "montana",        "arizona",       "georgia",      "florida",      "alabama",
               "virginia",       "colorado",       "kentucky",      "arkansas",     "oklahoma",     "missouri",
               "illinois",       "nebraska",       "michigan",      "maryland",     "deleware",     "tennessee",
               "minnesota",      "wisconsin",      "louisiana",     "washington",   "california",   "mississippi",
               "connecticut",    "south dakota",   "rhode island",  "north dakota", "pennsylvania", "massachusetts",
               " west virginia", "south carolina", "north carolina"}));
  EXPECT_EQ(windows(forecast_titles), (Windows{" county forecast", " metropolitan forecast", " metroplex forecast",
                                               " area forecast", " vicinity forecast", " and vicinity forecast"}));
  // Used for the heading table alone. Its replacements mix unchanged words with words in capitals,
  // so no helper can derive them and they are written out in full.
  auto replacements = [](auto& table) {
    std::vector<std::string> texts;
    for (const CaseRule& row : table) texts.emplace_back(row.replacement);
    return texts;
  };
  EXPECT_EQ(replacements(title_exceptions),
            (Windows{" or ", " of ", " it ", " by ", " PM", " AM", " for ", " the ", " and ", " EST ", " EDT ", " CST ",
                     " CDT ", " MST ", " MDT ", " PST ", " PDT "}));
  EXPECT_EQ(windows(period_rules), (Windows{".  ", ". ", "."}));
}

// The four fields of a prefix row describe the same text in different ways, and this test keeps
// them in step. For " san " the initial is at index 1 and for "san " at index 0; in both rows it
// is the lower-case 's'.
TEST(CaseEngineWordTables, PlacePrefixFormsAgree) {
  for (const PrefixRule& rule : place_prefixes) {
    SCOPED_TRACE(std::string(rule.window));
    const std::size_t initial_at = rule.leading_blank ? 1 : 0;
    EXPECT_EQ(rule.leading_blank, rule.window.front() == ' ');
    EXPECT_EQ(rule.window.back(), ' ');
    EXPECT_EQ(rule.window[initial_at], rule.initial);
    // Builds the expected text by raising just that one letter, so a second capital or a changed
    // blank would fail.
    std::string capitalised(rule.window);
    capitalised[initial_at] = upper(capitalised[initial_at]);
    EXPECT_EQ(rule.capitalised, capitalised);
  }
  EXPECT_EQ(place_prefixes[10].window, " la ");
  EXPECT_EQ(place_prefixes[11].capitalised, " El ");
  // Five prefixes have a row with and a row without the leading blank, and " la " and " el " have
  // the first kind alone: 5 + 2 = 7 of the 12 rows.
  EXPECT_EQ(std::count_if(place_prefixes.begin(), place_prefixes.end(),
                          [](const PrefixRule& rule) { return rule.leading_blank; }),
            7);
}

}  // namespace
}  // namespace skyrelay::edit
