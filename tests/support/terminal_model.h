#pragma once

// Just enough of a VT100/ANSI terminal to see what the program's output
// does to a screen: cursor addressing, forward moves, colours, clearing in
// the colours in force, autowrap with scrolling, line feeds at the bottom
// row scrolling the screen, and the cursor's visibility. Anything else is
// recorded as a fault, so a test sees output the renderer never meant.

#include <string>
#include <string_view>
#include <vector>

namespace skyrelay::testing {

class TerminalModel {
 public:
  // A cell as the terminal shows it: its glyph (UTF-8) and its SGR colour
  // codes, 39 and 49 being the terminal's default colours.
  struct Glyph {
    std::string text = " ";
    int foreground = 39;
    int background = 49;
  };

  TerminalModel(int rows, int columns);

  void feed(std::string_view out);

  const Glyph& at(int row, int column) const;
  // The glyphs of a row, trailing blanks removed.
  std::string row_text(int row) const;
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  int row() const { return row_; }
  int column() const { return column_; }

  int printed = 0;
  int bells = 0;
  int line_feeds = 0;
  bool scrolled = false;
  bool autowrap = true;
  bool cursor_visible = true;
  std::vector<std::string> faults;

 private:
  Glyph& cell(int row, int column);
  void print(std::string_view glyph);
  void line_feed();
  std::size_t control_sequence(std::string_view out, std::size_t start);
  void perform(const std::string& parameters, char final_byte);
  void set_mode(const std::string& parameters, bool set);
  void place_cursor(const std::vector<int>& values);
  void color(int value);

  int rows_;
  int columns_;
  std::vector<Glyph> glyphs_;
  int row_ = 1;
  int column_ = 1;
  bool pending_wrap_ = false;
  int foreground_ = 39;
  int background_ = 49;
};

}  // namespace skyrelay::testing
