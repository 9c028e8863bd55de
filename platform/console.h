#pragma once

// The 80 by 25 text console as a grid of cells holding code page 437
// characters and colours. The program draws on this model only; a renderer
// (the terminal, a transcript, a test) shows it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/print.h"

namespace skyrelay {

inline constexpr int screen_rows = 25;

struct Cell {
  unsigned char character = ' ';
  std::uint8_t foreground = 7;
  std::uint8_t background = 0;
  bool operator==(const Cell&) const = default;
};

// Told of every row of text as it is finished, in order, for a plain-text
// transcript of the screen. A text that wrapped onto the next row is told
// once, whole, when its last row is finished: a transcript keeps the lines
// as they were printed (and as the log has them), not as 80 columns cut
// them. Only a text of more than 64 KiB comes in parts of that size.
class RowListener {
 public:
  virtual ~RowListener() = default;
  virtual void row_finished(std::string_view text) = 0;
};

class Console : private PrintTarget {
 public:
  Console();

  // Selects 80x25 text mode: whole-screen region, cursor home, screen blank.
  void text_mode();
  // Fills the print region with blanks in the background colour; cursor to
  // its top-left cell.
  void clear();
  void locate(int row, int column);
  // Raises error 5 for a colour out of range.
  void colors(int foreground, int background, int border);
  void region(int top, int bottom);
  void full_region();
  void print(const PrintList& list, Ending ending);

  const Cell& cell(int row, int column) const { return cells_[index(row, column)]; }
  // The characters of a row, trailing blanks removed.
  std::string row_text(int row) const;
  int cursor_row() const { return row_; }
  // The column the next character goes to; 81 after a full row, until the
  // next character wraps it.
  int cursor_column() const { return column_; }
  int foreground() const { return foreground_; }
  int background() const { return background_; }
  int border() const { return border_; }
  int region_top() const { return top_; }
  int region_bottom() const { return bottom_; }
  // Counts every change of the cells or the cursor, so a renderer knows
  // when to redraw.
  std::uint64_t generation() const { return generation_; }

  void set_row_listener(RowListener* listener) { listener_ = listener; }
  // Reports the rows written since they were last reported; the cursor's
  // row too when include_cursor_row, as at the end of the program.
  void finish_rows(bool include_cursor_row);

 private:
  static int index(int row, int column) { return (row - 1) * screen_columns + (column - 1); }
  int column() const override { return column_; }
  void put(std::string_view text) override;
  void line_end() override;
  bool has_margin() const override { return true; }
  void put_char(unsigned char c);
  void advance_row();
  void scroll_region();
  void clear_row(int row);
  // Reports a row written since it was last reported; the rows of a line
  // end and a scroll are looked at one by one, most of them not written.
  void report_row(int row) {
    if (written_[row]) report_written_row(row);
  }
  void report_written_row(int row);
  void touch() { ++generation_; }

  std::array<Cell, screen_rows * screen_columns> cells_{};
  std::array<bool, screen_rows + 1> written_{};
  // The row's text runs on into the next row: reported with it.
  std::array<bool, screen_rows + 1> wraps_{};
  // The rows of a wrapped text reported so far, all 80 columns each.
  std::string wrapped_text_;
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  int border_ = 0;
  int top_ = 1;
  int bottom_ = screen_rows;
  std::uint64_t generation_ = 0;
  RowListener* listener_ = nullptr;
};

}  // namespace skyrelay
