/*
 * Checks the Huffman code used for message bytes, from the tree built by Huffman_BuildTree to the
 * two decoders. The tree's size, code lengths and selected codes are compared with fixed values.
 * The plain tree walk, HuffTree_DecodeSymbol, then serves as the reference for Huffman_DecodeFast,
 * which takes no tree and must return the same symbol and advance by the same number of bits.
 */
#include "msg/huffman.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "support/bit_writer.h"

namespace kw {
namespace {

// The tree is built on the first call and then shared by the tests, which only read it through the
// const reference.
const HuffmanTree& BuiltTree() {
    static const std::unique_ptr<HuffmanTree> tree = [] {
        auto built = std::make_unique<HuffmanTree>();
        Huffman_BuildTree(*built);
        return built;
    }();
    return *tree;
}

// Climbs the parent links up to the root and counts the steps, which is the code length of a leaf.
// The root itself gives 0. The node must be a valid index into nodePool.
int Depth(const HuffmanTree& tree, int32_t node) {
    int depth = 0;
    while (tree.nodePool[static_cast<size_t>(node)].parent != HUFF_NONE) {
        node = tree.nodePool[static_cast<size_t>(node)].parent;
        ++depth;
    }
    return depth;
}

TEST(HuffmanTree, BuildReachesTheKnownShape) {
    const HuffmanTree& tree = BuiltTree();
    // 256 byte values and the escape make 257 leaves, and a binary tree with 257 leaves has 256
    // inner nodes: 513 in total.
    EXPECT_EQ(tree.nodesUsed, 513);
    EXPECT_EQ(tree.slotsUsed, 493);
    EXPECT_EQ(tree.nodePool[static_cast<size_t>(tree.root)].weight, 1053340);
}

TEST(HuffmanTree, CodeLengthHistogram) {
    const HuffmanTree& tree = BuiltTree();
    std::map<int, int> histogram;
    for (int symbol = 0; symbol < 256; ++symbol) {
        ++histogram[Depth(tree, tree.leafOf[static_cast<size_t>(symbol)])];
    }
    // The counts add up to 256 byte values. Together with the 11-bit escape these lengths fill the
    // code space exactly, so no bit sequence is left without a symbol.
    const std::map<int, int> expected = {{2, 1},  {5, 2},  {6, 7},    {7, 24},
                                         {8, 43}, {9, 49}, {10, 129}, {11, 1}};
    EXPECT_EQ(histogram, expected);
    EXPECT_EQ(Depth(tree, tree.escapeNode), 11);
    for (const int symbol : {7, 13, 32, 104, 128, 195, 255}) {
        EXPECT_EQ(Depth(tree, tree.leafOf[static_cast<size_t>(symbol)]), 6) << symbol;
    }
    EXPECT_EQ(Depth(tree, tree.leafOf[1]), 5);
    EXPECT_EQ(Depth(tree, tree.leafOf[8]), 5);
    EXPECT_EQ(Depth(tree, tree.leafOf[247]), 11);
}

TEST(HuffmanTree, KnownCodesInReadingOrder) {
    BuiltTree();
    // Bits are listed from the root down. The codes of 247 and the escape differ only in the last
    // bit, so the two are siblings at depth 11.
    const std::vector<std::pair<int, std::vector<int>>> cases = {
        {0, {0, 1}},
        {1, {1, 1, 0, 1, 1}},
        {8, {1, 0, 1, 0, 1}},
        {7, {1, 1, 1, 1, 1, 1}},
        {32, {1, 1, 1, 0, 1, 1}},
        {255, {0, 0, 1, 0, 0, 1}},
        {247, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1}},
        {HUFF_ESCAPE, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const auto& [symbol, code] : cases)
        EXPECT_EQ(test::HuffmanCode(symbol), code) << symbol;
}

TEST(HuffmanTree, DecodesEverySymbolAndTheEscape) {
    const HuffmanTree& tree = BuiltTree();
    for (int symbol = 0; symbol <= HUFF_ESCAPE; ++symbol) {
        test::BitWriter w;
        w.Symbol(symbol);
        const int32_t length = w.bitCount();
        // Each decoder moves its own position, so both start at bit 0 and their lengths are
        // checked separately.
        int32_t slowPos = 0;
        int32_t fastPos = 0;
        const auto capacity = static_cast<int32_t>(w.bytes().size());
        EXPECT_EQ(HuffTree_DecodeSymbol(tree, w.bytes().data(), capacity, slowPos), symbol);
        EXPECT_EQ(Huffman_DecodeFast(w.bytes().data(), capacity, fastPos), symbol);
        EXPECT_EQ(slowPos, length);
        EXPECT_EQ(fastPos, length);
    }
}

TEST(HuffmanTree, FirstByteTwoDecodesZeroFromTwoBits) {
    const HuffmanTree& tree = BuiltTree();
    // Bits are taken from the least significant end, so 2 reads as 0, 1, the code of symbol 0. The
    // other six bits must stay unread.
    const std::array<uint8_t, 1> message = {2};
    int32_t bitPos = 0;
    EXPECT_EQ(HuffTree_DecodeSymbol(tree, message.data(), 1, bitPos), 0);
    EXPECT_EQ(bitPos, 2);
}

// The table the decoder reads is generated once and committed; it must be exactly what
// the adaptive build gives, entry for entry.
TEST(HuffmanTable, DecodeTableEqualsTheAdaptiveBuild) {
    const HuffmanTree& tree = BuiltTree();
    for (uint32_t window = 0; window < HUFF_TABLE_SIZE; ++window) {
        ASSERT_EQ(huffmanDecodeTable[window], Huffman_EntryOfWindow(tree, window)) << window;
    }
}

TEST(HuffmanTree, FastDecoderAgreesWithTheTreeWalkOnEveryWindow) {
    const HuffmanTree& tree = BuiltTree();
    for (uint32_t window = 0; window < (1u << 16); ++window) {
        // The low byte comes first, so bit i of the window is bit i of the message.
        const std::array<uint8_t, 2> bytes = {static_cast<uint8_t>(window),
                                              static_cast<uint8_t>(window >> 8)};
        // The longest code has 11 bits, so even from bit 4 it ends by bit 15 and fits in the two
        // bytes.
        for (int32_t start = 0; start < 5; ++start) {
            int32_t slowPos = start;
            int32_t fastPos = start;
            const int32_t slow = HuffTree_DecodeSymbol(tree, bytes.data(), 2, slowPos);
            const int32_t fast = Huffman_DecodeFast(bytes.data(), 2, fastPos);
            ASSERT_EQ(slow, fast);
            ASSERT_EQ(slowPos, fastPos);
        }
    }
}

}  // namespace
}  // namespace kw
