/*
 * Checks the renderer by feeding its output to a model terminal and comparing the model's cells,
 * cursor and modes with the picture. A later draw relies on what an earlier one left, so where
 * cells are compared after it, the model gets both draws, unless the second is a full repaint. The
 * model also counts printed glyphs and notes scrolling and faults, which shows how much was sent
 * as well as whether it was right. Clipping, colours, clearing and the state left at the end have
 * their own cases.
 */
#include "platform/posix/terminal_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/posix/cp437.h"
#include "tests/support/terminal_model.h"

namespace skyrelay {
namespace {

using FakeTerminal = testing::TerminalModel;

// Relies on ansi_color(), as the renderer does; the table itself is held to literal codes by
// ColorMapping.
int foreground_code(int cga) { return cga < 8 ? 30 + ansi_color(cga) : 90 + ansi_color(cga - 8); }

ScreenPicture sample_picture() {
  ScreenPicture picture;
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      // Every cell holds a letter, so no clear can stand in for drawing it and a full repaint
      // prints exactly one glyph for each visible cell. Cell (1, 1) is 'A' + 8 = 'I' in 2 on 1.
      auto character = static_cast<unsigned char>('A' + (row * 7 + column) % 26);
      auto foreground = static_cast<std::uint8_t>((row + column) % 16);
      auto background = static_cast<std::uint8_t>(row % 8);
      picture.at(row, column) = Cell{character, foreground, background};
    }
  }
  picture.cursor_row = 14;
  picture.cursor_column = 5;
  return picture;
}

void expect_terminal_shows(const FakeTerminal& terminal, const ScreenPicture& picture, int rows, int columns) {
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = picture.at(row, column);
      const FakeTerminal::Glyph& shown = terminal.at(row, column);
      // ASSERT leaves this helper at the first wrong cell instead of reporting up to 2000 of them;
      // the calling test still goes on.
      ASSERT_EQ(shown.text, cp437_utf8(cell.character)) << row << "," << column;
      ASSERT_EQ(shown.foreground, foreground_code(cell.foreground)) << row << "," << column;
      ASSERT_EQ(shown.background, 40 + ansi_color(cell.background)) << row << "," << column;
    }
  }
}

TEST(TerminalRenderer, FirstDrawShowsTheWholePicture) {
  ScreenPicture picture = sample_picture();
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  FakeTerminal terminal(25, 80);
  terminal.feed(out);
  expect_terminal_shows(terminal, picture, 25, 80);
  EXPECT_TRUE(terminal.faults.empty()) << terminal.faults.front();
  EXPECT_FALSE(terminal.scrolled);
  EXPECT_EQ(terminal.row(), 14);
  EXPECT_EQ(terminal.column(), 5);
  EXPECT_TRUE(terminal.cursor_visible);
  EXPECT_TRUE(terminal.autowrap);
}

TEST(TerminalRenderer, LaterDrawsWriteOnlyTheChangedCells) {
  ScreenPicture picture = sample_picture();
  TerminalRenderer renderer;
  FakeTerminal terminal(25, 80);
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  terminal.feed(out);

  struct Change {
    int row;
    int column;
  };
  // Two neighbours, two cells with a gap of three, and two in the last column, the final one in
  // the corner where a wrapping cursor would scroll. The gap from (3, 41) to (3, 43) is short
  // enough to be written again, but its colours are not 15 on 1, so it is skipped by a move and
  // the count stays at six.
  const std::vector<Change> changes = {{1, 1}, {1, 2}, {3, 40}, {3, 44}, {12, 80}, {25, 80}};
  for (const Change& change : changes) {
    picture.at(change.row, change.column) = Cell{'*', 15, 1};
  }
  picture.cursor_row = 25;
  picture.cursor_column = 1;
  terminal.printed = 0;
  out.clear();
  renderer.draw(picture, {25, 80}, out);
  terminal.feed(out);
  EXPECT_EQ(terminal.printed, static_cast<int>(changes.size()));
  expect_terminal_shows(terminal, picture, 25, 80);
  EXPECT_FALSE(terminal.scrolled);
  EXPECT_EQ(terminal.row(), 25);
  EXPECT_EQ(terminal.column(), 1);
  EXPECT_TRUE(terminal.faults.empty()) << terminal.faults.front();
}

TEST(TerminalRenderer, UnchangedPictureWritesNoCells) {
  ScreenPicture picture = sample_picture();
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  std::string again;
  renderer.draw(picture, {25, 80}, again);
  FakeTerminal terminal(25, 80);
  terminal.feed(again);
  EXPECT_EQ(terminal.printed, 0);
  // Hiding and showing the cursor, autowrap off and on, plain colours and the cursor's position
  // remain: 6 + 6 + 5 + 5 + 4 + 7 = 33 bytes.
  EXPECT_LT(again.size(), 40u);
}

TEST(TerminalRenderer, ColorChangesOnlyWhereTheColorChanges) {
  ScreenPicture picture;  // blanks, white on black
  // 14 on 1 is sent as 93;44. The first of the ten cells sets it and the other nine find it in
  // force.
  for (int column = 1; column <= 10; ++column) picture.at(1, column) = Cell{'x', 14, 1};
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  std::size_t color_sets = 0;
  for (std::size_t at = out.find("\x1b[93;44m"); at != std::string::npos; at = out.find("\x1b[93;44m", at + 1)) {
    ++color_sets;
  }
  EXPECT_EQ(color_sets, 1u);
}

struct ColorCase {
  int cga_foreground;
  int cga_background;
  int sgr_foreground;
  int sgr_background;
};

class ColorMapping : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorMapping, CgaColorsShowAsTheirAnsiColors) {
  const ColorCase& colors = GetParam();
  ScreenPicture picture;
  picture.at(2, 3) =
      Cell{'C', static_cast<std::uint8_t>(colors.cga_foreground), static_cast<std::uint8_t>(colors.cga_background)};
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  FakeTerminal terminal(25, 80);
  terminal.feed(out);
  EXPECT_EQ(terminal.at(2, 3).foreground, colors.sgr_foreground);
  EXPECT_EQ(terminal.at(2, 3).background, colors.sgr_background);
}

// The codes are written out, not computed. Foregrounds 0 to 15 each appear once and the first
// eight cases also run through the backgrounds 0 to 7; foregrounds from 8 up take the bright codes
// from 90.
INSTANTIATE_TEST_SUITE_P(Cga, ColorMapping,
                         ::testing::Values(ColorCase{0, 0, 30, 40}, ColorCase{1, 1, 34, 44}, ColorCase{2, 2, 32, 42},
                                           ColorCase{3, 3, 36, 46}, ColorCase{4, 4, 31, 41}, ColorCase{5, 5, 35, 45},
                                           ColorCase{6, 6, 33, 43}, ColorCase{7, 7, 37, 47}, ColorCase{8, 0, 90, 40},
                                           ColorCase{9, 0, 94, 40}, ColorCase{10, 0, 92, 40}, ColorCase{11, 0, 96, 40},
                                           ColorCase{12, 0, 91, 40}, ColorCase{13, 0, 95, 40}, ColorCase{14, 1, 93, 44},
                                           ColorCase{15, 4, 97, 41}));

struct SizeCase {
  int rows;
  int columns;
};

class SmallTerminal : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SmallTerminal, PictureIsClippedWithoutScrolling) {
  const SizeCase& size = GetParam();
  ScreenPicture picture = sample_picture();
  picture.cursor_row = 25;
  picture.cursor_column = 81;
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {size.rows, size.columns}, out);
  // The last visible cell changes and must be sent without wrapping; (25, 80) changes too and lies
  // outside the smaller terminals, where it must not be sent. From 25 by 80 upwards both are the
  // same cell.
  picture.at(std::min(size.rows, screen_rows), std::min(size.columns, screen_columns)) = Cell{'#', 7, 0};
  picture.at(25, 80) = Cell{'#', 7, 0};
  renderer.draw(picture, {size.rows, size.columns}, out);
  FakeTerminal terminal(size.rows, size.columns);
  terminal.feed(out);
  EXPECT_FALSE(terminal.scrolled);
  EXPECT_TRUE(terminal.faults.empty()) << terminal.faults.front();
  int rows = std::min(size.rows, screen_rows);
  int columns = std::min(size.columns, screen_columns);
  expect_terminal_shows(terminal, picture, rows, columns);
  EXPECT_EQ(terminal.row(), rows);
  EXPECT_EQ(terminal.column(), columns);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallTerminal,
                         ::testing::Values(SizeCase{25, 80}, SizeCase{24, 80}, SizeCase{25, 79}, SizeCase{10, 30},
                                           SizeCase{1, 1}, SizeCase{50, 132}));

TEST(TerminalRenderer, SizeChangeRepaintsEverything) {
  ScreenPicture picture = sample_picture();
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  out.clear();
  renderer.draw(picture, {20, 70}, out);
  FakeTerminal terminal(20, 70);
  terminal.feed(out);
  // 1400 glyphs: the picture has no blanks, so each visible cell is drawn after the clear. The
  // model is new and gets the second draw alone, which must therefore be complete.
  EXPECT_EQ(terminal.printed, 20 * 70);
  expect_terminal_shows(terminal, picture, 20, 70);
}

TEST(TerminalRenderer, InvalidateRepaintsEverything) {
  ScreenPicture picture = sample_picture();
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  renderer.invalidate();
  out.clear();
  renderer.draw(picture, {25, 80}, out);
  FakeTerminal terminal(25, 80);
  terminal.feed(out);
  EXPECT_EQ(terminal.printed, 25 * 80);
}

TEST(TerminalRenderer, UnknownSizeCountsAsTheConsoleSize) {
  ScreenPicture picture = sample_picture();
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {0, 0}, out);
  FakeTerminal terminal(25, 80);
  terminal.feed(out);
  expect_terminal_shows(terminal, picture, 25, 80);
}

TEST(TerminalRenderer, EveryCharacterShowsAsAGlyphNeverRaw) {
  ScreenPicture picture;
  for (int byte = 0; byte < 256; ++byte) {
    // The cells run row by row, so byte 255 lands at row 255 / 80 + 1 = 4, column 255 % 80 + 1 =
    // 16, where the loop below looks for it.
    picture.cells[static_cast<std::size_t>(byte)].character = static_cast<unsigned char>(byte);
  }
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  FakeTerminal terminal(25, 80);
  terminal.feed(out);
  EXPECT_TRUE(terminal.faults.empty()) << terminal.faults.front();
  EXPECT_EQ(terminal.bells, 0);
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(terminal.at(byte / 80 + 1, byte % 80 + 1).text, cp437_utf8(static_cast<unsigned char>(byte)));
  }
  for (char c : out) {
    auto byte = static_cast<unsigned char>(c);
    // Escape is the sole control byte allowed; a raw 0x0a or 0x07 from a cell would move the
    // cursor or ring the bell. The bytes of a multi-byte glyph are 0x80 and above and pass.
    EXPECT_TRUE(byte >= 0x20 || byte == 0x1b) << "raw byte " << int{byte};
    EXPECT_NE(byte, 0x7f);
  }
}

TEST(TerminalRenderer, CursorAfterAFullRowShowsInTheLastColumn) {
  ScreenPicture picture;
  picture.cursor_row = 7;
  // 81 is one past the last column, where the console's cursor stands after a full row;
  // place_cursor() clamps it to 80.
  picture.cursor_column = 81;
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  FakeTerminal terminal(25, 80);
  terminal.feed(out);
  EXPECT_EQ(terminal.row(), 7);
  EXPECT_EQ(terminal.column(), 80);
}

// A picture of the result banner: 7 on 0 everywhere, its lines from the top.
ScreenPicture banner_picture() {
  const std::vector<std::string> lines = {
      "****************************************", "*           E R R O R  # 5             *",
      "* Weather information was NOT obtained *", "*   Program restart is NOT possible    *",
      "****************************************"};
  ScreenPicture picture;
  for (std::size_t line = 0; line < lines.size(); ++line) {
    for (std::size_t at = 0; at < lines[line].size(); ++at) {
      // Counts from 0 become rows and columns from 1. The colours are left alone, so text and
      // blanks share the default pair.
      picture.at(static_cast<int>(line) + 1, static_cast<int>(at) + 1).character =
          static_cast<unsigned char>(lines[line][at]);
    }
  }
  picture.cursor_row = 6;
  return picture;
}

// The working screen's colours in every cell, text on its first and last rows.
ScreenPicture working_picture() {
  ScreenPicture picture;
  // 1998 of the 2000 cells stay blanks in 15 on 3, which makes this the pair to clear in.
  for (Cell& cell : picture.cells) cell = Cell{' ', 15, 3};
  picture.at(1, 26).character = 'S';
  picture.at(25, 1).character = 'U';
  return picture;
}

enum class Shown { sample, banner, blank, text_beyond_the_columns };

ScreenPicture picture_showing(Shown shown) {
  switch (shown) {
    case Shown::sample:
      return sample_picture();
    case Shown::banner:
      return banner_picture();
    case Shown::blank:
      return ScreenPicture{};
    case Shown::text_beyond_the_columns: {
      ScreenPicture picture;
      picture.at(2, 5).character = 'v';
      picture.at(4, 50).character = 'x';  // not on a 30-column terminal
      return picture;
    }
  }
  return {};
}

struct FinishCase {
  const char* name;
  Shown shown;
  int rows;
  int columns;
  int cursor_row;  // where the shell's prompt will come
};

void PrintTo(const FinishCase& finish, std::ostream* out) { *out << finish.name; }

class Finish : public ::testing::TestWithParam<FinishCase> {};

TEST_P(Finish, LeavesThePictureInPlaceAndTheCursorBelowItsText) {
  const FinishCase& finish = GetParam();
  ScreenPicture picture = picture_showing(finish.shown);
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {finish.rows, finish.columns}, out);
  FakeTerminal terminal(finish.rows, finish.columns);
  terminal.feed(out);
  std::string finish_bytes;
  renderer.finish(finish_bytes);
  EXPECT_EQ(finish_bytes.find('\n'), std::string::npos);
  terminal.feed(finish_bytes);
  EXPECT_TRUE(terminal.faults.empty()) << terminal.faults.front();
  EXPECT_FALSE(terminal.scrolled);
  expect_terminal_shows(terminal, picture, std::min(finish.rows, screen_rows),
                        std::min(finish.columns, screen_columns));
  EXPECT_EQ(terminal.row(), finish.cursor_row);
  EXPECT_EQ(terminal.column(), 1);
  EXPECT_TRUE(terminal.autowrap);
  EXPECT_TRUE(terminal.cursor_visible);
  // What the shell writes next comes in the terminal's own colours.
  terminal.feed("$");
  // 39 and 49 are the codes of the terminal's default colours, which ESC[0m restores. The '$'
  // overwrites a cell of the picture when the prompt comes on a full last row, so this follows the
  // comparison of the cells.
  EXPECT_EQ(terminal.at(finish.cursor_row, 1).foreground, 39);
  EXPECT_EQ(terminal.at(finish.cursor_row, 1).background, 49);
  // The emergency path writes the same.
  EXPECT_EQ(renderer.finish_text(), finish_bytes);
}

// The expected row is the last visible row with text plus one, limited to the terminal's height: a
// full picture gives 26 on 40 rows but 25 on 25, the five banner rows give 6 but 4 on four rows,
// and a blank picture gives 0 + 1. On 30 columns the text in column 50 is cut off, so row 2 counts
// as the last and the prompt comes on 3.
INSTANTIATE_TEST_SUITE_P(
    Pictures, Finish,
    ::testing::Values(FinishCase{"FullScreen", Shown::sample, 25, 80, 25},
                      FinishCase{"FullScreenOnATallTerminal", Shown::sample, 40, 80, 26},
                      FinishCase{"FullScreenOnAShortTerminal", Shown::sample, 20, 60, 20},
                      FinishCase{"Banner", Shown::banner, 25, 80, 6},
                      FinishCase{"BannerOnASmallTerminal", Shown::banner, 20, 60, 6},
                      FinishCase{"BannerOnAFourRowTerminal", Shown::banner, 4, 80, 4},
                      FinishCase{"Blank", Shown::blank, 25, 80, 1},
                      FinishCase{"TextBeyondTheColumns", Shown::text_beyond_the_columns, 10, 30, 3}),
    [](const ::testing::TestParamInfo<FinishCase>& finish_case) { return std::string(finish_case.param.name); });

TEST(TerminalRenderer, WithoutColorNoColorCodeIsEverSent) {
  ScreenPicture picture;
  for (int column = 1; column <= 10; ++column)
    picture.at(3, column) = Cell{'x', static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(column % 8)};
  TerminalRenderer renderer(false);
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  // A change of colour alone still redraws the cell, which must not bring a code either.
  picture.at(3, 1).foreground = 2;
  renderer.draw(picture, {25, 80}, out);
  renderer.finish(out);
  out += renderer.finish_text();
  // Colour codes end in 'm'; the cells here hold 'x' and blanks, so no glyph can supply that
  // letter.
  EXPECT_EQ(out.find('m'), std::string::npos) << ::testing::PrintToString(out);
  FakeTerminal terminal(25, 80);
  terminal.feed(out);
  EXPECT_TRUE(terminal.faults.empty());
  EXPECT_EQ(terminal.row_text(3), "xxxxxxxxxx");
  EXPECT_EQ(terminal.at(3, 5).foreground, 39);
  EXPECT_EQ(terminal.at(3, 5).background, 49);
}

TEST(TerminalRenderer, BeforeAnyDrawFinishingOnlyResetsTheModes) {
  const std::string text = TerminalRenderer{}.finish_text();
  // 'H' ends a cursor position, which finish_text() adds once something has been drawn.
  EXPECT_EQ(text.find('H'), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(text.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(text.find("\x1b[?7h"), std::string::npos);
}

struct ClearCase {
  const char* name;
  bool working_screen_first;
  int rows;
  int columns;
};

void PrintTo(const ClearCase& clear, std::ostream* out) { *out << clear.name; }

class ClearedScreen : public ::testing::TestWithParam<ClearCase> {};

// The banner's screen is cleared in 7 on 0: the terminal clears in those
// colours, so every cell shows them, blank ones and those beyond the
// console's size too, and only the banner's text is drawn cell by cell.
TEST_P(ClearedScreen, EveryCellTakesTheColorsInForce) {
  const ClearCase& clear = GetParam();
  TerminalRenderer renderer;
  FakeTerminal terminal(clear.rows, clear.columns);
  std::string out;
  // Blanks in 15 on 3 all differ from the banner's, so the second draw goes past the half and
  // clears again. Without the first draw the renderer has no record and clears as well.
  if (clear.working_screen_first) {
    renderer.draw(working_picture(), {clear.rows, clear.columns}, out);
    terminal.feed(out);
  }
  out.clear();
  terminal.printed = 0;
  ScreenPicture banner = banner_picture();
  renderer.draw(banner, {clear.rows, clear.columns}, out);
  terminal.feed(out);
  EXPECT_TRUE(terminal.faults.empty()) << terminal.faults.front();
  const std::size_t erase = out.find("\x1b[2J");
  ASSERT_NE(erase, std::string::npos);
  // rfind() looks back from the erase; if the codes came later or not at all it returns npos,
  // which is larger than any position and fails too.
  EXPECT_LT(out.rfind("\x1b[37;40m", erase), erase) << "the colours come before the clear";
  for (int row = 1; row <= clear.rows; ++row) {
    for (int column = 1; column <= clear.columns; ++column) {
      ASSERT_EQ(terminal.at(row, column).foreground, 37) << row << "," << column;
      ASSERT_EQ(terminal.at(row, column).background, 40) << row << "," << column;
    }
  }
  // The blank rows below the banner come from the clear, not cell by cell.
  EXPECT_LE(terminal.printed, 5 * 40);
}

INSTANTIATE_TEST_SUITE_P(Screens, ClearedScreen,
                         ::testing::Values(ClearCase{"FirstPicture", false, 25, 80},
                                           ClearCase{"AfterTheWorkingScreen", true, 25, 80},
                                           ClearCase{"OnALargerTerminal", true, 30, 100}),
                         [](const ::testing::TestParamInfo<ClearCase>& clear_case) {
                           return std::string(clear_case.param.name);
                         });

TEST(TerminalRenderer, ClearsInTheColorsOfMostBlanks) {
  ScreenPicture picture = working_picture();
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  FakeTerminal terminal(25, 80);
  terminal.feed(out);
  expect_terminal_shows(terminal, picture, 25, 80);
  // Just the 'S' and the 'U' are printed; the clear in 15 on 3 supplies the other 1998 cells.
  EXPECT_EQ(terminal.printed, 2);
}

}  // namespace
}  // namespace skyrelay
