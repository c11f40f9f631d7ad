/*
 * Packs integers and text into a bit stream that fills each byte from its lowest bit. Wider values
 * are split between RawBit and Symbol, and the codes Symbol sends come from a table built once, on
 * first use, out of the reader's own decode table, so both sides share one set of codes.
 */
#include "support/bit_writer.h"

#include <algorithm>
#include <array>

#include "msg/huffman.h"

namespace kw::test {

namespace {

// Each symbol's code, read off the decode table: the low `length` bits of any window
// whose entry names the symbol, first bit first.
const std::array<std::vector<int>, 257>& CodeTable() {
    static const std::array<std::vector<int>, 257> table = [] {
        std::array<std::vector<int>, 257> codes;
        for (uint32_t window = 0; window < HUFF_TABLE_SIZE; ++window) {
            const uint16_t entry = huffmanDecodeTable[window];
            const auto symbol = static_cast<size_t>(entry & HUFF_ENTRY_SYMBOL_MASK);
            // A code shorter than the window fills several entries; the first one supplies the
            // bits, and without this skip the later ones would append them again.
            if (!codes[symbol].empty()) continue;
            const uint32_t length = entry >> HUFF_ENTRY_LENGTH_SHIFT;
            for (uint32_t bit = 0; bit < length; ++bit)
                codes[symbol].push_back(static_cast<int>(window >> bit & 1));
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
    // Width 13 gives 5 plain bits (0 to 4), then one symbol for bits 5 to 12; width 32 gives no
    // plain bits and four symbols.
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
