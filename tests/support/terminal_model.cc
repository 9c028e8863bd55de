/*
 * Replays program output onto an in-memory grid of cells, so that tests can look at the resulting
 * screen. feed() walks the bytes and sends glyphs to print(), line feeds to line_feed() and escape
 * sequences through control_sequence() to perform(). These share the cursor, the colours in force
 * and the pending wrap, all of which last from one feed() to the next. Input outside the supported
 * set is noted in faults and the replay goes on.
 */
#include "tests/support/terminal_model.h"

#include <algorithm>

namespace skyrelay::testing {

namespace {

// An empty field counts as 0, so the result always has at least one value and perform() can read
// values[0] unchecked: "" gives {0} and "1;;5" gives {1, 0, 5}.
std::vector<int> numbers(const std::string& parameters) {
  std::vector<int> values;
  std::size_t start = 0;
  while (start <= parameters.size()) {
    std::size_t end = parameters.find(';', start);
    if (end == std::string::npos) end = parameters.size();
    std::string field = parameters.substr(start, end - start);
    values.push_back(field.empty() ? 0 : std::stoi(field));
    start = end + 1;
  }
  return values;
}

std::size_t utf8_length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

}  // namespace

TerminalModel::TerminalModel(int rows, int columns)
    : rows_(rows), columns_(columns), glyphs_(static_cast<std::size_t>(rows * columns)) {}

void TerminalModel::feed(std::string_view out) {
  std::size_t i = 0;
  while (i < out.size()) {
    auto byte = static_cast<unsigned char>(out[i]);
    if (byte == 0x1b) {
      i = control_sequence(out, i);
      continue;
    }
    // A carriage return cancels a pending wrap, so "\r\n" after a full row moves down one row, not
    // two.
    if (byte == '\r') {
      column_ = 1;
      pending_wrap_ = false;
    } else if (byte == '\n') {
      ++line_feeds;
      line_feed();
    } else if (byte == '\a') {
      ++bells;
    } else if (byte < 0x20 || byte == 0x7f) {
      faults.push_back("raw control byte " + std::to_string(byte));
    } else {
      std::size_t length = utf8_length(byte);
      print(out.substr(i, length));
      i += length;
      continue;
    }
    ++i;
  }
}

const TerminalModel::Glyph& TerminalModel::at(int row, int column) const {
  // Rows and columns count from 1 and the cells lie row by row: with 80 columns, row 2 column 1 is
  // index 80.
  return glyphs_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

TerminalModel::Glyph& TerminalModel::cell(int row, int column) {
  return glyphs_[static_cast<std::size_t>((row - 1) * columns_ + column - 1)];
}

std::string TerminalModel::row_text(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text += at(row, column).text;
  // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

void TerminalModel::print(std::string_view glyph) {
  // The wrap is put off until a further glyph comes, so filling the bottom right cell does not
  // scroll the screen by itself.
  if (pending_wrap_) {
    column_ = 1;
    line_feed();
  }
  cell(row_, column_) = {std::string(glyph), foreground_, background_};
  ++printed;
  if (column_ < columns_) {
    // With autowrap off the cursor stays in the last column, and later glyphs overwrite that cell.
    ++column_;
  } else if (autowrap) {
    pending_wrap_ = true;
  }
}

void TerminalModel::line_feed() {
  pending_wrap_ = false;
  if (row_ < rows_) {
    ++row_;
    return;
  }
  // The new bottom row comes in the terminal's default colours.
  scrolled = true;
  // Dropping the first columns_ cells moves the other rows up by one. The cursor stays on the
  // bottom row.
  glyphs_.erase(glyphs_.begin(), glyphs_.begin() + columns_);
  glyphs_.resize(static_cast<std::size_t>(rows_ * columns_));
}

std::size_t TerminalModel::control_sequence(std::string_view out, std::size_t start) {
  if (start + 1 >= out.size() || out[start + 1] != '[') {
    faults.push_back("lone escape");
    return start + 1;
  }
  std::size_t i = start + 2;
  std::string parameters;
  while (i < out.size() && out[i] >= 0x30 && out[i] <= 0x3f) parameters += out[i++];
  // A sequence has to be complete within one feed() call, as its parameters are not kept for the
  // next.
  if (i >= out.size()) {
    faults.push_back("unfinished sequence");
    return i;
  }
  perform(parameters, out[i]);
  return i + 1;
}

void TerminalModel::perform(const std::string& parameters, char final_byte) {
  // Even a colour change cancels the wrap, so the next glyph then overwrites the last column.
  pending_wrap_ = false;
  // Modes are taken before numbers() runs, because std::stoi would throw on the question mark in
  // "?25".
  if (final_byte == 'l' || final_byte == 'h') {
    set_mode(parameters, final_byte == 'h');
    return;
  }
  std::vector<int> values = numbers(parameters);
  switch (final_byte) {
    case 'H':
      place_cursor(values);
      break;
    case 'C':
      // A missing or zero count moves one column, and the move stops at the right edge: 5 from
      // column 78 of 80 ends at 80.
      column_ = std::min(columns_, column_ + std::max(values[0], 1));
      break;
    case 'J':
      if (values[0] != 2) faults.push_back("partial erase");
      // Cleared cells take the colours in force (background colour erase).
      for (Glyph& glyph : glyphs_) glyph = Glyph{" ", foreground_, background_};
      break;
    case 'm':
      for (int value : values) color(value);
      break;
    default:
      faults.push_back(std::string("sequence ") + final_byte);
  }
}

void TerminalModel::set_mode(const std::string& parameters, bool set) {
  if (parameters == "?7") {
    autowrap = set;
  } else if (parameters == "?25") {
    cursor_visible = set;
  } else {
    faults.push_back("mode " + parameters);
  }
}

void TerminalModel::place_cursor(const std::vector<int>& values) {
  const int row = values[0] == 0 ? 1 : values[0];
  const int column = values.size() < 2 || values[1] == 0 ? 1 : values[1];
  // The fault is noted before clamping hides the bad position.
  if (row > rows_ || column > columns_) faults.push_back("cursor placed outside the terminal");
  row_ = std::clamp(row, 1, rows_);
  column_ = std::clamp(column, 1, columns_);
}

// The default colours come back only through code 0; 39 and 49 themselves count as faults, as do
// bright backgrounds.
void TerminalModel::color(int value) {
  if (value == 0) {
    foreground_ = 39;
    background_ = 49;
  } else if ((value >= 30 && value <= 37) || (value >= 90 && value <= 97)) {
    foreground_ = value;
  } else if (value >= 40 && value <= 47) {
    background_ = value;
  } else {
    faults.push_back("colour " + std::to_string(value));
  }
}

}  // namespace skyrelay::testing
