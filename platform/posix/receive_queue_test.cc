#include "platform/posix/receive_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace skyrelay {
namespace {

// Fills the queue as the port does, through its free space; returns how
// many of the bytes fitted.
std::size_t fill(ReceiveQueue& queue, std::string_view bytes) {
  std::span<char> space = queue.free_space();
  const std::size_t count = std::min(space.size(), bytes.size());
  std::memcpy(space.data(), bytes.data(), count);
  queue.commit(count);
  return count;
}

// Any mix of filling and taking keeps every byte in order and never holds
// more than the capacity; checked against a plain string.
TEST(ReceiveQueue, KeepsOrderThroughAnyMixOfFillingAndTaking) {
  for (std::size_t capacity : {1u, 7u, 512u, 4096u}) {
    ReceiveQueue queue(capacity);
    std::string expected;
    std::mt19937 random(static_cast<unsigned>(capacity));
    char next = 0;
    for (int step = 0; step < 2000; ++step) {
      const std::size_t amount = random() % (capacity + 3);
      if (random() % 2 == 0) {
        std::string bytes;
        for (std::size_t i = 0; i < amount; ++i) bytes += next++;
        const std::size_t fitted = fill(queue, bytes);
        EXPECT_EQ(fitted, std::min(amount, capacity - expected.size()));
        expected += bytes.substr(0, fitted);
        next = static_cast<char>(next - static_cast<char>(amount - fitted));
      } else {
        EXPECT_EQ(queue.take(amount), expected.substr(0, amount));
        expected.erase(0, std::min(amount, expected.size()));
      }
      ASSERT_EQ(queue.contents(), expected) << "capacity " << capacity << ", step " << step;
      ASSERT_EQ(queue.full(), expected.size() == capacity);
    }
  }
}

TEST(ReceiveQueue, OffersAllItsRoomInOnePieceAndCountsWhatWasFilled) {
  ReceiveQueue queue(8);
  fill(queue, "abcdef");
  EXPECT_EQ(queue.take(4), "abcd");
  std::span<char> space = queue.free_space();
  ASSERT_EQ(space.size(), 6u);
  std::memcpy(space.data(), "ghi", 3);
  queue.commit(3);
  EXPECT_EQ(queue.contents(), "efghi");
  EXPECT_FALSE(queue.running_low());
  EXPECT_EQ(queue.take(2), "ef");
  EXPECT_TRUE(queue.running_low());
}

}  // namespace
}  // namespace skyrelay
