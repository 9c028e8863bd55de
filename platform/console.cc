#include "platform/console.h"

#include <algorithm>
#include <utility>

#include "platform/runtime_error.h"

namespace skyrelay {

namespace {

// A text that runs on longer than this (a long edit's row of progress
// marks, which no line end closes for a while) is reported in parts of
// about this size, so that waiting for its end holds no more.
constexpr std::size_t longest_reported_text = 64 * 1024;

}  // namespace

Console::Console() { text_mode(); }

void Console::text_mode() {
  // What the old screen showed has been seen; a transcript keeps it.
  finish_rows(true);
  top_ = 1;
  bottom_ = screen_rows;
  for (int row = 1; row <= screen_rows; ++row) clear_row(row);
  written_.fill(false);
  row_ = 1;
  column_ = 1;
  touch();
}

void Console::clear() {
  finish_rows(true);
  for (int row = top_; row <= bottom_; ++row) clear_row(row);
  row_ = top_;
  column_ = 1;
  touch();
}

void Console::locate(int row, int column) {
  if (row < 1 || row > screen_rows || column < 1 || column > screen_columns)
    throw RuntimeError(error_number::illegal_function_call);
  row_ = row;
  column_ = column;
  touch();
}

void Console::colors(int foreground, int background, int border) {
  if (foreground < 0 || foreground > 15 || background < 0 || background > 7 || border < 0 || border > 15)
    throw RuntimeError(error_number::illegal_function_call);
  foreground_ = foreground;
  background_ = background;
  border_ = border;
  touch();
}

void Console::region(int top, int bottom) {
  if (top < 1 || bottom > screen_rows || top > bottom) throw RuntimeError(error_number::illegal_function_call);
  // A print region is set once the fixed rows around it are drawn.
  finish_rows(true);
  top_ = top;
  bottom_ = bottom;
  row_ = top;
  column_ = 1;
  touch();
}

void Console::full_region() {
  top_ = 1;
  bottom_ = screen_rows;
  row_ = 1;
  column_ = 1;
  touch();
}

void Console::print(const PrintList& list, Ending ending) { print_to(*this, list, ending); }

std::string Console::row_text(int row) const {
  std::string text(screen_columns, ' ');
  for (int column = 1; column <= screen_columns; ++column)
    text[column - 1] = static_cast<char>(cell(row, column).character);
  const auto end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

void Console::finish_rows(bool include_cursor_row) {
  for (int row = 1; row <= screen_rows; ++row) {
    if (row != row_ || include_cursor_row) report_row(row);
  }
}

// Inline: a long edit prints a progress mark every few lines.
inline void Console::put_char(unsigned char c) {
  if (column_ > screen_columns) {
    // The last row of the screen outside a scrolling region has no next
    // row: the text goes on over its own start.
    wraps_[row_] = row_ < screen_rows || row_ == bottom_;
    advance_row();
  }
  cells_[index(row_, column_)] =
      Cell{c, static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)};
  written_[row_] = true;
  ++column_;
}

void Console::put(std::string_view text) {
  for (char c : text) put_char(static_cast<unsigned char>(c));
  touch();
}

void Console::line_end() {
  for (int row = 1; row <= row_; ++row) report_row(row);
  advance_row();
  touch();
}

void Console::advance_row() {
  column_ = 1;
  if (row_ == bottom_) {
    scroll_region();
  } else if (row_ < screen_rows) {
    ++row_;
  }
}

void Console::scroll_region() {
  for (int row = top_; row <= bottom_; ++row) report_row(row);
  // The rows are stored one after the other: the region below its top row
  // moves up by one row in one copy.
  std::copy(cells_.begin() + index(top_ + 1, 1), cells_.begin() + index(bottom_ + 1, 1),
            cells_.begin() + index(top_, 1));
  std::copy(wraps_.begin() + top_ + 1, wraps_.begin() + bottom_ + 1, wraps_.begin() + top_);
  clear_row(bottom_);
}

void Console::clear_row(int row) {
  std::fill_n(cells_.begin() + index(row, 1), screen_columns,
              Cell{' ', static_cast<std::uint8_t>(foreground_), static_cast<std::uint8_t>(background_)});
  written_[row] = false;
  wraps_[row] = false;
}

void Console::report_written_row(int row) {
  written_[row] = false;
  if (std::exchange(wraps_[row], false)) {
    // Its trailing blanks belong to the text: the next row goes on from them.
    for (int column = 1; column <= screen_columns; ++column)
      wrapped_text_ += static_cast<char>(cell(row, column).character);
    if (wrapped_text_.size() < longest_reported_text) return;
  } else {
    wrapped_text_ += row_text(row);
  }
  std::string text;
  text.swap(wrapped_text_);
  if (listener_ != nullptr) listener_->row_finished(text);
}

}  // namespace skyrelay
