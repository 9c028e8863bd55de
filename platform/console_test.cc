#include "platform/console.h"

#include <gtest/gtest.h>

#include <vector>

namespace skyrelay {
namespace {

class RowRecorder : public RowListener {
 public:
  void row_finished(std::string_view text) override { rows.emplace_back(text); }
  std::vector<std::string> rows;
};

TEST(ConsoleModel, LineEndAtTheRegionBottomScrollsOnlyTheRegion) {
  Console console;
  for (int row = 1; row <= 25; ++row) {
    console.locate(row, 1);
    console.print(PrintList("row" + std::to_string(row)), Ending::stay);
  }
  console.region(14, 23);
  console.locate(23, 1);
  console.print(PrintList("last"), Ending::line_end);
  EXPECT_EQ(console.row_text(13), "row13");
  EXPECT_EQ(console.row_text(14), "row15");
  EXPECT_EQ(console.row_text(22), "last3");
  EXPECT_EQ(console.row_text(23), "");
  EXPECT_EQ(console.row_text(24), "row24");
  EXPECT_EQ(console.cursor_row(), 23);
}

TEST(ConsoleModel, StayEndingOnTheLastRowDoesNotScroll) {
  Console console;
  console.locate(1, 1);
  console.print(PrintList("top"), Ending::stay);
  console.locate(25, 17);
  console.print(PrintList(std::string(64, 'c')), Ending::stay);
  EXPECT_EQ(console.row_text(1), "top");
  EXPECT_EQ(console.row_text(25), std::string(16, ' ') + std::string(64, 'c'));
}

TEST(ConsoleModel, LongTextWrapsOntoTheNextRow) {
  Console console;
  console.print(PrintList(std::string(85, 'x')), Ending::line_end);
  EXPECT_EQ(console.row_text(1), std::string(80, 'x'));
  EXPECT_EQ(console.row_text(2), std::string(5, 'x'));
  EXPECT_EQ(console.cursor_row(), 3);
}

TEST(ConsoleModel, ClearUsesTheBackgroundColor) {
  Console console;
  console.colors(15, 3, 3);
  console.clear();
  EXPECT_EQ(console.cell(10, 10).background, 3);
  EXPECT_EQ(console.cell(10, 10).character, ' ');
  console.print(PrintList("A"), Ending::stay);
  EXPECT_EQ(console.cell(1, 1), (Cell{'A', 15, 3}));
}

TEST(ConsoleModel, RowsAreReportedOnceInScreenOrder) {
  Console console;
  RowRecorder recorder;
  console.set_row_listener(&recorder);
  console.locate(1, 1);
  console.print(PrintList("title"), Ending::stay);
  console.locate(25, 1);
  console.print(PrintList("credit"), Ending::stay);
  console.locate(3, 1);
  console.print(PrintList("heading"), Ending::line_end);
  console.print(PrintList("panel"), Ending::line_end);
  console.region(14, 23);
  console.print(PrintList("Working..."), Ending::stay);
  console.finish_rows(false);
  console.print(PrintList("Working..."), Ending::line_end);
  EXPECT_EQ(recorder.rows, (std::vector<std::string>{"title", "heading", "panel", "credit", "Working...Working..."}));
}

// A transcript gets each printed text once and whole, however many rows
// it took: blanks at a row's end are part of it, and a text that wrapped
// on the region's last row (scrolling it) is joined all the same.
TEST(ConsoleModel, AWrappedTextIsReportedOnceWholeWithTheBlanksWhereItWrapped) {
  const std::string word_cut = "No such file or d" + std::string(63, '.') + "irectory";
  const std::string blank_at_the_edge = std::string(79, 'a') + " " + std::string(80, 'b') + " c";
  Console console;
  RowRecorder recorder;
  console.set_row_listener(&recorder);
  console.region(20, 23);
  for (const std::string& text : {word_cut, blank_at_the_edge, std::string("short"), word_cut})
    console.print(PrintList(text), Ending::line_end);
  console.print(PrintList("last"), Ending::stay);
  console.finish_rows(true);
  EXPECT_EQ(recorder.rows, (std::vector<std::string>{word_cut, blank_at_the_edge, "short", word_cut, "last"}));
  EXPECT_EQ(console.row_text(22), "irectory");
}

// Marks printed without a line end for a long while: the text is told in
// parts of bounded size, which together are the text.
TEST(ConsoleModel, ATextThatRunsOnAndOnIsReportedInBoundedParts) {
  Console console;
  RowRecorder recorder;
  console.set_row_listener(&recorder);
  console.region(3, 23);
  std::string printed;
  for (int mark = 0; mark < 50'000; ++mark) {
    console.print(PrintList("Working..."), Ending::stay);
    printed += "Working...";
  }
  console.print(PrintList(""), Ending::line_end);
  ASSERT_GT(recorder.rows.size(), 1u);
  std::string told;
  for (const std::string& row : recorder.rows) {
    EXPECT_LE(row.size(), 64u * 1024 + 80);
    told += row;
  }
  EXPECT_EQ(told, printed);
}

TEST(ConsoleModel, TextModeReportsTheRowsItBlanks) {
  Console console;
  RowRecorder recorder;
  console.set_row_listener(&recorder);
  console.locate(25, 1);
  console.print(PrintList("F1 = Abort"), Ending::stay);
  console.locate(14, 1);
  console.print(PrintList("Waiting for the service"), Ending::stay);
  console.text_mode();
  EXPECT_EQ(recorder.rows, (std::vector<std::string>{"Waiting for the service", "F1 = Abort"}));
  EXPECT_EQ(console.row_text(14), "");
  console.finish_rows(true);
  EXPECT_EQ(recorder.rows.size(), 2u);
}

}  // namespace
}  // namespace skyrelay
