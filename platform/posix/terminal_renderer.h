#pragma once

// Draws the console's cell grid on an ANSI terminal. The renderer keeps the
// picture it drew last and sends only the cells that changed since, with
// the fewest cursor moves and colour changes it can find; when most of the
// picture changes (a cleared screen) it clears the terminal in the colours
// of the picture's blanks, which the terminal gives every cleared cell, and
// draws the rest. The terminal may be smaller than the console: the
// picture is then clipped to its size, and nothing is ever written so that
// the terminal scrolls, not even when the program leaves. No alternate
// screen is used, so the last picture stays on the terminal after exit.
// The output is built into a string; the caller writes it.

#include <array>
#include <optional>
#include <string>

#include "platform/console.h"

namespace skyrelay {

struct TerminalSize {
  int rows = screen_rows;
  int columns = screen_columns;
  bool operator==(const TerminalSize&) const = default;
};

// What the terminal is to show: the cells and where the cursor stands.
struct ScreenPicture {
  std::array<Cell, screen_rows * screen_columns> cells{};
  int cursor_row = 1;
  int cursor_column = 1;

  Cell& at(int row, int column) { return cells[index(row, column)]; }
  const Cell& at(int row, int column) const { return cells[index(row, column)]; }
  static int index(int row, int column) { return (row - 1) * screen_columns + (column - 1); }
};

ScreenPicture picture_of(const Console& console);

// The ANSI colour (0-7) that shows a CGA colour (0-7).
int ansi_color(int cga_color);

class TerminalRenderer {
 public:
  // Without colour no colour code is ever sent: the terminal shows every
  // cell in its own colours.
  explicit TerminalRenderer(bool color = true) : color_(color) {}

  // Appends what brings the terminal from the last picture to this one.
  void draw(const ScreenPicture& picture, TerminalSize size, std::string& out);
  // Appends what leaves the terminal usable with the picture in place:
  // plain colours, the cursor shown, autowrap on, and the cursor at the
  // start of the row below the last row that shows text, or on the
  // terminal's last row when there is none below. No line feed is sent,
  // so nothing scrolls.
  void finish(std::string& out) const { out += finish_text(); }
  // The next draw repaints everything (the terminal was disturbed).
  void invalidate() { drawn_.reset(); }

  // The text finish() appends after the last draw; before any draw it only
  // resets the modes, as nothing of the terminal was touched.
  std::string finish_text() const;

 private:
  struct Position {
    int row = 0;
    int column = 0;
    bool operator==(const Position&) const = default;
  };
  struct Colors {
    int foreground = -1;
    int background = -1;
    bool operator==(const Colors&) const = default;
  };

  bool most_cells_differ(const ScreenPicture& picture) const;
  Cell commonest_blank(const ScreenPicture& picture) const;
  void repaint_from_blank(const ScreenPicture& picture, std::string& out);
  void draw_cell(int row, int column, const Cell& cell, std::string& out);
  void rewrite_short_gap(Position target, std::string& out);
  void move_to(Position target, std::string& out);
  void set_colors(const Cell& cell, std::string& out);
  void place_cursor(const ScreenPicture& picture, std::string& out);
  int visible_rows() const;
  int visible_columns() const;
  // The row the cursor is left on at the end.
  int row_below_text() const;

  bool color_;
  std::optional<ScreenPicture> drawn_;
  TerminalSize size_;
  // Where the terminal's cursor and colours stand while drawing; unknown
  // (zero, -1) at the start of a draw.
  Position cursor_;
  Colors colors_;
};

}  // namespace skyrelay
