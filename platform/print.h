#pragma once

// Print formatting shared by the console, the files and the serial port: a
// list of items, each followed by a separator, and an ending.

#include <string>
#include <string_view>
#include <vector>

namespace skyrelay {

enum class Separator { adjacent, zone };
enum class Ending { line_end, stay };

struct PrintItem {
  enum class Kind { text, number, tab };
  Kind kind = Kind::text;
  std::string text;  // the printed form of text and number items
  int tab_column = 0;
  Separator separator = Separator::adjacent;
};

// Builds a print list: PrintList().text("Retrying").number(2).zone().
class PrintList {
 public:
  PrintList() = default;
  PrintList(std::string_view text) { this->text(text); }    // NOLINT: a lone text is the common case
  PrintList(const char* text) { this->text(text); }         // NOLINT
  PrintList(const std::string& text) { this->text(text); }  // NOLINT

  PrintList& text(std::string_view text);
  // A number prints as its sign position, its digits and one trailing blank.
  PrintList& number(long value);
  // TAB(column): blanks up to the column.
  PrintList& tab(int column);
  // The separator after the last item becomes the 14-column zone separator.
  PrintList& zone();

  const std::vector<PrintItem>& items() const { return items_; }

 private:
  std::vector<PrintItem> items_;
};

// Where print formatting writes: a console, a file channel or the port.
class PrintTarget {
 public:
  virtual ~PrintTarget() = default;
  // The 1-based column the next character goes to.
  virtual int column() const = 0;
  virtual void put(std::string_view text) = 0;
  virtual void line_end() = 0;
  // Only the console has an 80-column right margin.
  virtual bool has_margin() const = 0;
};

inline constexpr int screen_columns = 80;
inline constexpr int zone_width = 14;

void print_to(PrintTarget& target, const PrintList& list, Ending ending);

}  // namespace skyrelay
