#pragma once

// What the machine's file system and serial port call just before an
// operation that may keep the program waiting, saying which kind it is.
// The POSIX machine brings the screen up to date then
// (platform/posix/screen_schedule.h); whoever makes a file system or a port
// without one gets nothing called.

#include <functional>
#include <utility>

namespace skyrelay {

enum class Blocking {
  // Opening, closing (a sync with it), removing or looking up a file,
  // opening a device or closing it (its output drains): rare, and may take
  // long on a slow or full file system or a slow device.
  may_take_long,
  // Reading or writing a file: one a block or a line, quick unless the
  // file system is slow.
  transfer,
};

class AboutToBlock {
 public:
  AboutToBlock() = default;
  explicit AboutToBlock(std::function<void(Blocking)> call) : call_(std::move(call)) {}

  void operator()(Blocking what) const {
    if (call_) call_(what);
  }

 private:
  std::function<void(Blocking)> call_;
};

}  // namespace skyrelay
