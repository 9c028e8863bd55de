// Holds the indexed case engine to the brute-force reference, byte for byte,
// over a large generated corpus of report-like lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "edit/case_engine.h"
#include "edit/word_tables.h"
#include "tests/edit/case_engine_reference.h"

namespace skyrelay::edit {
namespace {

constexpr std::uint32_t corpus_seed = 19940103;
constexpr int shard_count = 8;
constexpr int lines_per_shard = 25000;

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Every text the engine looks for, in the form the tables hold it.
std::vector<std::string> engine_vocabulary() {
  std::vector<std::string> words;
  auto add_rules = [&](std::span<const CaseRule> table) {
    for (const CaseRule& rule : table) {
      words.emplace_back(rule.window);
      words.emplace_back(rule.replacement);
    }
  };
  add_rules(title_exceptions);
  add_rules(time_words);
  add_rules(weekday_words);
  add_rules(month_words);
  add_rules(color_words);
  add_rules(place_words);
  add_rules(direction_words);
  add_rules(holiday_words);
  add_rules(state_abbreviations);
  add_rules(state_names);
  add_rules(forecast_titles);
  add_rules({&office_phrase, 1});
  for (std::string_view prefix : blank_line_prefixes) words.emplace_back(prefix);
  for (const PrefixRule& rule : place_prefixes) {
    words.emplace_back(rule.window);
    words.emplace_back(rule.capitalised);
  }
  for (const PeriodRule& rule : period_rules) words.emplace_back(rule.window);
  for (const char* extra :
       {"mc ",      "Mc ", "greater ", "Greater ", "state", "-",     "/",    "...", "la",  "el",
        "new year", "the", "and",      "with",     "near",  "winds", "rain", "30s", "mph", "percent"}) {
    words.emplace_back(extra);
  }
  return words;
}

// The same, each text once, in order: for the tests that walk every text.
std::vector<std::string> distinct_vocabulary() {
  std::vector<std::string> texts = engine_vocabulary();
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

std::string in_capitals(std::string text) {
  for (char& c : text) c = upper(c);
  return text;
}

// `start`, then the filler's bytes over and over, up to `size` bytes.
std::string filled_to(std::string_view filler, std::size_t size, std::string_view start = {}) {
  std::string line(start);
  while (line.size() < size) line += filler[line.size() % filler.size()];
  return line;
}

class LineGenerator {
 public:
  explicit LineGenerator(std::uint32_t seed) : random_(seed), vocabulary_(engine_vocabulary()) {}

  std::string next_line() {
    std::string line = pick_start();
    const int pieces = below(14);
    for (int k = 0; k < pieces; ++k) line += next_piece();
    switch (below(6)) {
      case 0:
        while (!line.empty() && line.back() == ' ') line.pop_back();
        break;
      case 1:
        line.resize(static_cast<std::size_t>(below(static_cast<int>(line.size()) + 1)));
        break;
      case 2:
        line += '.';
        break;
      default:
        break;
    }
    return in_random_case(line);
  }

 private:
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string pick_start() {
    switch (below(12)) {
      case 0:
        return ".";
      case 1:
        return "-";
      case 2:
        return "greater ";
      case 3:
        return "state";
      case 4:
        return std::string(blank_line_prefixes[static_cast<std::size_t>(below(7))]);
      case 5:
        return " ";
      default:
        return "";
    }
  }

  std::string next_piece() {
    switch (below(10)) {
      case 0:
        return random_word();
      case 1:
        return random_bytes();
      case 2:
        return std::string(1, ".-/ "[below(4)]);
      case 3:
        return ". ";
      case 4:
        return ".  ";
      default: {
        std::string word = vocabulary_[static_cast<std::size_t>(below(static_cast<int>(vocabulary_.size())))];
        if (below(4) == 0) word = trimmed(word);
        return word + (below(3) == 0 ? "" : " ");
      }
    }
  }

  static std::string trimmed(const std::string& word) {
    const auto first = word.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    const auto last = word.find_last_not_of(' ');
    return word.substr(first, last - first + 1);
  }

  std::string random_word() {
    std::string word;
    const int length = 1 + below(9);
    for (int k = 0; k < length; ++k) word += static_cast<char>('a' + below(26));
    return word;
  }

  std::string random_bytes() {
    static constexpr char specials[] = {'\0', '\r', '\n', '\x1a', '\t', '\x7f', 'z', 'Z', '.', '-'};
    std::string bytes;
    const int length = 1 + below(4);
    for (int k = 0; k < length; ++k) {
      bytes += below(2) == 0 ? specials[below(static_cast<int>(sizeof specials))] : static_cast<char>(below(256));
    }
    return bytes;
  }

  // Upper-cases the whole line (as the service sends it), leaves it as it
  // is, or capitalises random letters.
  std::string in_random_case(std::string line) {
    switch (below(4)) {
      case 0:
        for (char& c : line) c = upper(c);
        break;
      case 1:
        for (char& c : line) {
          if (below(3) == 0) c = upper(c);
        }
        break;
      default:
        break;
    }
    return line;
  }

  std::mt19937 random_;
  std::vector<std::string> vocabulary_;
};

std::string printable(std::string_view line) {
  std::string text;
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      text += c;
    } else {
      static constexpr char hex[] = "0123456789abcdef";
      text += "\\x";
      text += hex[byte >> 4];
      text += hex[byte & 15];
    }
  }
  return text;
}

// The reference is only worth holding the engine to if it is right itself:
// worked lines, each written out by hand from the rules, for both.
struct WorkedBodyLine {
  std::string input;
  std::int16_t carry_in;
  bool dropped;
  bool blank_before;
  std::string expected;
  std::int16_t carry_out;
};

const std::vector<WorkedBodyLine> worked_body_lines{
    {"TONIGHT...CLOUDY WITH A CHANCE OF SNOW. LOW 25 TO 30.", 0, false, false,
     "tonight...Cloudy with a chance of snow. Low 25 to 30.", 1},
    {"SOUTHWESTERN OHIO AND NORTHEASTERN KENTUCKY", 1, false, false, "SouthWestern Ohio and NorthEastern Kentucky", 0},
    {".TONIGHT...RAIN.", 0, false, true, "Tonight...Rain.", 1},
    {"LA CROSSE AND EL PASO", 0, false, true, "la crosse and El Paso", 0},
    {"THE LA CROSSE AREA", 0, false, false, "the La Crosse Area", 0},
    {"LIGHT RAIN IN LOS ANGELES", 0, false, false, "Light rain in Los Angeles", 0},
    {"NEW YORK CITY AND NEW JERSEY", 0, false, true, "New York City and New Jersey", 0},
    {"STATE FORECAST FOR OHIO", 0, false, true, "State Forecast for Ohio", 0},
    // The title capitalises the G, and the Greater rule at the next position
    // the C.
    {"GREATER CINCINNATI AREA FORECAST", 0, false, false, "Greater Cincinnati Area Forecast", 0},
    {"NATIONAL WEATHER SERVICE COLUMBUS OH", 0, false, false, "National Weather Service Columbus OH", 0},
    {"ISSUED BY THE NATIONAL WEATHER SERVICE", 0, false, false, "Issued by the national weather service", 0},
    {"THE NATIONAL WEATHER SERVICE ", 0, false, false, "the National Weather ServicE ", 0},
    {"SNOW MAY BE HEAVY IN THE CENTRAL MOUNTAINS", 0, false, false, "snow May be heavy in the Central Mountains", 0},
    {"ACROSS THE FL KEYS", 0, false, false, "across the FL Keys", 0},
    {"COLUMBUS OH", 0, false, false, "columbus oh", 0},
    {"MT. SHASTA AND ST. LOUIS", 0, false, false, "Mt. Shasta and st. Louis", 0},
    {"INTERSTATE 70", 0, false, false, "interState 70", 0},
    {"OHZ001>005", 1, true, false, "", 1},
    {"-----", 0, false, false, "-----", 0},
    {"-MONDAY-TUESDAY", 0, false, false, "-monday-tuesday", 0},
    {"HIGH 30. LOW 20. ", 0, false, false, "high 30. Low 20. ", 0},
    {"IN SOUTHERN LA AND EASTERN TEXAS", 0, false, false, "in Southern La And Eastern Texas", 0},
    {"IN WEST VIRGINIA AND VIRGINIA", 0, false, false, "in West Virginia and Virginia", 0},
    {"THE DALLAS FORT WORTH METROPLEX FORECAST", 0, false, false, "The dalLas Fort worth Metroplex Forecast", 0},
    {"ON LABOR DAY. MEMORIAL DAY", 0, false, false, "on Labor Day. Memorial Day", 0},
    {"IN WY AZ AND KY ", 0, false, false, "in WY AZ and KY ", 0},
    {"NEAR MC KINNEY", 0, false, false, "near mC Kinney", 0},
    {"TO MC", 0, false, false, "to mc", 0},
    {".", 0, false, true, "", 1},
    {"", 1, false, false, "", 0},
};

TEST(CaseEngineReference, WorkedBodyLines) {
  for (const WorkedBodyLine& worked : worked_body_lines) {
    SCOPED_TRACE(worked.input);
    std::int16_t slow_carry = worked.carry_in;
    const BodyLineResult slow = reference::restore_body_line(worked.input, slow_carry);
    EXPECT_EQ(slow.dropped, worked.dropped);
    EXPECT_EQ(slow.blank_before, worked.blank_before);
    EXPECT_EQ(slow.line, worked.expected);
    EXPECT_EQ(slow_carry, worked.carry_out);
    std::int16_t fast_carry = worked.carry_in;
    const BodyLineResult fast = restore_body_line(worked.input, fast_carry);
    EXPECT_EQ(fast.line, worked.expected);
    EXPECT_EQ(fast_carry, worked.carry_out);
  }
}

TEST(CaseEngineReference, WorkedHeadingLines) {
  const std::vector<std::pair<std::string, std::string>> worked{
      {"400 AM EST MON JAN 3 1994", "400 AM EST Mon Jan 3 1994"},
      {"ZONE FORECASTS FOR OHIO", "Zone Forecasts for Ohio"},
      {"UPDATED 11 PM EDT", "Updated 11 PM Edt"},
      {"KEY WEST-MIAMI/DADE", "Key West-Miami/Dade"},
      {"WEST OF AMARILLO", "West of AMarillo"},
      {"THE CITY OF THE", "The City of The"},
      {"ST.LOUIS.MO", "St.Louis.Mo"},
      {"", ""},
  };
  for (const auto& [input, expected] : worked) {
    EXPECT_EQ(reference::title_case_line(input), expected) << input;
    EXPECT_EQ(title_case_line(input), expected) << input;
  }
}

// The engine takes a line's positions in blocks of 64: every text of the
// tables standing across the first block edges, or ending the line there,
// on lines that may come to begin with "Greater " (the carry capitalises
// its G) and on others, with and without a sentence carried in. A change
// made from one block must not hide a rule of the next from it. The
// filler holds texts of its own, so that positions of both blocks act.
// Holds the engine to the reference on a body line, with and without a
// sentence carried in; reports the first ten lines that differ.
class BodyLineComparer {
 public:
  void operator()(const std::string& line) {
    for (std::int16_t carry_in : {std::int16_t{0}, std::int16_t{1}}) {
      std::int16_t fast_carry = carry_in;
      std::int16_t slow_carry = carry_in;
      const BodyLineResult fast = restore_body_line(line, fast_carry);
      const BodyLineResult slow = reference::restore_body_line(line, slow_carry);
      if (mismatches_ < 10 && (fast.line != slow.line || fast.blank_before != slow.blank_before ||
                               fast.dropped != slow.dropped || fast_carry != slow_carry)) {
        ++mismatches_;
        ADD_FAILURE() << "input \"" << printable(line) << "\" carry " << carry_in << "\n engine    \""
                      << printable(fast.line) << "\"\n reference \"" << printable(slow.line) << "\"";
      }
    }
  }

 private:
  int mismatches_ = 0;
};

TEST(CaseEngineEquivalence, TextsAtTheEdgesOfBlocksMatchTheReference) {
  constexpr std::string_view filler = "LIGHT SNOW... MON. CLOUDY-WINDY AREAS/NEW ";
  const std::vector<std::size_t> edges{64, 128};
  const std::vector<std::string> texts = distinct_vocabulary();
  BodyLineComparer compare;
  for (const std::string_view start : {"", "GREATER "}) {
    auto filled = [&](std::size_t size) { return filled_to(filler, size, start); };
    for (const std::string& text : texts) {
      const std::string capitals = in_capitals(text);
      for (const std::size_t edge : edges) {
        // The text from a few positions before the edge to a few after it,
        // then the rest of the filler's sentence; also after a period,
        // which capitalises its first letter from the block before.
        for (std::size_t at = edge - std::min(edge, capitals.size() + 3); at <= edge + 2; ++at) {
          compare(filled(at) + capitals + " RAIN.");
          compare(filled(at) + ". " + capitals + " RAIN.");
        }
        // The text ending the line one short of the edge, at it, and past it.
        for (const std::size_t end : {edge - 1, edge, edge + 1}) {
          if (end >= capitals.size() + start.size()) compare(filled(end - capitals.size()) + capitals);
        }
      }
    }
  }
}

// The engine reads a line's last bytes as one word of its last eight and
// keys a period or slash by the character after it: every text of the
// tables, in capitals and as the tables hold it, ending lines of 1 to 25
// bytes (the word edges at 8, 16 and 24 among them), cut short to make
// lines of fewer bytes than itself, and followed by each kind of
// character a rule may capitalise or must leave alone.
TEST(CaseEngineEquivalence, ShortLinesAndLineEndsMatchTheReference) {
  constexpr std::string_view filler = "SNOW. MON-LOW/NEW ";
  constexpr std::size_t longest = 25;
  const std::vector<std::string> afters{".", std::string(1, '\0'), " ", "a", "A", "1", "\xff", "-", "/", "..", ". a"};
  const std::vector<std::string> texts = distinct_vocabulary();
  BodyLineComparer compare;
  auto filled = [&](std::size_t size) { return filled_to(filler, size); };
  for (const std::string& text : texts) {
    const std::string capitals = in_capitals(text);
    for (const std::string& form : {text, capitals}) {
      for (std::size_t size = 1; size <= longest; ++size) {
        if (size < form.size()) compare(form.substr(0, size));
        else compare(filled(size - form.size()) + form);
      }
      for (const std::string& after : afters) {
        compare(form + after);
        compare(filled(longest - form.size() % longest) + form + after);
      }
    }
  }
}

// A block's last positions are looked up in groups of four, two and one:
// every text of the tables ending lines of 65 to 88 bytes, so that it
// stands in each such group of the second block, and after a period there.
TEST(CaseEngineEquivalence, TextsEndingTheLastGroupsOfALaterBlockMatchTheReference) {
  constexpr std::string_view filler = "SNOW. MON-LOW/NEW CLOUDY ";
  const std::vector<std::string> texts = distinct_vocabulary();
  BodyLineComparer compare;
  auto filled = [&](std::size_t size) { return filled_to(filler, size); };
  for (const std::string& text : texts) {
    const std::string capitals = in_capitals(text);
    for (std::size_t size = 65; size <= 88; ++size) {
      if (size < capitals.size() + 2) continue;
      compare(filled(size - capitals.size()) + capitals);
      compare(filled(size - capitals.size() - 2) + ". " + capitals);
    }
  }
}

// A line that begins with "-" is not scanned at all, while a "-" elsewhere
// is keyed by the letter after it: every text of the tables, in capitals
// and as the tables hold it, after one or more hyphens at the line's start
// (alone, before a blank, a period or a slash), and after a hyphen further
// in, on a line of one block and of two.
TEST(CaseEngineEquivalence, LinesThatBeginWithAHyphenMatchTheReference) {
  const std::vector<std::string> starts{"-", "--", "- ", "-.", "-/", "-MON ", " -", "A-", "GREATER -"};
  const std::vector<std::string> texts = distinct_vocabulary();
  const std::string long_tail(70, 'X');
  BodyLineComparer compare;
  for (const std::string& text : texts) {
    const std::string capitals = in_capitals(text);
    for (const std::string& form : {text, capitals}) {
      for (const std::string& start : starts) {
        compare(start + form);
        compare(start + form + ". " + form);
        compare(start + long_tail + " -" + form);
      }
    }
  }
}

class CaseEngineEquivalence : public testing::TestWithParam<int> {};

TEST_P(CaseEngineEquivalence, HeadingLinesMatchTheReference) {
  LineGenerator generator(corpus_seed + static_cast<std::uint32_t>(GetParam()));
  int mismatches = 0;
  for (int k = 0; k < lines_per_shard && mismatches < 10; ++k) {
    const std::string line = generator.next_line();
    const std::string fast = title_case_line(line);
    const std::string slow = reference::title_case_line(line);
    if (fast != slow) {
      ++mismatches;
      ADD_FAILURE() << "input \"" << printable(line) << "\"\n engine    \"" << printable(fast) << "\"\n reference \""
                    << printable(slow) << "\"";
    }
  }
}

TEST_P(CaseEngineEquivalence, BodyLinesAndCarryMatchTheReference) {
  LineGenerator generator(corpus_seed + 1000u + static_cast<std::uint32_t>(GetParam()));
  std::int16_t fast_carry = 0;
  std::int16_t slow_carry = 0;
  int mismatches = 0;
  for (int k = 0; k < lines_per_shard && mismatches < 10; ++k) {
    const std::string line = generator.next_line();
    const BodyLineResult fast = restore_body_line(line, fast_carry);
    const BodyLineResult slow = reference::restore_body_line(line, slow_carry);
    if (fast.line != slow.line || fast.dropped != slow.dropped || fast.blank_before != slow.blank_before ||
        fast_carry != slow_carry) {
      ++mismatches;
      ADD_FAILURE() << "line " << k << " input \"" << printable(line) << "\"\n engine    \"" << printable(fast.line)
                    << "\" dropped " << fast.dropped << " blank " << fast.blank_before << " carry " << fast_carry
                    << "\n reference \"" << printable(slow.line) << "\" dropped " << slow.dropped << " blank "
                    << slow.blank_before << " carry " << slow_carry;
      slow_carry = fast_carry;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, CaseEngineEquivalence, testing::Range(0, shard_count));

}  // namespace
}  // namespace skyrelay::edit
