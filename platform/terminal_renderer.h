#pragma once

// Draws the console's cell grid on an ANSI terminal. The renderer keeps the
// picture it drew last and sends only the cells that changed since, with
// the fewest cursor moves and colour changes it can find. The terminal may
// be smaller than the console: the picture is then clipped to its size,
// and nothing is ever written so that the terminal scrolls. No alternate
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
int ansi_colour(int cga_colour);

class TerminalRenderer {
 public:
  // Appends what brings the terminal from the last picture to this one.
  void draw(const ScreenPicture& picture, TerminalSize size, std::string& out);
  // Appends what leaves the terminal usable: plain colours, the cursor
  // shown, autowrap on, the cursor on a new line below the picture.
  void finish(std::string& out) const;
  // The next draw repaints everything (the terminal was disturbed).
  void invalidate() { drawn_.reset(); }

  // The text finish() appends, for a terminal of the given size.
  static std::string finish_text(TerminalSize size);

 private:
  struct Position {
    int row = 0;
    int column = 0;
    bool operator==(const Position&) const = default;
  };
  struct Colours {
    int foreground = -1;
    int background = -1;
    bool operator==(const Colours&) const = default;
  };

  void repaint_from_blank(std::string& out);
  void draw_cell(int row, int column, const Cell& cell, std::string& out);
  void move_to(Position target, std::string& out);
  void set_colours(const Cell& cell, std::string& out);
  void place_cursor(const ScreenPicture& picture, std::string& out);
  int visible_rows() const;
  int visible_columns() const;

  std::optional<ScreenPicture> drawn_;
  TerminalSize size_;
  // Where the terminal's cursor and colours stand while drawing; unknown
  // (zero, -1) at the start of a draw.
  Position cursor_;
  Colours colours_;
};

}  // namespace skyrelay
