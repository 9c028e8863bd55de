#pragma once

// What the machine's file system and serial port call just before an
// operation that may keep the program waiting: a slow or full file system,
// a device slow to drain its output. The POSIX machine brings the screen up
// to date then (platform/screen_schedule.h); whoever makes a file system or
// a port without one gets nothing called.

#include <functional>
#include <utility>

namespace skyrelay {

class AboutToBlock {
 public:
  AboutToBlock() = default;
  explicit AboutToBlock(std::function<void()> call) : call_(std::move(call)) {}

  void operator()() const {
    if (call_) call_();
  }

 private:
  std::function<void()> call_;
};

}  // namespace skyrelay
