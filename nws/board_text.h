// Text composed for the board out of forecast periods: wrapped at 66
// columns, and never a line that the board's report filter would drop or
// that would make it give the report up. The filter drops a line that
// begins with "K", "METRO", "FP ", "DCC", "$", "Weather" or "Session", has
// "Z" as its third character, or is shorter than 13 characters with no "."
// at either end; a line holding "is unavailable." ends the whole report.

#ifndef NWS_BOARD_TEXT_H
#define NWS_BOARD_TEXT_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nws/api_answers.h"

namespace skyrelay::nws {

constexpr std::size_t board_text_width = 66;

// Whether the filter would drop this line, or give the report up for it.
bool board_drops(std::string_view line);

// A paragraph in lines of at most `width` columns (a longer word alone on
// its line), broken only where the next line begins as a kept line would;
// where no word can begin one, the line begins with one blank or more. A last line
// too short to be kept is lengthened from the line before, or ends with a
// full stop.
std::vector<std::string> wrap_for_board(std::string_view paragraph, std::size_t width = board_text_width);

// Periods as ".TONIGHT...text" paragraphs under the heading lines (each
// wrapped), an empty line between heading and periods; at most
// `max_periods` periods (0: all).
std::vector<std::string> periods_text(const std::vector<std::string>& heading,
                                      const std::vector<ForecastPeriod>& periods, std::size_t max_periods = 0);

// One region of a state summary: its name and what its zone gave.
struct RegionForecast {
  std::string name;
  bool obtained = false;
  std::vector<ForecastPeriod> periods;
};

// The state summary: the heading lines, then each region's name
// ("NAME...") and first `periods` periods; a region not obtained gets a
// line saying so.
std::vector<std::string> regions_text(const std::vector<std::string>& heading,
                                      const std::vector<RegionForecast>& regions, std::size_t periods);

// The three heading lines of a composed reply, which the board's case
// engine sets in title case: what it is, who made it, and when.
std::vector<std::string> composed_heading(std::string what, std::optional<Seconds> issued);

}  // namespace skyrelay::nws

#endif
