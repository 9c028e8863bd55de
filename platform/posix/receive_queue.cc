#include "platform/posix/receive_queue.h"

#include <algorithm>
#include <cstring>

namespace skyrelay {

ReceiveQueue::ReceiveQueue(std::size_t capacity) : bytes_(std::max<std::size_t>(capacity, 1)) {}

std::span<char> ReceiveQueue::free_space() {
  if (begin_ > 0) {
    // Moving what is left to the front keeps the queue one piece; it is
    // emptied far more often than it is full, so this is usually little.
    std::memmove(bytes_.data(), bytes_.data() + begin_, size());
    end_ -= begin_;
    begin_ = 0;
  }
  return {bytes_.data() + end_, capacity() - end_};
}

void ReceiveQueue::commit(std::size_t count) { end_ += std::min(count, capacity() - end_); }

std::string ReceiveQueue::take(std::size_t count) {
  count = std::min(count, size());
  std::string taken(bytes_.data() + begin_, count);
  begin_ += count;
  if (begin_ == end_) begin_ = end_ = 0;
  return taken;
}

}  // namespace skyrelay
