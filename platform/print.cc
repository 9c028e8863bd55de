/*
 * Builds print lists and plays them out on a target. The builder methods append items; print_to
 * walks them in order, moves to a tab column or puts text, then applies the item's separator.
 * Positions are worked out from target.column(), so a target must keep it current after put and
 * line_end.
 */
#include "platform/print.h"

#include "platform/text.h"

namespace skyrelay {

PrintList& PrintList::text(std::string_view text) {
  items_.push_back(PrintItem{PrintItem::Kind::text, std::string(text), 0, Separator::adjacent});
  return *this;
}

PrintList& PrintList::number(long value) {
  items_.push_back(PrintItem{PrintItem::Kind::number, number_text(value) + " ", 0, Separator::adjacent});
  return *this;
}

PrintList& PrintList::tab(int column) {
  items_.push_back(PrintItem{PrintItem::Kind::tab, {}, column, Separator::adjacent});
  return *this;
}

PrintList& PrintList::zone() {
  // Changes the item added last, so call it right after that item; an empty list stays empty.
  if (!items_.empty()) items_.back().separator = Separator::zone;
  return *this;
}

namespace {

void put_fitting(PrintTarget& target, const std::string& text) {
  // Text is moved to a new line whole, not split. From column 30, 60 characters would end at 29 +
  // 60 = 89, past 80; at column 1 a new line would gain no room.
  if (target.has_margin() && target.column() != 1 &&
      target.column() - 1 + static_cast<long>(text.size()) > screen_columns)
    target.line_end();
  target.put(text);
}

void put_blanks(PrintTarget& target, int count) {
  if (count > 0) target.put(std::string(static_cast<std::size_t>(count), ' '));
}

void put_tab(PrintTarget& target, int column) {
  if (target.column() > column) {
    target.line_end();
  }
  put_blanks(target, column - target.column());
}

void move_to_next_zone(PrintTarget& target) {
  // Zones start at columns 1, 15, 29 and so on. From column 57 the next is (56 / 14 + 1) * 14 + 1
  // = 71, which leaves 10 columns, less than a zone, so a margin ends the line.
  const int next = ((target.column() - 1) / zone_width + 1) * zone_width + 1;
  if (target.has_margin() && screen_columns - next + 1 < zone_width) {
    target.line_end();
    return;
  }
  put_blanks(target, next - target.column());
}

}  // namespace

void print_to(PrintTarget& target, const PrintList& list, Ending ending) {
  for (const PrintItem& item : list.items()) {
    if (item.kind == PrintItem::Kind::tab) {
      put_tab(target, item.tab_column);
    } else {
      put_fitting(target, item.text);
    }
    if (item.separator == Separator::zone) move_to_next_zone(target);
  }
  if (ending == Ending::line_end) target.line_end();
}

}  // namespace skyrelay
