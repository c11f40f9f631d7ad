/*
 * Builds player state deltas bit by bit, decodes them with BitMsg_ReadDeltaPlayerState and
 * compares the result with the expected record word by word. A delta is a row count byte, one
 * change bit per row with the new value after a set bit, then the masked array blocks. The row and
 * array helpers append to a BitWriter in that wire order, so the calls must follow it. Decode then
 * adds a sentinel and reads everything back. The last test takes its deltas from
 * test::WriteDeltaPlayerState instead, so writer and reader are checked against one another.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <map>
#include <random>
#include <vector>

#include "msg/player_state.h"
#include "support/bit_writer.h"
#include "support/demo_writer.h"
#include "support/random_states.h"
#include "support/test_message.h"

namespace kw {
namespace {

using test::BitWriter;
using test::TestMessage;

constexpr int kRows = 77;
// The comparisons walk the record as 32-bit words, so fields, array elements and floats are all
// covered without being named.
constexpr int kWords = static_cast<int>(sizeof(PlayerState) / 4);

// Wire width of every row in wire order: 0 for floats, negative for signed values.
constexpr std::array<int, kRows> kRowBits = {
    32, 8,  8,  16, -16, 0,  0,  0, 0,  0, 0, -16, -16, -16, 16, 0, 16, 16, 16, 16,
    10, 16, 16, 10, 10,  8,  24, 8, 8,  8, 8, 8,   8,   8,   8,  8, 8,  32, 32, 7,
    4,  10, 0,  0,  0,   -8, 8,  8, 8,  8, 0, 0,   0,   0,   0,  0, 0,  0,  0,  0,
    0,  0,  0,  0,  8,   16, 8,  8, 32, 8, 8, 8,   8,   32,  8,  8, 2};

// The record word that each wire row fills. The record declares the arrays in the
// middle and many fields in another order than the wire.
constexpr std::array<int, kRows> kRowWord = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,    // commandTime .. velocity[1]
    10,  11,  12,  13,  14,  15,  16,  17,  18,  19,   // velocity[2] .. delta_angles[2]
    20,  21,  23,  22,  24,  25,  26,  27,  28,  29,   // legsTimer, torsoTimer, legsAnim ..
    30,  31,  32,  33,  34,  35,  36,  239, 240, 37,   // .. clientNum, weapons, weapon
    38,  263, 39,  40,  41,  42,  43,  44,  45,  46,   // weaponstate, weapAnim, viewangles ..
    241, 242, 243, 244, 245, 246, 247, 248, 249, 250,  // mins, maxs, crouchMaxZ ..
    251, 252, 253, 256, 254, 255, 257, 258, 259, 265,  // .. friction, viewlocked .. curWeapHeat
    264, 260, 261, 262, 266, 267, 268};                // aimSpreadScale .. aiState

uint32_t Word(const PlayerState& state, int word) {
    return Record_GetWord(state, word * 4);
}

// Fills the record with distinct nonzero words: word 0 is 0x00010001 and word 268 is 0x010D010D. A
// field that was wrongly zeroed or taken from a neighbour therefore shows up.
PlayerState BusyState() {
    PlayerState state{};
    for (int word = 0; word < kWords; ++word)
        Record_SetWord(state, word * 4, 0x00010001u * static_cast<uint32_t>(word + 1));
    return state;
}

// Compares bit patterns, not float values, so 0.0 and -0.0 count as different. EXPECT lets the
// loop go on and list all differing words.
void ExpectSameWords(const PlayerState& actual, const PlayerState& expected) {
    for (int word = 0; word < kWords; ++word)
        EXPECT_EQ(Word(actual, word), Word(expected, word)) << "word " << word;
}

// One changed row: an integer of the row's width, or a float in either form.
struct Row {
    uint32_t value;
    int form = -1;  // -1 integer; 0 whole number (value is the biased 13 bits); 1 pattern
};

// Writes the count byte and the change bits. A changed row at or above the count is silently left
// out, so callers pass at least row + 1. For row 4 with 0xFFFF and count 5 the output is the byte
// 5, four 0 bits, a 1 bit and 16 value bits.
void WriteRows(BitWriter& w, int count, const std::map<int, Row>& changed) {
    w.Byte(count);
    // The count byte goes out as given, but at most 77 change bits follow: count 200 writes the
    // byte 200 and 77 bits. This is the layout that the reader is expected to accept.
    const int sent = count > kRows ? kRows : count;
    for (int row = 0; row < sent; ++row) {
        const auto it = changed.find(row);
        w.RawBit(it != changed.end() ? 1 : 0);
        if (it == changed.end()) continue;
        const Row& r = it->second;
        if (r.form < 0) {
            w.Bits(r.value, kRowBits[static_cast<size_t>(row)]);
        } else {
            // The form bit comes before the value and sets its length: 13 bits for a whole number,
            // 32 for a float pattern.
            w.RawBit(r.form);
            w.Bits(r.value, r.form == 0 ? 13 : 32);
        }
    }
}

// The array part with nothing in it: group bit, slot group bit, four slotValues2 blocks.
void WriteNoArrays(BitWriter& w) {
    for (int i = 0; i < 6; ++i)
        w.RawBit(0);
}

// Writes a present bit, a 16-bit mask and the values for the set mask bits, lowest bit first. The
// caller must give exactly as many values as the mask has set bits, or all later reads are
// shifted.
void WriteMasked(BitWriter& w, int mask, const std::vector<int32_t>& values, bool longValues) {
    w.RawBit(1);
    w.Short(mask);
    for (const int32_t value : values) {
        if (longValues) {
            w.Long(value);
        } else {
            w.Short(value);
        }
    }
}

constexpr uint32_t kSentinel = 0x1A5;

// Decodes one delta, with a null base standing for an all-zero record. The target starts as
// BusyState, so with a null base a word that the reader fails to write is seen as nonzero.
PlayerState Decode(BitWriter& w, const PlayerState* from) {
    // The sentinel directly follows the delta. If the reader takes one bit too many or too few,
    // these nine bits no longer read as 0x1A5.
    w.Bits(kSentinel, 9);
    TestMessage m(w);
    PlayerState to = BusyState();
    BitMsg_ReadDeltaPlayerState(m.msg(), from, to);
    EXPECT_EQ(static_cast<uint32_t>(BitMsg_ReadBits(m.msg(), 9)), kSentinel)
        << "the delta took the wrong number of bits";
    return to;
}

// With no rows and no arrays the result must be the base itself, or zeros when there is none.
TEST(PlayerStateDelta, EmptyDeltaGivesTheBase) {
    {
        BitWriter w;
        WriteRows(w, 0, {});
        WriteNoArrays(w);
        ExpectSameWords(Decode(w, nullptr), PlayerState{});
    }
    {
        const PlayerState base = BusyState();
        BitWriter w;
        WriteRows(w, 0, {});
        WriteNoArrays(w);
        ExpectSameWords(Decode(w, &base), base);
    }
}

// Row 76 is the last one, so its change shows that the reader gets to the end of the table. The
// sentinel in Decode shows that a larger count makes it read no further change bits.
TEST(PlayerStateDelta, CountAbove77ReadsOnly77Rows) {
    const PlayerState base = BusyState();
    for (const int count : {77, 78, 200, 255}) {
        SCOPED_TRACE(count);
        BitWriter w;
        WriteRows(w, count, {{76, Row{2}}});
        WriteNoArrays(w);
        PlayerState expected = base;
        expected.aiState = 2;
        ExpectSameWords(Decode(w, &base), expected);
    }
}

// The message has no bytes, so even the count cannot be read. The target starts zeroed here, so
// equality with the base proves that the base was copied despite the failed read.
TEST(PlayerStateDelta, CountBytePastTheEndKeepsTheBase) {
    const PlayerState base = BusyState();
    TestMessage m(std::vector<uint8_t>{}, 0, 1);
    PlayerState to{};
    BitMsg_ReadDeltaPlayerState(m.msg(), &base, to);
    EXPECT_TRUE(BitMsg_PastEnd(m.msg()));
    ExpectSameWords(to, base);
}

// Rows of signed width are sign-extended and the others zero-extended: 0x80 in the signed 8-bit
// row 45 gives -128, while 0x3 in the 2-bit row 76 stays 3.
TEST(PlayerStateDelta, IntegerRowsTakeTheirWidthAndSign) {
    struct Case {
        int row;
        uint32_t pattern;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {4, 0xFFFF, -1},     // pm_time, signed 16
        {4, 0x7FFF, 32767},  //
        {11, 0x8000, -32768},
        {14, 0xFFFF, 65535},  // gravity, unsigned 16
        {45, 0x80, -128},     // viewheight, signed 8
        {45, 0x7F, 127},      //
        {39, 0x7F, 127},      // weapon, 7 bits
        {40, 0xF, 15},        // weaponstate, 4 bits
        {76, 0x3, 3},         // aiState, 2 bits
        {26, 0xFFFFFF, 16777215},
        {0, 0xFFFFFFFF, -1},  // commandTime, full pattern
    };
    for (const Case& c : cases) {
        BitWriter w;
        // A count of row + 1 is the smallest that still includes the row under test.
        WriteRows(w, c.row + 1, {{c.row, Row{c.pattern}}});
        WriteNoArrays(w);
        const PlayerState base = BusyState();
        const PlayerState to = Decode(w, &base);
        EXPECT_EQ(static_cast<int32_t>(Word(to, kRowWord[static_cast<size_t>(c.row)])), c.expected)
            << "row " << c.row;
    }
}

// A whole number is sent with 4096 added, which gives the range -4096 to 4095 in 13 bits. The
// pattern form carries values outside that range or with a fraction.
TEST(PlayerStateDelta, FloatRowsHaveNoNonZeroBit) {
    struct Case {
        Row row;
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {{0, 0}, std::bit_cast<uint32_t>(-4096.0f)},
        {{4096, 0}, 0u},  // zero is sent in full
        {{8191, 0}, std::bit_cast<uint32_t>(4095.0f)},
        {{0xC0490FDBu, 1}, 0xC0490FDBu},
    };
    // viewangles.x is nonzero in this base, so the zero case passes only if the reader really
    // stores the zero.
    const PlayerState base = BusyState();
    for (const Case& c : cases) {
        BitWriter w;
        WriteRows(w, 43, {{42, c.row}});  // viewangles[0]
        WriteNoArrays(w);
        const PlayerState to = Decode(w, &base);
        EXPECT_EQ(std::bit_cast<uint32_t>(to.viewangles.x), c.expected);
    }
}

TEST(PlayerStateDelta, EveryRowLandsInItsField) {
    std::map<int, Row> rows;
    std::array<uint32_t, kRows> expected{};
    for (int row = 0; row < kRows; ++row) {
        const int bits = kRowBits[static_cast<size_t>(row)];
        const auto k = static_cast<size_t>(row);
        if (bits == 0) {
            // Gives every float row its own whole number within the 13-bit range: row 5 gets -165,
            // sent as 3931, and row 63 gets 241.
            const int whole = 7 * row - 200;
            rows[row] = Row{static_cast<uint32_t>(whole + 4096), 0};
            expected[k] = std::bit_cast<uint32_t>(static_cast<float>(whole));
            continue;
        }
        const int width = bits < 0 ? -bits : bits;
        // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
        const uint32_t mask = width == 32 ? ~0u : (1u << width) - 1;
        // Distinct values, the top bit set in every other one.
        uint32_t value = (0x9E3779B9u * static_cast<uint32_t>(row + 1)) & mask;
        if (row % 2 == 0) value |= 1u << (width - 1);
        rows[row] = Row{value};
        // Repeats the sign extension by hand: 0x8001 in a signed 16-bit row becomes 0xFFFF8001.
        // The signed widths are 8 and 16, so the shift stays below 32.
        expected[k] = bits < 0 && (value >> (width - 1)) != 0 ? value | (~0u << width) : value;
    }
    BitWriter w;
    WriteRows(w, kRows, rows);
    WriteNoArrays(w);
    const PlayerState to = Decode(w, nullptr);
    for (int row = 0; row < kRows; ++row) {
        const auto k = static_cast<size_t>(row);
        EXPECT_EQ(Word(to, kRowWord[k]), expected[k]) << "row " << row;
    }
}

// The four arrays of the first group share one group bit, and each then has its own present bit
// and mask. Mask 0x8001 selects elements 0 and 15, and 0xFFFE is read as the signed value -2. The
// powerupValues are sent as 32-bit values, the other three as 16-bit ones.
TEST(PlayerStateDelta, FirstArrayGroupOrderAndMasks) {
    const PlayerState base = BusyState();
    BitWriter w;
    WriteRows(w, 0, {});
    w.RawBit(1);                                                  // first group present
    WriteMasked(w, 0x8001, {11, 0xFFFE}, false);                  // statusValues: [0], [15]
    WriteMasked(w, 0x0001, {22}, false);                          // extraValues
    WriteMasked(w, 0xFFFF, std::vector<int32_t>(16, 33), false);  // extraValues2: all
    WriteMasked(w, 0x0003, {0x12345678, static_cast<int32_t>(0x80000001u)}, true);
    w.RawBit(0);  // no slotValues
    for (int i = 0; i < 4; ++i)
        w.RawBit(0);
    const PlayerState to = Decode(w, &base);

    PlayerState expected = base;
    expected.statusValues[0] = 11;
    expected.statusValues[15] = -2;
    expected.extraValues[0] = 22;
    expected.extraValues2.fill(33);
    expected.powerupValues[0] = 0x12345678;
    expected.powerupValues[1] = INT32_MIN + 1;
    ExpectSameWords(to, expected);
}

// Each block covers 16 elements, so an element's index is block * 16 + mask bit: bit 0 of block 2
// is element 32, and bit 15 of block 3 is element 63.
TEST(PlayerStateDelta, SlotBlocks) {
    const PlayerState base = BusyState();
    BitWriter w;
    WriteRows(w, 0, {});
    w.RawBit(0);  // no first group
    w.RawBit(1);  // slotValues present
    w.RawBit(0);
    w.RawBit(0);
    WriteMasked(w, 0x0001, {7}, false);  // block 2: element 32
    w.RawBit(0);
    // slotValues2 always has its four block bits.
    WriteMasked(w, 0x0002, {-300}, false);  // block 0: element 1
    w.RawBit(0);
    w.RawBit(0);
    WriteMasked(w, 0x8000, {-5}, false);  // block 3: element 63
    const PlayerState to = Decode(w, &base);

    PlayerState expected = base;
    expected.slotValues[32] = 7;
    expected.slotValues2[1] = -300;
    expected.slotValues2[63] = -5;
    ExpectSameWords(to, expected);
}

// The writer and the reader agree on random states, with and without a base, several
// deltas to one message.
TEST(PlayerStateDelta, RoundTripsRandomStates) {
    std::mt19937 rng(77);
    for (int iteration = 0; iteration < 300; ++iteration) {
        // Up to three deltas follow one another in the same bit stream, so a wrong length in one
        // also spoils those after it.
        BitWriter w;
        std::vector<PlayerState> bases;
        std::vector<PlayerState> targets;
        std::vector<bool> withBase;
        const int count = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < count; ++i) {
            const bool hasBase = rng() % 3 != 0;
            const PlayerState base =
                hasBase ? test::RandomPlayerState(rng, PlayerState{}, 0.3) : PlayerState{};
            const PlayerState target = test::RandomPlayerState(rng, base, 0.8);
            test::WriteDeltaPlayerState(w, hasBase ? &base : nullptr, target);
            bases.push_back(base);
            targets.push_back(target);
            withBase.push_back(hasBase);
        }
        TestMessage m(w);
        for (int i = 0; i < count; ++i) {
            const auto k = static_cast<size_t>(i);
            PlayerState to = BusyState();
            BitMsg_ReadDeltaPlayerState(m.msg(), withBase[k] ? &bases[k] : nullptr, to);
            for (int word = 0; word < kWords; ++word) {
                ASSERT_EQ(Word(to, word), Word(targets[k], word))
                    << "iteration " << iteration << " delta " << i << " word " << word;
            }
        }
        // The reader must stop exactly where the writer did, which also checks the length of the
        // last delta.
        EXPECT_EQ(m->bitPos, w.bitCount());
    }
}

}  // namespace
}  // namespace kw
