// The exact inverse of the message reader: values of a given width go out as their odd
// low bits plain, then their whole bytes Huffman-coded, least significant first.

#ifndef KETTLEWICK_TESTS_SUPPORT_BIT_WRITER_H_
#define KETTLEWICK_TESTS_SUPPORT_BIT_WRITER_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace kw::test {

class BitWriter {
  public:
    // Appends one plain bit.
    void RawBit(int bit);
    // Appends the code of a Huffman symbol (0..256).
    void Symbol(int symbol);
    // Width 1..32 (negative widths write the same bits as their absolute value).
    void Bits(uint32_t value, int width);

    void Byte(int value) { Bits(static_cast<uint32_t>(value), 8); }
    void Short(int value) { Bits(static_cast<uint32_t>(value), 16); }
    void Long(int32_t value) { Bits(static_cast<uint32_t>(value), 32); }
    // Bytes of the text, then a terminating zero byte.
    void String(std::string_view text);
    void Data(const std::vector<uint8_t>& bytes);

    int32_t bitCount() const { return bitCount_; }
    // The message bytes; the last byte is padded with zero bits.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    int32_t bitCount_ = 0;
};

// The code of a symbol as the bits a reader meets, in reading order.
std::vector<int> HuffmanCode(int symbol);

}  // namespace kw::test

#endif  // KETTLEWICK_TESTS_SUPPORT_BIT_WRITER_H_
