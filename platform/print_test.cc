/*
 * Checks print_to through a target that writes into a string and counts columns as it goes. The
 * start column places the target in mid-line without any output, so an expected string holds just
 * what the list under test produced. A line end shows up as "|" and sets the column back to 1,
 * which the steps after it depend on.
 */
#include "platform/print.h"

#include <gtest/gtest.h>

namespace skyrelay {
namespace {

// A target that records what is written, with or without a margin.
class RecordingTarget : public PrintTarget {
 public:
  explicit RecordingTarget(bool margin, int start_column = 1) : margin_(margin), column_(start_column) {}
  int column() const override { return column_; }
  void put(std::string_view text) override {
    output += text;
    column_ += static_cast<int>(text.size());
  }
  void line_end() override {
    output += "|";
    column_ = 1;
  }
  bool has_margin() const override { return margin_; }
  std::string output;

 private:
  bool margin_;
  int column_;
};

TEST(PrintFormatting, NumbersCarrySignAndTrailingBlank) {
  RecordingTarget target(true);
  // The blank before 2 is its sign position and the one after it the trailing blank, so the
  // literals need no spaces around the numbers.
  print_to(target, PrintList("Retrying the call - attempt #").number(2).text("of").number(3), Ending::line_end);
  EXPECT_EQ(target.output, "Retrying the call - attempt # 2 of 3 |");
  RecordingTarget negative(false);
  print_to(negative, PrintList().number(-2), Ending::stay);
  EXPECT_EQ(negative.output, "-2 ");
}

TEST(PrintFormatting, ZoneSeparatorOnConsoleAndFile) {
  struct Case {
    int start;
    bool margin;
    std::string expected;
  };
  // From column 44 the next zone is 57, hence 13 blanks. From 57 and 67 it is 71, too close to
  // column 80 for a full zone: the margin ends the line, while a file gets 14 or 4 blanks.
  const Case cases[] = {
      {1, true, std::string(14, ' ')},
      {15, true, std::string(14, ' ')},
      {44, true, std::string(13, ' ')},
      {57, true, "|"},
      {67, true, "|"},
      {67, false, std::string(4, ' ')},
      {57, false, std::string(14, ' ')},
  };
  for (const Case& c : cases) {
    RecordingTarget target(c.margin, c.start);
    // The empty text adds no output; it is there because zone() needs an item to attach to.
    print_to(target, PrintList("").zone(), Ending::stay);
    EXPECT_EQ(target.output, c.expected) << "column " << c.start << " margin " << c.margin;
  }
}

TEST(PrintFormatting, TextThatDoesNotFitStartsANewLine) {
  RecordingTarget target(true, 30);
  print_to(target, PrintList(std::string(60, 'x')), Ending::stay);
  EXPECT_EQ(target.output, "|" + std::string(60, 'x'));
  RecordingTarget file(false, 30);
  print_to(file, PrintList(std::string(60, 'x')), Ending::stay);
  EXPECT_EQ(file.output, std::string(60, 'x'));
  // Longer than a whole line, yet put in one piece: at column 1 no line end comes first.
  RecordingTarget at_start(true, 1);
  print_to(at_start, PrintList(std::string(100, 'x')), Ending::stay);
  EXPECT_EQ(at_start.output, std::string(100, 'x'));
}

TEST(PrintFormatting, TabMovesToItsColumn) {
  RecordingTarget before(true, 3);
  print_to(before, PrintList().tab(6).text("x"), Ending::stay);
  EXPECT_EQ(before.output, "   x");
  RecordingTarget exactly(true, 6);
  print_to(exactly, PrintList().tab(6).text("x"), Ending::stay);
  EXPECT_EQ(exactly.output, "x");
  RecordingTarget beyond(true, 9);
  // Column 9 is past 3, so the line ends first and two blanks lead from column 1 to 3.
  print_to(beyond, PrintList().tab(3).text("x"), Ending::stay);
  EXPECT_EQ(beyond.output, "|  x");
}

}  // namespace
}  // namespace skyrelay
