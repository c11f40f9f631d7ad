// The fixed prefix code of every whole byte in a server message.
//
// The code is stored nowhere: it is the tree that an adaptive Huffman coder reaches after
// being fed a fixed table of byte counts, one occurrence at a time, starting from a tree
// that holds only the escape leaf. Every detail of that build decides the codes. The
// tree is built once per process and only read afterwards; decoding does not adapt it.

#ifndef KETTLEWICK_MSG_HUFFMAN_H_
#define KETTLEWICK_MSG_HUFFMAN_H_

#include <array>
#include <cstdint>

namespace kw {

constexpr int32_t HUFF_ESCAPE = 256;
constexpr int32_t HUFF_INTERNAL = 257;
constexpr int32_t HUFF_NONE = -1;  // a missing node or slot reference
constexpr int32_t HUFF_MAX_NODES = 768;

// Node and slot references are indexes into the tree's pools.
struct HuffmanNode {
    int32_t child0;  // followed on a 0 bit
    int32_t child1;  // followed on a 1 bit
    int32_t parent;
    int32_t listNext;   // towards heavier nodes
    int32_t listPrev;   // towards lighter nodes
    int32_t blockSlot;  // slot naming the leader of the node's block of equal weights
    int32_t weight;
    int32_t symbol;  // 0..255, HUFF_ESCAPE or HUFF_INTERNAL
};

struct HuffmanTree {
    int32_t nodesUsed;
    int32_t slotsUsed;
    int32_t root;
    int32_t escapeNode;
    std::array<int32_t, 257> leafOf;
    int32_t freeSlots;  // released slots, chained through slotPool, last released first
    std::array<HuffmanNode, HUFF_MAX_NODES> nodePool;
    // A slot holds its block's leader, or the next free slot while it is released.
    std::array<int32_t, HUFF_MAX_NODES> slotPool;
};

extern const std::array<int32_t, 256> huffmanSymbolCounts;

// Builds the message code's tree: HuffTree_Init, then every byte value fed as often as
// huffmanSymbolCounts says, in byte order.
void Huffman_BuildTree(HuffmanTree& tree);

// Longest code of the tree; the decode table has one entry per possible 11-bit window.
constexpr int32_t HUFF_MAX_CODE_BITS = 11;
constexpr int32_t HUFF_TABLE_SIZE = 1 << HUFF_MAX_CODE_BITS;

// An entry of huffmanDecodeTable, for the window of the next 11 bits (the first bit read
// in bit 0):
//   bits 0..8    the symbol whose code starts the window (0..255, or HUFF_ESCAPE)
//   bits 12..15  the length of that code in bits (1..11)
constexpr uint32_t HUFF_ENTRY_SYMBOL_MASK = 0x1FF;
constexpr uint32_t HUFF_ENTRY_LENGTH_SHIFT = 12;

constexpr uint16_t HuffEntry(uint32_t symbol, uint32_t length) {
    return static_cast<uint16_t>(symbol | length << HUFF_ENTRY_LENGTH_SHIFT);
}

extern const std::array<uint16_t, HUFF_TABLE_SIZE> huffmanDecodeTable;

// The decode table entry that the tree gives for an 11-bit window.
uint16_t Huffman_EntryOfWindow(const HuffmanTree& tree, uint32_t window);

// Same result as HuffTree_DecodeSymbol on the built tree, from one table look-up.
int32_t Huffman_DecodeFast(const uint8_t* data, int32_t capacity, int32_t& bitPos);

// Walks the tree from the root, one bit per step, from bit `bitPos` of `data`; bits at or
// past `capacity` bytes read as zero. Returns the symbol (0..256) and moves bitPos past
// its code.
int32_t HuffTree_DecodeSymbol(const HuffmanTree& tree, const uint8_t* data, int32_t capacity,
                              int32_t& bitPos);

void HuffTree_Init(HuffmanTree& tree);
void HuffTree_AddSymbol(HuffmanTree& tree, int32_t symbol);
void HuffTree_Increment(HuffmanTree& tree, int32_t node);
void HuffTree_SwapNodes(HuffmanTree& tree, int32_t a, int32_t b);
void HuffTree_SwapListPlaces(HuffmanTree& tree, int32_t a, int32_t b);
int32_t HuffTree_TakeSlot(HuffmanTree& tree);
void HuffTree_ReleaseSlot(HuffmanTree& tree, int32_t slot);

}  // namespace kw

#endif  // KETTLEWICK_MSG_HUFFMAN_H_
