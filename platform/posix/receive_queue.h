#pragma once

// The bytes a serial port has taken from its device and the program has
// not read yet: a fixed block of memory filled at its end and emptied at
// its front. When it is full the port stops taking bytes from the device,
// so the kernel and the line's flow control hold the rest; nothing is
// ever dropped here.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skyrelay {

class ReceiveQueue {
 public:
  explicit ReceiveQueue(std::size_t capacity);

  std::size_t size() const { return end_ - begin_; }
  std::size_t capacity() const { return bytes_.size(); }
  bool empty() const { return begin_ == end_; }
  bool full() const { return size() == capacity(); }
  // Below half full: the time to take in more from the device.
  bool running_low() const { return size() < capacity() / 2; }

  // Room for more bytes, all of it in one piece; fill some of it, then
  // commit how many were filled.
  std::span<char> free_space();
  void commit(std::size_t count);

  // Every queued byte in order, without taking any.
  std::string_view contents() const { return {bytes_.data() + begin_, size()}; }
  // Removes and returns the first count bytes (all when fewer are queued).
  std::string take(std::size_t count);

 private:
  std::vector<char> bytes_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace skyrelay
