// A message buffer over written bytes, set up the way the demo reader sets up a block:
// the bytes at the front of an array of some capacity, zero bytes after them.

#ifndef KETTLEWICK_TESTS_SUPPORT_TEST_MESSAGE_H_
#define KETTLEWICK_TESTS_SUPPORT_TEST_MESSAGE_H_

#include <algorithm>
#include <cstdint>
#include <vector>

#include "msg/message_buffer.h"
#include "support/bit_writer.h"

namespace kw::test {

class TestMessage {
  public:
    // `size` valid bytes (at least the written ones unless a test wants otherwise) in an
    // array of `capacity` bytes; negative values mean "the written bytes plus 4", so that
    // reads of the written bits never count as past the end.
    explicit TestMessage(const std::vector<uint8_t>& bytes, int32_t size = -1,
                         int32_t capacity = -1) {
        const auto written = static_cast<int32_t>(bytes.size());
        if (size < 0) size = written + 4;
        if (capacity < 0) capacity = std::max(size, written);
        data_.assign(static_cast<size_t>(capacity), 0);
        std::copy_n(bytes.begin(), std::min(written, capacity), data_.begin());
        BitMsg_Init(msg_, data_.data(), capacity);
        msg_.size = size;
    }
    explicit TestMessage(const BitWriter& w, int32_t size = -1, int32_t capacity = -1)
        : TestMessage(w.bytes(), size, capacity) {}

    TestMessage(const TestMessage&) = delete;
    TestMessage& operator=(const TestMessage&) = delete;

    MessageBuffer& msg() { return msg_; }
    MessageBuffer* operator->() { return &msg_; }

  private:
    std::vector<uint8_t> data_;
    MessageBuffer msg_{};
};

}  // namespace kw::test

#endif  // KETTLEWICK_TESTS_SUPPORT_TEST_MESSAGE_H_
