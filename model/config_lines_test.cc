#include "model/config_lines.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/starting_config.h"

namespace skyrelay {
namespace {

// The rows of the manual's table of the lines, each as the text from its
// "N|T{" to the next row, in the order they stand.
std::vector<std::string> manual_rows(const std::string& manual) {
  std::vector<std::string> rows;
  const std::size_t heading = manual.find(".SH THE CONFIGURATION FILE");
  const std::size_t start = manual.find("\n.TS\n", heading);
  const std::size_t end = manual.find("\n.TE\n", start);
  if (heading == std::string::npos || start == std::string::npos || end == std::string::npos) return rows;
  std::istringstream table(manual.substr(start, end - start));
  for (std::string line; std::getline(table, line);) {
    const std::size_t bar = line.find("|T{");
    const bool row_start =
        bar != std::string::npos && bar > 0 && line.find_first_not_of("0123456789") == bar && bar + 3 == line.size();
    if (row_start) rows.emplace_back();
    if (!rows.empty()) rows.back() += line + "\n";
  }
  return rows;
}

// The manual's table says for every line what the program's table holds:
// its number, name, default, limit, colour range and fallback, known words.
TEST(ConfigLines, TheManualsTableSaysWhatTheTableHolds) {
  std::ifstream file(SKYRELAY_MANUAL_PAGE);
  ASSERT_TRUE(file) << SKYRELAY_MANUAL_PAGE;
  std::stringstream manual;
  manual << file.rdbuf();
  const std::vector<std::string> rows = manual_rows(manual.str());
  ASSERT_EQ(rows.size(), config_lines.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ConfigLineSpec& line = config_lines[i];
    const std::string& row = rows[i];
    SCOPED_TRACE(row);
    const std::string number = std::to_string(line_number(line.line));
    EXPECT_TRUE(row.starts_with(number + "|T{\n" + std::string(line.name) + "\nT}|" + std::string(line.default_value) +
                                "|T{\n"));
    if (line.limit > 0) {
      EXPECT_NE(row.find("up to " + std::to_string(line.limit) + " characters"), std::string::npos);
      EXPECT_NE(row.find("cut to " + std::to_string(line.limit) + ","), std::string::npos);
    }
    if (line.judged == Judgement::color) {
      const ColorRange& range = line.colors;
      EXPECT_NE(row.find(std::to_string(range.low) + " to " + std::to_string(range.high) + "\nT}"), std::string::npos);
      EXPECT_NE(row.find("T}|T{\n" + std::to_string(range.fallback) + ";"), std::string::npos);
    }
    for (const std::string_view word : line.known) {
      if (!word.empty()) {
        EXPECT_NE(row.find(word), std::string::npos) << word;
      }
    }
  }
}

// The values sysops and the manual know, line by line: a default or a
// limit changed in the table by mistake shows here.
TEST(ConfigLines, DefaultsAndLimitsAreTheKnownOnes) {
  const std::vector<std::string> defaults = {"COM1:", "2400", "CMH",         "CMH2.DAT", "18005550123", "ATDT",
                                             "AT&M0", "OH",   "COLOR",       "15",       "3",           "3",
                                             "LOG",   "BEEP", "18005550199", "FULL",     "OH2.DAT",     "YES"};
  std::string expected_file;
  for (const std::string& value : defaults) expected_file += value + "\r\n";
  EXPECT_EQ(starting_config(), expected_file);
  EXPECT_EQ(config_line(ConfigLine::forecast_area).limit, 7u);
  EXPECT_EQ(config_line(ConfigLine::state_code).limit, 5u);
  std::size_t limited = 0;
  for (const ConfigLineSpec& line : config_lines) limited += line.limit > 0 ? 1 : 0;
  EXPECT_EQ(limited, 2u);
}

}  // namespace
}  // namespace skyrelay
