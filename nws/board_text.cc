#include "nws/board_text.h"

#include <algorithm>
#include <cctype>

#include "farend/request_line.h"

namespace skyrelay::nws {

namespace {

constexpr std::size_t shortest_kept = 13;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The drop rules that look at how a line begins.
bool begins_as_dropped(std::string_view line) {
  if (line.empty()) return false;
  if (line[0] == 'K' || line[0] == '$') return true;
  if (line.size() >= 3 && line[2] == 'Z') return true;
  for (std::string_view word : {"METRO", "FP ", "DCC", "Weather", "Session"}) {
    if (starts_with(line, word)) return true;
  }
  return false;
}

bool too_short(std::string_view line) {
  return line.size() < shortest_kept && line.front() != '.' && line.back() != '.';
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    std::size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    if (end > at) words.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

std::string join(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
  std::string line;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) line += ' ';
    line += words[i];
  }
  return line;
}

// Whether a line beginning with words[at] begins as a kept line; the
// rules look at its first seven characters at most.
bool may_begin_line(const std::vector<std::string>& words, std::size_t at) {
  return !begins_as_dropped(join(words, at, std::min(words.size(), at + 7)));
}

std::size_t length_of(const std::vector<std::string>& words, std::size_t from, std::size_t to) {
  std::size_t length = to > from ? to - from - 1 : 0;
  for (std::size_t i = from; i < to; ++i) length += words[i].size();
  return length;
}

// The line as it is sent: with the fewest blanks before it that make it
// a kept line, one, unless its second character would then be the third
// and a "Z"; three always do. Whether a line is long enough to be kept is
// judged on this form, since a blank before a "." takes away the full stop
// that kept a short line.
std::string as_sent(std::string line) {
  for (std::size_t blanks = 1; blanks <= 3 && begins_as_dropped(line); ++blanks) {
    if (!begins_as_dropped(std::string(blanks, ' ') + line)) line.insert(0, blanks, ' ');
  }
  return line;
}

// Word index where each line begins; the last entry is the word count.
std::vector<std::size_t> greedy_breaks(const std::vector<std::string>& words, std::size_t width) {
  std::vector<std::size_t> starts{0};
  std::size_t from = 0;
  while (from < words.size()) {
    std::size_t to = from + 1;
    while (to < words.size() && length_of(words, from, to + 1) <= width) ++to;
    // Step back to a word that may begin the next line, as long as this
    // line stays long enough to be kept; keep the longest line when no
    // such word is there.
    std::size_t end = to;
    while (end < words.size() && end > from + 1 && !may_begin_line(words, end) &&
           !too_short(as_sent(join(words, from, end - 1)))) {
      --end;
    }
    if (end < words.size() && !may_begin_line(words, end)) end = to;
    starts.push_back(end);
    from = end;
  }
  return starts;
}

// A line too short to be kept, other than the last, is followed by a word
// too long to join it: the two go on one line, longer than the width, as a
// word longer than the width does.
void merge_short_lines(const std::vector<std::string>& words, std::vector<std::size_t>& starts) {
  for (std::size_t i = 0; i + 2 < starts.size();) {
    if (too_short(as_sent(join(words, starts[i], starts[i + 1])))) {
      starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(i + 1));
    } else {
      ++i;
    }
  }
}

// Moves words from the line before into a last line too short to be kept,
// while both stay within the width and kept.
void lengthen_last_line(const std::vector<std::string>& words, std::vector<std::size_t>& starts, std::size_t width) {
  if (starts.size() < 3) return;
  const std::size_t count = words.size();
  std::size_t& last = starts[starts.size() - 2];
  const std::size_t before = starts[starts.size() - 3];
  const std::string last_line = as_sent(join(words, last, count));
  if (!too_short(last_line)) return;
  for (std::size_t start = last - 1; start > before; --start) {
    const std::string moved = as_sent(join(words, start, count));
    const std::string rest = as_sent(join(words, before, start));
    if (moved.size() > width) return;
    if (!may_begin_line(words, start) || too_short(rest)) continue;
    if (!too_short(moved)) {
      last = start;
      return;
    }
  }
}

// The filter gives up a whole report at "is unavailable."; the forecast's
// own words never mean that, so they are said another way.
std::string without_unavailable(std::string text) {
  constexpr std::string_view giving_up = "is unavailable.";
  for (std::size_t at = text.find(giving_up); at != std::string::npos; at = text.find(giving_up, at)) {
    text.replace(at, giving_up.size(), "is not available.");
  }
  return text;
}

void append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
}

}  // namespace

bool board_drops(std::string_view line) {
  if (line.find("is unavailable.") != std::string_view::npos) return true;
  if (line.empty()) return true;
  return begins_as_dropped(line) || too_short(line);
}

std::vector<std::string> wrap_for_board(std::string_view paragraph, std::size_t width) {
  // The words joined by single blanks first, so that no spacing of the
  // source hides "is unavailable." from the replacement.
  const std::vector<std::string> source_words = words_of(paragraph);
  const std::vector<std::string> words = words_of(without_unavailable(join(source_words, 0, source_words.size())));
  if (words.empty()) return {};
  std::vector<std::size_t> starts = greedy_breaks(words, width);
  merge_short_lines(words, starts);
  lengthen_last_line(words, starts, width);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    lines.push_back(as_sent(join(words, starts[i], starts[i + 1])));
  }
  if (too_short(lines.back())) lines.back() += '.';
  return lines;
}

std::vector<std::string> periods_text(const std::vector<std::string>& heading,
                                      const std::vector<ForecastPeriod>& periods, std::size_t max_periods) {
  std::vector<std::string> lines;
  for (const std::string& line : heading) append(lines, wrap_for_board(line));
  if (!lines.empty()) lines.emplace_back();
  std::size_t count = 0;
  for (const ForecastPeriod& period : periods) {
    if (max_periods != 0 && count == max_periods) break;
    append(lines, wrap_for_board("." + farend::upper_ascii(period.name) + "..." + period.text));
    ++count;
  }
  return lines;
}

std::vector<std::string> composed_heading(std::string what, std::optional<Seconds> issued) {
  return {std::move(what), "National Weather Service",
          issued ? "Issued " + utc_minute_text(*issued) : std::string("Time of issue not given")};
}

std::vector<std::string> regions_text(const std::vector<std::string>& heading,
                                      const std::vector<RegionForecast>& regions, std::size_t periods) {
  std::vector<std::string> lines;
  for (const std::string& line : heading) append(lines, wrap_for_board(line));
  for (const RegionForecast& region : regions) {
    lines.emplace_back();
    append(lines, wrap_for_board(farend::upper_ascii(region.name) + "..."));
    if (!region.obtained) {
      append(lines, wrap_for_board("The forecast for this region could not be obtained at this time."));
      continue;
    }
    append(lines, periods_text({}, region.periods, periods));
  }
  return lines;
}

}  // namespace skyrelay::nws
