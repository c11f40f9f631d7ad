#include "support/bit_writer.h"

#include <algorithm>
#include <array>

#include "msg/huffman.h"

namespace kw::test {

namespace {

const std::array<std::vector<int>, 257>& CodeTable() {
    static const std::array<std::vector<int>, 257> table = [] {
        if (!messageDecoderBuilt) Huffman_BuildDecoder();
        std::array<std::vector<int>, 257> codes;
        for (int symbol = 0; symbol <= HUFF_ESCAPE; ++symbol) {
            const HuffmanTree& tree = messageDecoder;
            std::vector<int> bits;
            int32_t node = tree.leafOf[static_cast<size_t>(symbol)];
            while (tree.nodePool[static_cast<size_t>(node)].parent != HUFF_NONE) {
                const int32_t parent = tree.nodePool[static_cast<size_t>(node)].parent;
                bits.push_back(tree.nodePool[static_cast<size_t>(parent)].child1 == node ? 1 : 0);
                node = parent;
            }
            std::reverse(bits.begin(), bits.end());
            codes[static_cast<size_t>(symbol)] = bits;
        }
        return codes;
    }();
    return table;
}

}  // namespace

std::vector<int> HuffmanCode(int symbol) {
    return CodeTable()[static_cast<size_t>(symbol)];
}

void BitWriter::RawBit(int bit) {
    if ((bitCount_ & 7) == 0) bytes_.push_back(0);
    if (bit != 0) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (1u << (bitCount_ & 7)));
    ++bitCount_;
}

void BitWriter::Symbol(int symbol) {
    for (const int bit : CodeTable()[static_cast<size_t>(symbol)])
        RawBit(bit);
}

void BitWriter::Bits(uint32_t value, int width) {
    const int bits = width < 0 ? -width : width;
    const int plain = bits & 7;
    for (int i = 0; i < plain; ++i)
        RawBit(static_cast<int>((value >> i) & 1));
    for (int shift = plain; shift < bits; shift += 8) {
        Symbol(static_cast<int>((value >> shift) & 0xFF));
    }
}

void BitWriter::String(std::string_view text) {
    for (const char c : text)
        Byte(static_cast<uint8_t>(c));
    Byte(0);
}

void BitWriter::Data(const std::vector<uint8_t>& bytes) {
    for (const uint8_t b : bytes)
        Byte(b);
}

}  // namespace kw::test
