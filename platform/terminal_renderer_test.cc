/*
 * Checks the renderer by what its output does to a terminal rather than by its exact bytes. A
 * picture is drawn into a string, the string is fed to a small terminal emulation, and the
 * resulting glyphs, colours and cursor are compared with the picture. The renderer remembers its
 * last picture, so a later draw yields differences only: the emulation has to be fed the earlier
 * output first if the whole screen is to be compared. Counts of printed glyphs show how much was
 * redrawn, and the fault list and scroll flag catch output that would disturb the screen.
 */
#include "platform/terminal_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp437.h"

namespace skyrelay {
namespace {

// Just enough of an ANSI terminal to see what the renderer's output does:
// cursor addressing, forward moves, colours, clearing, autowrap with
// scrolling, and the cursor's visibility. Anything else is recorded as a
// fault.
class FakeTerminal {
 public:
  // Colours are kept as SGR codes; 39 and 49 are the terminal's default foreground and background.
  // A cell that was not drawn therefore differs from any colour the renderer sets explicitly.
  struct Glyph {
    std::string text = " ";
    int foreground = 39;
    int background = 49;
  };

  FakeTerminal(int rows, int columns)
      : rows_(rows), columns_(columns), glyphs_(static_cast<std::size_t>(rows * columns)) {}

  // Consumes the output from left to right, and each branch moves i past what it handled. State
  // lasts between calls, so successive draws can be fed one after the other.
  void feed(std::string_view out) {
    std::size_t i = 0;
    while (i < out.size()) {
      auto byte = static_cast<unsigned char>(out[i]);
      if (byte == 0x1b) {
        i = control_sequence(out, i);
      } else if (byte == '\r') {
        column_ = 1, pending_wrap_ = false, ++i;
      } else if (byte == '\n') {
        line_feed(), ++i;
      } else if (byte == '\a') {
        ++bells, ++i;
      } else if (byte < 0x20 || byte == 0x7f) {
        faults.push_back("raw control byte " + std::to_string(byte)), ++i;
      } else {
        // The lead byte gives the length of the UTF-8 sequence: 0xE2, for example, starts three
        // bytes, which together fill one cell. Stepping byte by byte would count one glyph several
        // times.
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        print(out.substr(i, length));
        i += length;
      }
    }
  }

  // Rows and columns are 1-based, as in cursor addressing; the caller must stay within the
  // terminal's size, since the index is not checked.
  const Glyph& at(int row, int column) const {
    return glyphs_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }
  int row() const { return row_; }
  int column() const { return column_; }

  // Counts glyphs written, blanks included, so it measures how many cells a draw sent. A test may
  // set it to 0 between draws.
  int printed = 0;
  int bells = 0;
  bool scrolled = false;
  bool autowrap = true;
  bool cursor_visible = true;
  std::vector<std::string> faults;

 private:
  Glyph& cell(int row, int column) {
    return glyphs_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
  }

  void print(std::string_view glyph) {
    // The wrap put off by a glyph in the last column happens now, before the next one is placed.
    // On the bottom row this is what makes the terminal scroll.
    if (pending_wrap_) {
      column_ = 1;
      line_feed();
    }
    cell(row_, column_) = {std::string(glyph), foreground_, background_};
    ++printed;
    // Filling the last column leaves the cursor there. With autowrap on, the wrap is only noted;
    // with it off, further glyphs overwrite that same cell.
    if (column_ < columns_) {
      ++column_;
    } else if (autowrap) {
      pending_wrap_ = true;
    }
  }

  // Moves down without touching the column, so reaching the start of the next line takes a
  // carriage return too.
  void line_feed() {
    pending_wrap_ = false;
    if (row_ < rows_) {
      ++row_;
      return;
    }
    scrolled = true;
    // Dropping the first row and growing the vector back shifts the picture up and leaves a
    // default blank row at the bottom. The cursor stays on that row.
    glyphs_.erase(glyphs_.begin(), glyphs_.begin() + columns_);
    glyphs_.resize(static_cast<std::size_t>(rows_ * columns_));
  }

  // Returns the index at which feed goes on. After a lone escape that is the very next byte, which
  // is then read as ordinary output; after a complete sequence it is the byte behind the final
  // one.
  std::size_t control_sequence(std::string_view out, std::size_t start) {
    if (start + 1 >= out.size() || out[start + 1] != '[') {
      faults.push_back("lone escape");
      return start + 1;
    }
    std::size_t i = start + 2;
    // The range 0x30 to 0x3f covers digits, ";" and "?", so private modes such as "?25" arrive
    // here as one string.
    std::string parameters;
    while (i < out.size() && out[i] >= 0x30 && out[i] <= 0x3f) parameters += out[i++];
    if (i >= out.size()) {
      faults.push_back("unfinished sequence");
      return i;
    }
    perform(parameters, out[i]);
    return i + 1;
  }

  static std::vector<int> numbers(const std::string& parameters) {
    std::vector<int> values;
    std::size_t start = 0;
    // The <= lets an empty field at the end count: "" gives {0} and "5;" gives {5, 0}. The result
    // thus has at least one value, and perform may read values[0] without a check.
    while (start <= parameters.size()) {
      std::size_t end = parameters.find(';', start);
      if (end == std::string::npos) end = parameters.size();
      std::string field = parameters.substr(start, end - start);
      values.push_back(field.empty() ? 0 : std::stoi(field));
      start = end + 1;
    }
    return values;
  }

  void perform(const std::string& parameters, char final_byte) {
    // Any complete sequence cancels a wrap that is still due, colour changes and mode switches
    // included.
    pending_wrap_ = false;
    // Modes are handled before numbers() is called, because their "?" is not something std::stoi
    // can convert.
    if (final_byte == 'l' || final_byte == 'h') {
      bool set = final_byte == 'h';
      if (parameters == "?7") {
        autowrap = set;
      } else if (parameters == "?25") {
        cursor_visible = set;
      } else {
        faults.push_back("mode " + parameters);
      }
      return;
    }
    std::vector<int> values = numbers(parameters);
    switch (final_byte) {
      case 'H':
        // A missing or zero coordinate means 1. Positions beyond the edge are clamped as a
        // terminal would do, but also recorded as a fault, so that clamping cannot hide a renderer
        // that addresses cells outside the visible part.
        row_ = std::clamp(values[0] == 0 ? 1 : values[0], 1, rows_);
        column_ = std::clamp(values.size() < 2 || values[1] == 0 ? 1 : values[1], 1, columns_);
        if (values[0] > rows_ || (values.size() > 1 && values[1] > columns_)) {
          faults.push_back("cursor placed outside the terminal");
        }
        break;
      case 'C':
        // A forward move stops at the last column and, unlike cursor addressing, records no fault
        // there. A missing or zero count moves by one.
        column_ = std::min(columns_, column_ + std::max(values[0], 1));
        break;
      case 'J':
        if (values[0] != 2) faults.push_back("partial erase");
        // Erased cells take the colours in force at that moment, not the defaults, so the order of
        // colour setting and clearing shows in the result. The cursor does not move.
        for (Glyph& glyph : glyphs_) glyph = Glyph{" ", foreground_, background_};
        break;
      case 'm':
        for (int value : values) colour(value);
        break;
      default:
        faults.push_back(std::string("sequence ") + final_byte);
    }
  }

  void colour(int value) {
    // Codes act one by one and on one side only: "93;44" sets the foreground, then the background,
    // while 0 resets both.
    if (value == 0) {
      foreground_ = 39, background_ = 49;
    } else if ((value >= 30 && value <= 37) || (value >= 90 && value <= 97)) {
      foreground_ = value;
    } else if (value >= 40 && value <= 47) {
      background_ = value;
    } else {
      faults.push_back("colour " + std::to_string(value));
    }
  }

  int rows_;
  int columns_;
  // Row by row, rows_ * columns_ entries; line_feed restores that size after it removes a row.
  std::vector<Glyph> glyphs_;
  int row_ = 1;
  int column_ = 1;
  // Set when a glyph has filled the last column with autowrap on: the cursor still reports that
  // column, and the next glyph goes to the following line.
  bool pending_wrap_ = false;
  int foreground_ = 39;
  int background_ = 49;
};

// CGA 8 to 15 are the bright forms of 0 to 7 and use the SGR range from 90: 14 becomes 90 +
// ansi_colour(6) = 93.
int foreground_code(int cga) { return cga < 8 ? 30 + ansi_colour(cga) : 90 + ansi_colour(cga - 8); }

// Neighbouring cells in a row differ in letter and foreground, and adjacent rows in background, so
// a shifted or skipped cell is noticed. Cell (1, 1) gets 'A' + 8 = 'I' in colour 2 on 1, and (2,
// 1) gets 'P'.
ScreenPicture sample_picture() {
  ScreenPicture picture;
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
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

// The bounds are the visible part, which may be smaller than the picture. A failed ASSERT leaves
// only this helper, at the first wrong cell; the calling test goes on with its other checks.
void expect_terminal_shows(const FakeTerminal& terminal, const ScreenPicture& picture, int rows,
                           int columns) {
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell& cell = picture.at(row, column);
      const FakeTerminal::Glyph& shown = terminal.at(row, column);
      ASSERT_EQ(shown.text, cp437_utf8(cell.character)) << row << "," << column;
      ASSERT_EQ(shown.foreground, foreground_code(cell.foreground)) << row << "," << column;
      ASSERT_EQ(shown.background, 40 + ansi_colour(cell.background)) << row << "," << column;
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
  // Covers neighbours, a short gap within a row, the end of a row and the bottom right corner,
  // where a careless write would scroll. The sample holds only letters, so '*' is a real change in
  // each of these cells.
  const std::vector<Change> changes = {{1, 1}, {1, 2}, {3, 40}, {3, 44}, {12, 80}, {25, 80}};
  for (const Change& change : changes) {
    picture.at(change.row, change.column) = Cell{'*', 15, 1};
  }
  picture.cursor_row = 25;
  picture.cursor_column = 1;
  // The first draw has been counted already; from here on only the glyphs of the second are.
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
  // Leaves room for a few control sequences, such as cursor placement, but not for a repaint.
  EXPECT_LT(again.size(), 40u);
}

TEST(TerminalRenderer, ColourChangesOnlyWhereTheColourChanges) {
  ScreenPicture picture;  // blanks, white on black
  // Ten equal cells side by side on an otherwise uniform screen: colour 14 on 1 is sent as
  // "93;44", and one such sequence has to serve the whole run.
  for (int column = 1; column <= 10; ++column) picture.at(1, column) = Cell{'x', 14, 1};
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  std::size_t colour_sets = 0;
  for (std::size_t at = out.find("\x1b[93;44m"); at != std::string::npos;
       at = out.find("\x1b[93;44m", at + 1)) {
    ++colour_sets;
  }
  EXPECT_EQ(colour_sets, 1u);
}

// CGA colour numbers with the SGR codes expected for them. Foregrounds run from 0 to 15,
// backgrounds only from 0 to 7.
struct ColourCase {
  int cga_foreground;
  int cga_background;
  int sgr_foreground;
  int sgr_background;
};

class ColourMapping : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourMapping, CgaColoursShowAsTheirAnsiColours) {
  const ColourCase& colours = GetParam();
  ScreenPicture picture;
  picture.at(2, 3) = Cell{'C', static_cast<std::uint8_t>(colours.cga_foreground),
                          static_cast<std::uint8_t>(colours.cga_background)};
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  FakeTerminal terminal(25, 80);
  terminal.feed(out);
  EXPECT_EQ(terminal.at(2, 3).foreground, colours.sgr_foreground);
  EXPECT_EQ(terminal.at(2, 3).background, colours.sgr_background);
}

// CGA and ANSI number red and blue the other way round, so 1 pairs with 34 and 4 with 31, 3 with
// 36 and 6 with 33, while 0, 2, 5 and 7 keep their place.
INSTANTIATE_TEST_SUITE_P(
    Cga, ColourMapping,
    testing::Values(ColourCase{0, 0, 30, 40}, ColourCase{1, 1, 34, 44}, ColourCase{2, 2, 32, 42},
                    ColourCase{3, 3, 36, 46}, ColourCase{4, 4, 31, 41}, ColourCase{5, 5, 35, 45},
                    ColourCase{6, 6, 33, 43}, ColourCase{7, 7, 37, 47}, ColourCase{8, 0, 90, 40},
                    ColourCase{9, 0, 94, 40}, ColourCase{10, 0, 92, 40}, ColourCase{11, 0, 96, 40},
                    ColourCase{12, 0, 91, 40}, ColourCase{13, 0, 95, 40},
                    ColourCase{14, 1, 93, 44}, ColourCase{15, 4, 97, 41}));

struct SizeCase {
  int rows;
  int columns;
};

class SmallTerminal : public testing::TestWithParam<SizeCase> {};

TEST_P(SmallTerminal, PictureIsClippedWithoutScrolling) {
  const SizeCase& size = GetParam();
  ScreenPicture picture = sample_picture();
  picture.cursor_row = 25;
  // One past the last column is where the cursor stands after a full row; it has to show in the
  // last visible column.
  picture.cursor_column = 81;
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {size.rows, size.columns}, out);
  // Changes the last visible cell, the one whose writing could scroll the terminal, and then the
  // console's own corner, which a smaller terminal must not receive. At 10 by 30 these are (10,
  // 30) and (25, 80).
  picture.at(std::min(size.rows, screen_rows), std::min(size.columns, screen_columns)) = Cell{'#', 7, 0};
  picture.at(25, 80) = Cell{'#', 7, 0};
  renderer.draw(picture, {size.rows, size.columns}, out);
  FakeTerminal terminal(size.rows, size.columns);
  terminal.feed(out);
  EXPECT_FALSE(terminal.scrolled);
  EXPECT_TRUE(terminal.faults.empty()) << terminal.faults.front();
  // The smaller of terminal and console in each direction: 50 by 132 still shows 25 by 80, and the
  // cursor is expected in that corner, not in the terminal's.
  int rows = std::min(size.rows, screen_rows);
  int columns = std::min(size.columns, screen_columns);
  expect_terminal_shows(terminal, picture, rows, columns);
  EXPECT_EQ(terminal.row(), rows);
  EXPECT_EQ(terminal.column(), columns);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallTerminal,
                         testing::Values(SizeCase{25, 80}, SizeCase{24, 80}, SizeCase{25, 79},
                                         SizeCase{10, 30}, SizeCase{1, 1}, SizeCase{50, 132}));

TEST(TerminalRenderer, SizeChangeRepaintsEverything) {
  ScreenPicture picture = sample_picture();
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  out.clear();
  renderer.draw(picture, {20, 70}, out);
  FakeTerminal terminal(20, 70);
  terminal.feed(out);
  // The picture is the same as before, so without regard to the new size nothing would be sent;
  // all 1400 visible cells are expected instead.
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
  // Only the second draw is fed. Its picture is unchanged, so the 2000 glyphs come from
  // invalidate() alone.
  EXPECT_EQ(terminal.printed, 25 * 80);
}

TEST(TerminalRenderer, UnknownSizeCountsAsTheConsoleSize) {
  ScreenPicture picture = sample_picture();
  TerminalRenderer renderer;
  std::string out;
  // Zero rows and columns stand for a size that could not be told; the full 25 by 80 picture is
  // expected.
  renderer.draw(picture, {0, 0}, out);
  FakeTerminal terminal(25, 80);
  terminal.feed(out);
  expect_terminal_shows(terminal, picture, 25, 80);
}

TEST(TerminalRenderer, EveryCharacterShowsAsAGlyphNeverRaw) {
  ScreenPicture picture;
  for (int byte = 0; byte < 256; ++byte) {
    // The cells are filled in index order, so the 256 values take up rows 1 to 3 and the first 16
    // columns of row 4.
    picture.cells[static_cast<std::size_t>(byte)].character = static_cast<unsigned char>(byte);
  }
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  FakeTerminal terminal(25, 80);
  terminal.feed(out);
  EXPECT_TRUE(terminal.faults.empty()) << terminal.faults.front();
  // A raw bell is counted, not recorded as a fault, and so needs its own check.
  EXPECT_EQ(terminal.bells, 0);
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(terminal.at(byte / 80 + 1, byte % 80 + 1).text,
              cp437_utf8(static_cast<unsigned char>(byte)));
  }
  // Carriage return and line feed are no faults to the emulation either, so the bytes are looked
  // at directly. Escape is let through because control sequences begin with it.
  for (char c : out) {
    auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 || byte == 0x1b) << "raw byte " << int{byte};
    EXPECT_NE(byte, 0x7f);
  }
}

TEST(TerminalRenderer, CursorAfterAFullRowShowsInTheLastColumn) {
  ScreenPicture picture;
  picture.cursor_row = 7;
  picture.cursor_column = 81;
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {25, 80}, out);
  FakeTerminal terminal(25, 80);
  terminal.feed(out);
  EXPECT_EQ(terminal.row(), 7);
  EXPECT_EQ(terminal.column(), 80);
}

// What finish() is to leave for a terminal of the given height and 80 columns.
struct FinishCase {
  int rows;
  int picture_end_row;  // where the cursor ends up
  bool scrolls;
};

class Finish : public testing::TestWithParam<FinishCase> {};

TEST_P(Finish, LeavesThePictureAndACleanTerminalBelowIt) {
  ScreenPicture picture = sample_picture();
  TerminalRenderer renderer;
  std::string out;
  renderer.draw(picture, {GetParam().rows, 80}, out);
  renderer.finish(out);
  FakeTerminal terminal(GetParam().rows, 80);
  terminal.feed(out);
  EXPECT_TRUE(terminal.faults.empty()) << terminal.faults.front();
  EXPECT_TRUE(terminal.autowrap);
  EXPECT_TRUE(terminal.cursor_visible);
  EXPECT_EQ(terminal.row(), GetParam().picture_end_row);
  EXPECT_EQ(terminal.column(), 1);
  EXPECT_EQ(terminal.scrolled, GetParam().scrolls);
  // Once scrolled, the top line shows the picture's second row; otherwise the first is still
  // there. Their first letters differ in the sample, 'P' against 'I', so the two outcomes cannot
  // be confused.
  EXPECT_EQ(terminal.at(1, 1).text, GetParam().scrolls ? cp437_utf8(picture.at(2, 1).character)
                                                       : cp437_utf8(picture.at(1, 1).character));
  EXPECT_NE(out.rfind("\x1b[0m"), std::string::npos);
}

// With 40 rows there is a free line below the 25 of the picture, so the cursor goes to row 26.
// With 25 or 20 the picture reaches the bottom, and the new line has to scroll it up by one.
INSTANTIATE_TEST_SUITE_P(Heights, Finish,
                         testing::Values(FinishCase{25, 25, true}, FinishCase{40, 26, false},
                                         FinishCase{20, 20, true}));

}  // namespace
}  // namespace skyrelay
