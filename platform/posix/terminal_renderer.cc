/*
 * Turns a picture of the console into the escape sequences and glyphs that bring an ANSI terminal
 * up to date. draw() compares the new picture with drawn_, the record of what the terminal shows,
 * and updates that record cell by cell as it writes. When no record exists or more than half the
 * visible cells differ, it first clears the terminal and starts the record from blanks. cursor_
 * and colors_ follow the terminal within one draw, so that moves and colour codes already in force
 * are not sent again.
 */
#include "platform/posix/terminal_renderer.h"

#include <algorithm>

#include "platform/posix/cp437.h"

namespace skyrelay {
namespace {

const std::string csi = "\x1b[";
const std::string autowrap_off = csi + "?7l";
const std::string autowrap_on = csi + "?7h";
const std::string cursor_hidden = csi + "?25l";
const std::string cursor_shown = csi + "?25h";
const std::string plain_colors = csi + "0m";
const std::string clear_screen = csi + "H" + csi + "2J";

int clamp_size(int value, int console_size) {
  if (value <= 0) return console_size;  // a terminal that does not know its size
  return std::min(value, console_size);
}

std::string cursor_position(int row, int column) {
  return csi + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

ScreenPicture picture_of(const Console& console) {
  ScreenPicture picture;
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      picture.at(row, column) = console.cell(row, column);
    }
  }
  picture.cursor_row = console.cursor_row();
  picture.cursor_column = console.cursor_column();
  return picture;
}

// CGA counts blue as 1 and red as 4, ANSI the other way round, so the table swaps the lowest and
// highest of the three bits: 1 becomes 4, 3 becomes 6. The mask keeps the index within the table's
// eight entries.
int ansi_color(int cga_color) {
  static constexpr std::array<int, 8> ansi = {0, 4, 2, 6, 1, 5, 3, 7};
  return ansi[static_cast<std::size_t>(cga_color & 7)];
}

void TerminalRenderer::draw(const ScreenPicture& picture, TerminalSize size, std::string& out) {
  // Both are forgotten because the end of the previous draw sends plain colours and places the
  // cursor without recording either.
  cursor_ = {};
  colors_ = {};
  if (size != size_) drawn_.reset();
  size_ = size;
  out += cursor_hidden;
  out += autowrap_off;
  if (!drawn_ || most_cells_differ(picture)) repaint_from_blank(picture, out);
  for (int row = 1; row <= visible_rows(); ++row) {
    for (int column = 1; column <= visible_columns(); ++column) {
      const Cell& cell = picture.at(row, column);
      if (drawn_->at(row, column) == cell) continue;
      draw_cell(row, column, cell, out);
      drawn_->at(row, column) = cell;
    }
  }
  if (color_) out += plain_colors;
  out += autowrap_on;
  place_cursor(picture, out);
  out += cursor_shown;
}

bool TerminalRenderer::most_cells_differ(const ScreenPicture& picture) const {
  int differing = 0;
  for (int row = 1; row <= visible_rows(); ++row) {
    for (int column = 1; column <= visible_columns(); ++column) {
      if (drawn_->at(row, column) != picture.at(row, column)) ++differing;
    }
  }
  // On 25 by 80, 1000 differing cells are still drawn one by one; 1001 bring the clear.
  return differing * 2 > visible_rows() * visible_columns();
}

Cell TerminalRenderer::commonest_blank(const ScreenPicture& picture) const {
  std::array<int, 16 * 8> counts{};
  for (int row = 1; row <= visible_rows(); ++row) {
    for (int column = 1; column <= visible_columns(); ++column) {
      const Cell& cell = picture.at(row, column);
      if (cell.character == ' ') ++counts[static_cast<std::size_t>((cell.foreground & 15) * 8 + (cell.background & 7))];
    }
  }
  const auto commonest = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  // The index packs a pair as foreground * 8 + background: 15 on 3 is 123, which divides back into
  // 15 and 3. Equal counts go to the lowest index; without any blank the default cell serves.
  if (counts[static_cast<std::size_t>(commonest)] == 0) return Cell{};
  return Cell{' ', static_cast<std::uint8_t>(commonest / 8), static_cast<std::uint8_t>(commonest % 8)};
}

void TerminalRenderer::repaint_from_blank(const ScreenPicture& picture, std::string& out) {
  // The terminal fills cleared cells with the background in force, as the
  // PC does: cleared in the colours of most blanks, those need no drawing.
  const Cell blank = commonest_blank(picture);
  set_colors(blank, out);
  out += clear_screen;
  drawn_.emplace();
  // The record must match what the clear left, or draw() would skip cells that still need writing.
  for (Cell& cell : drawn_->cells) cell = blank;
}

void TerminalRenderer::draw_cell(int row, int column, const Cell& cell, std::string& out) {
  // The gap comes first because it is judged by the colours still in force, before set_colors()
  // changes them; where it applies, move_to() finds nothing left to do.
  rewrite_short_gap({row, column}, out);
  move_to({row, column}, out);
  set_colors(cell, out);
  out += cp437_utf8(cell.character);
  // With autowrap off the cursor stays in the last column.
  cursor_.column = std::min(column + 1, visible_columns());
  // After the last column the position counts as unknown, so the next cell is reached by row and
  // column.
  if (column == visible_columns()) cursor_ = {};
}

void TerminalRenderer::rewrite_short_gap(Position target, std::string& out) {
  // A cursor move costs three bytes or more: a gap of a few cells that
  // already show their character in the colours in force (the blanks
  // between words) is cheaper written again.
  constexpr int longest_gap = 3;
  if (cursor_.row != target.row || cursor_.column >= target.column) return;
  if (target.column - cursor_.column > longest_gap) return;
  std::string gap;
  for (int column = cursor_.column; column < target.column; ++column) {
    const Cell& shown = drawn_->at(target.row, column);
    const std::string_view glyph = cp437_utf8(shown.character);
    // Giving up here leaves out untouched, since the gap is collected apart. From column 10 to 12
    // two blanks cost 2 bytes where the move ESC[2C costs 4.
    if (glyph.size() != 1 || Colors{shown.foreground, shown.background} != colors_) return;
    gap += glyph;
  }
  out += gap;
  cursor_ = target;
}

void TerminalRenderer::move_to(Position target, std::string& out) {
  if (cursor_ == target) return;
  if (cursor_.row == target.row && cursor_.column < target.column) {
    int distance = target.column - cursor_.column;
    out += distance == 1 ? csi + "C" : csi + std::to_string(distance) + "C";
  } else {
    out += cursor_position(target.row, target.column);
  }
  cursor_ = target;
}

void TerminalRenderer::set_colors(const Cell& cell, std::string& out) {
  Colors wanted{cell.foreground, cell.background};
  if (wanted == colors_) return;
  if (!color_) {
    colors_ = wanted;
    return;
  }
  int foreground = cell.foreground < 8 ? 30 + ansi_color(cell.foreground) : 90 + ansi_color(cell.foreground - 8);
  int background = 40 + ansi_color(cell.background);
  out += csi + std::to_string(foreground) + ";" + std::to_string(background) + "m";
  colors_ = wanted;
}

void TerminalRenderer::place_cursor(const ScreenPicture& picture, std::string& out) {
  int row = std::clamp(picture.cursor_row, 1, visible_rows());
  int column = std::clamp(picture.cursor_column, 1, visible_columns());
  out += cursor_position(row, column);
}

int TerminalRenderer::visible_rows() const { return clamp_size(size_.rows, screen_rows); }

int TerminalRenderer::visible_columns() const { return clamp_size(size_.columns, screen_columns); }

int TerminalRenderer::row_below_text() const {
  int last_text_row = 0;
  for (int row = 1; row <= visible_rows(); ++row) {
    for (int column = 1; column <= visible_columns(); ++column) {
      if (drawn_->at(row, column).character != ' ') {
        last_text_row = row;
        break;
      }
    }
  }
  // The real height is used, not the clipped one: a full picture leaves the cursor on row 26 of a
  // 40-row terminal but on 25 of a 25-row one.
  const int terminal_rows = size_.rows > 0 ? size_.rows : screen_rows;
  return std::min(last_text_row + 1, terminal_rows);
}

std::string TerminalRenderer::finish_text() const {
  std::string text = (color_ ? plain_colors : std::string()) + cursor_shown + autowrap_on;
  // The shell's prompt comes below the picture, as the DOS prompt did; on
  // a full terminal it comes on the last row, and the shell scrolls.
  if (drawn_) text += cursor_position(row_below_text(), 1);
  return text;
}

}  // namespace skyrelay
