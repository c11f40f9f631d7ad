/*
 * Grows a prefix-code tree from fixed byte counts and decodes symbols with the resulting code.
 * Huffman_BuildTree resets a tree and feeds it one occurrence at a time: HuffTree_AddSymbol adds a
 * leaf the first time a symbol appears, and HuffTree_Increment then raises weights up to the root.
 * The nodes also sit in a list ordered by weight, in which nodes of equal non-zero weight share a
 * slot naming the one at the heavy end. Tree links, list and slots have to change together.
 * Decoding either walks the finished tree or, in Huffman_DecodeFast, uses the ready-made table and
 * no tree.
 */
#include "msg/huffman.h"

#include <cstddef>
#include <utility>

namespace kw {

// How often each byte value was counted; the order and the counts fix the code.
const std::array<int32_t, 256> huffmanSymbolCounts = {
    250315, 41193, 6292,  7106,  3730,  3750, 6110,  23283, 33317, 6950, 7838, 9714, 9257, 17259,
    3949,   1778,  8288,  1604,  1590,  1663, 1100,  1213,  1238,  1134, 1749, 1059, 1246, 1149,
    1273,   4486,  2805,  3472,  21819, 1159, 1670,  1066,  1043,  1012, 1053, 1070, 1726, 888,
    1180,   850,   960,   780,   1752,  3296, 10630, 4514,  5881,  2685, 4650, 3837, 2093, 1867,
    2584,   1949,  1972,  940,   1134,  1788, 1670,  1206,  5719,  6128, 7222, 6654, 3710, 3795,
    1492,   1524,  2215,  1140,  1355,  971,  2180,  1248,  1328,  1195, 1770, 1078, 1264, 1266,
    1168,   965,   1155,  1186,  1347,  1228, 1529,  1600,  2617,  2048, 2546, 3275, 2410, 3585,
    2504,   2800,  2675,  6146,  3663,  2840, 14253, 3164,  2221,  1687, 3208, 2739, 3512, 4796,
    4091,   3515,  5288,  4016,  7937,  6031, 5360,  3924,  4892,  3743, 4566, 4807, 5852, 6400,
    6225,   8291,  23243, 7838,  7073,  8935, 5437,  4483,  3641,  5256, 5312, 5328, 5370, 3492,
    2458,   1694,  1821,  2121,  1916,  1149, 1516,  1367,  1236,  1029, 1258, 1104, 1245, 1006,
    1149,   1025,  1241,  952,   1287,  997,  1713,  1009,  1187,  879,  1099, 929,  1078, 951,
    1656,   930,   1153,  1030,  1262,  1062, 1214,  1060,  1621,  930,  1106, 912,  1034, 892,
    1158,   990,   1175,  850,   1121,  903,  1087,  920,   1144,  1056, 3462, 2240, 4397, 12136,
    7758,   1345,  1307,  3278,  1950,  886,  1023,  1112,  1077,  1042, 1061, 1071, 1484, 1001,
    1096,   915,   1052,  995,   1070,  876,  1111,  851,   1059,  805,  1112, 923,  1103, 817,
    1899,   1872,  976,   841,   1127,  956,  1159,  950,   7791,  954,  1289, 933,  1127, 3207,
    1020,   927,   1355,  768,   1040,  745,  952,   805,   1073,  740,  1013, 805,  1008, 796,
    996,    1057,  11457, 13504,
};

// The entries have to agree with the tree grown from huffmanSymbolCounts, because
// Huffman_DecodeFast consults nothing else. A change to the counts or to a build step needs a new
// table.
const std::array<uint16_t, HUFF_TABLE_SIZE> huffmanDecodeTable = {
#include "msg/huffman_decode_table.inc"
};

namespace {

HuffmanNode& Node(HuffmanTree& tree, int32_t index) {
    return tree.nodePool[static_cast<size_t>(index)];
}

int32_t& Slot(HuffmanTree& tree, int32_t index) {
    return tree.slotPool[static_cast<size_t>(index)];
}

// Makes the child reference that names `from` in from's parent name `to` instead, or
// makes `to` the root when `from` has no parent.
void ReplaceChild(HuffmanTree& tree, int32_t parent, int32_t from, int32_t to) {
    if (parent == HUFF_NONE) {
        tree.root = to;
    } else if (Node(tree, parent).child0 == from) {
        Node(tree, parent).child0 = to;
    } else {
        Node(tree, parent).child1 = to;
    }
}

}  // namespace

void HuffTree_Init(HuffmanTree& tree) {
    tree.nodesUsed = 1;
    tree.slotsUsed = 0;
    tree.freeSlots = HUFF_NONE;
    tree.leafOf.fill(HUFF_NONE);
    tree.nodePool.fill(
        HuffmanNode{HUFF_NONE, HUFF_NONE, HUFF_NONE, HUFF_NONE, HUFF_NONE, HUFF_NONE, 0, 0});
    tree.slotPool.fill(HUFF_NONE);

    HuffmanNode& escape = Node(tree, 0);
    // Node 0 is both the root and the escape leaf. It keeps weight 0 and no block slot, so it
    // stays at the light end of the list.
    escape.symbol = HUFF_ESCAPE;
    tree.root = 0;
    tree.escapeNode = 0;
    tree.leafOf[HUFF_ESCAPE] = 0;
}

// The returned slot still holds a free-list link or HUFF_NONE, so the caller must store a leader
// in it.
int32_t HuffTree_TakeSlot(HuffmanTree& tree) {
    if (tree.freeSlots != HUFF_NONE) {
        const int32_t slot = tree.freeSlots;
        tree.freeSlots = Slot(tree, slot);
        return slot;
    }
    return tree.slotsUsed++;
}

void HuffTree_ReleaseSlot(HuffmanTree& tree, int32_t slot) {
    Slot(tree, slot) = tree.freeSlots;
    tree.freeSlots = slot;
}

// Exchanges two subtrees: only the parents' references change, so children travel with their node.
// Neither node may be an ancestor of the other. If both have the same parent, the second
// ReplaceChild sees the first one's result, and a ends as child0 and b as child1 whichever way
// they stood; the argument order therefore affects the codes.
void HuffTree_SwapNodes(HuffmanTree& tree, int32_t a, int32_t b) {
    const int32_t parentA = Node(tree, a).parent;
    const int32_t parentB = Node(tree, b).parent;
    ReplaceChild(tree, parentA, a, b);
    ReplaceChild(tree, parentB, b, a);
    Node(tree, a).parent = parentB;
    Node(tree, b).parent = parentA;
}

void HuffTree_SwapListPlaces(HuffmanTree& tree, int32_t a, int32_t b) {
    if (a == b) return;
    HuffmanNode& nodeA = Node(tree, a);
    HuffmanNode& nodeB = Node(tree, b);
    // With b directly before a, the arguments are turned round so that one neighbour case is
    // enough.
    if (nodeB.listNext == a) return HuffTree_SwapListPlaces(tree, b, a);

    if (nodeA.listNext == b) {
        // Neighbours: prev, a, b, next becomes prev, b, a, next.
        const int32_t prev = nodeA.listPrev;
        const int32_t next = nodeB.listNext;
        if (prev != HUFF_NONE) Node(tree, prev).listNext = b;
        if (next != HUFF_NONE) Node(tree, next).listPrev = a;
        nodeB.listPrev = prev;
        nodeB.listNext = a;
        nodeA.listPrev = b;
        nodeA.listNext = next;
        return;
    }

    // Exchanging the links of neighbours this way would leave a node pointing at itself, hence the
    // separate case above.
    std::swap(nodeA.listNext, nodeB.listNext);
    std::swap(nodeA.listPrev, nodeB.listPrev);
    for (const int32_t n : {a, b}) {
        const HuffmanNode& node = Node(tree, n);
        if (node.listNext != HUFF_NONE) Node(tree, node.listNext).listPrev = n;
        if (node.listPrev != HUFF_NONE) Node(tree, node.listPrev).listNext = n;
    }
}

// Works on one node, then recurses through its parents. Weights change by one, so moving the node
// to the end of its block first keeps the list sorted without a search.
void HuffTree_Increment(HuffmanTree& tree, int32_t node) {
    if (node == HUFF_NONE) return;
    HuffmanNode& n = Node(tree, node);

    // Move the node to the heavy end of its block.
    if (n.listNext != HUFF_NONE && Node(tree, n.listNext).weight == n.weight) {
        const int32_t leader = Slot(tree, n.blockSlot);
        // A node cannot trade tree places with its own parent, as that would make a cycle. Only
        // their list places are exchanged then, and the end of this function puts them back in
        // order.
        if (leader != n.parent) HuffTree_SwapNodes(tree, leader, node);
        HuffTree_SwapListPlaces(tree, leader, node);
    }

    // Leave the block.
    if (n.listPrev != HUFF_NONE && Node(tree, n.listPrev).weight == n.weight) {
        // The node leads its block by now, so the lead passes to its lighter neighbour. This has
        // to happen before the weight changes, since the comparison is with the old weight.
        Slot(tree, n.blockSlot) = n.listPrev;
    } else {
        HuffTree_ReleaseSlot(tree, n.blockSlot);
    }

    ++n.weight;

    // Join the block of the new weight.
    if (n.listNext != HUFF_NONE && Node(tree, n.listNext).weight == n.weight) {
        // The node enters the heavier block at its light end, so that block's leader stays the
        // same.
        n.blockSlot = Node(tree, n.listNext).blockSlot;
    } else {
        n.blockSlot = HuffTree_TakeSlot(tree);
        Slot(tree, n.blockSlot) = node;
    }

    if (n.parent != HUFF_NONE) {
        HuffTree_Increment(tree, n.parent);
        // A parent belongs on the heavier side of its child. Example: the list is escape, leaf,
        // internal with weights 0, 1, 1, and the leaf is counted again. The leaf first trades list
        // places with internal and goes to 2, then internal follows to 2 and joins the leaf's
        // block. This swap restores escape, leaf, internal, and the slot names internal as leader
        // again.
        if (n.listPrev == n.parent) {
            HuffTree_SwapListPlaces(tree, node, n.parent);
            if (Slot(tree, n.blockSlot) == node) Slot(tree, n.blockSlot) = n.parent;
        }
    }
}

// The symbol must be a byte value, 0..255: the escape leaf is also in leafOf but has no block slot
// to update.
void HuffTree_AddSymbol(HuffmanTree& tree, int32_t symbol) {
    const int32_t existing = tree.leafOf[static_cast<size_t>(symbol)];
    if (existing != HUFF_NONE) {
        HuffTree_Increment(tree, existing);
        return;
    }

    // A new symbol costs two nodes, so all 256 byte values bring the pool to 1 + 2 * 256 = 513
    // nodes, within HUFF_MAX_NODES.
    const int32_t leaf = tree.nodesUsed++;
    const int32_t internal = tree.nodesUsed++;
    const int32_t escape = tree.escapeNode;
    const int32_t next = Node(tree, escape).listNext;
    const int32_t parent = Node(tree, escape).parent;

    HuffmanNode& n = Node(tree, internal);
    n.symbol = HUFF_INTERNAL;
    n.weight = 1;
    n.listPrev = escape;
    n.listNext = next;
    if (next != HUFF_NONE && Node(tree, next).weight == 1) {
        n.blockSlot = Node(tree, next).blockSlot;
    } else {
        n.blockSlot = HuffTree_TakeSlot(tree);
        // The internal node leads the new block because the leaf, also of weight 1, goes on its
        // lighter side and shares the slot.
        Slot(tree, n.blockSlot) = internal;
    }

    HuffmanNode& l = Node(tree, leaf);
    l.symbol = symbol;
    l.weight = 1;
    l.child0 = HUFF_NONE;
    l.child1 = HUFF_NONE;
    l.blockSlot = n.blockSlot;
    // The list now reads escape, leaf, internal, next.
    l.listPrev = escape;
    l.listNext = internal;
    n.listPrev = leaf;
    Node(tree, escape).listNext = leaf;
    if (next != HUFF_NONE) Node(tree, next).listPrev = internal;

    // The internal node takes the escape leaf's place, and the escape leaf moves one level down
    // beside the new leaf.
    ReplaceChild(tree, parent, escape, internal);
    n.child0 = escape;
    n.child1 = leaf;
    n.parent = parent;
    Node(tree, escape).parent = internal;
    l.parent = internal;

    tree.leafOf[static_cast<size_t>(symbol)] = leaf;
    // The internal node already counts this occurrence, so counting starts at its parent. For the
    // first symbol that is HUFF_NONE and nothing happens.
    HuffTree_Increment(tree, parent);
}

int32_t HuffTree_DecodeSymbol(const HuffmanTree& tree, const uint8_t* data, int32_t capacity,
                              int32_t& bitPos) {
    int32_t node = tree.root;
    // In a tree holding just the escape leaf the loop does not run: the result is HUFF_ESCAPE and
    // no bit is used.
    while (tree.nodePool[static_cast<size_t>(node)].symbol == HUFF_INTERNAL) {
        const int32_t byteIndex = bitPos >> 3;
        const int32_t bit = byteIndex < capacity ? (data[byteIndex] >> (bitPos & 7)) & 1 : 0;
        ++bitPos;
        const HuffmanNode& n = tree.nodePool[static_cast<size_t>(node)];
        node = bit != 0 ? n.child1 : n.child0;
    }
    return tree.nodePool[static_cast<size_t>(node)].symbol;
}

void Huffman_BuildTree(HuffmanTree& tree) {
    HuffTree_Init(tree);
    for (int32_t symbol = 0; symbol < 256; ++symbol) {
        for (int32_t i = 0; i < huffmanSymbolCounts[static_cast<size_t>(symbol)]; ++i) {
            HuffTree_AddSymbol(tree, symbol);
        }
    }
}

uint16_t Huffman_EntryOfWindow(const HuffmanTree& tree, uint32_t window) {
    // Eight bits and then three make up the 11-bit window; higher bits of the argument are
    // dropped.
    const std::array<uint8_t, 2> bytes = {static_cast<uint8_t>(window),
                                          static_cast<uint8_t>(window >> 8 & 0x07)};
    int32_t bitPos = 0;
    const int32_t symbol = HuffTree_DecodeSymbol(tree, bytes.data(), 2, bitPos);
    // For example, symbol 65 with a code of 6 bits would be stored as 0x6041.
    return HuffEntry(static_cast<uint32_t>(symbol), static_cast<uint32_t>(bitPos));
}

int32_t Huffman_DecodeFast(const uint8_t* data, int32_t capacity, int32_t& bitPos) {
    const int32_t byteIndex = bitPos >> 3;
    uint32_t window = 0;
    // Three bytes are needed because the code may start at bit 7 of the first: 7 + 11 = 18 bits.
    // At bitPos 15 the window covers bits 15..25, from bytes 1 to 3.
    if (byteIndex >= 0 && byteIndex + 3 <= capacity) {
        window = static_cast<uint32_t>(data[byteIndex]) |
                 static_cast<uint32_t>(data[byteIndex + 1]) << 8 |
                 static_cast<uint32_t>(data[byteIndex + 2]) << 16;
    } else {
        // Bytes past the end of the array read as zero.
        for (int32_t k = 0; k < 3; ++k) {
            if (byteIndex + k < capacity) {
                window |= static_cast<uint32_t>(data[byteIndex + k]) << (8 * k);
            }
        }
    }
    window = (window >> (bitPos & 7)) & (HUFF_TABLE_SIZE - 1);
    const uint32_t entry = huffmanDecodeTable[window];
    // Only the code's own length is consumed; the rest of the window belongs to the following
    // values.
    bitPos += static_cast<int32_t>(entry >> HUFF_ENTRY_LENGTH_SHIFT);
    return static_cast<int32_t>(entry & HUFF_ENTRY_SYMBOL_MASK);
}

}  // namespace kw
