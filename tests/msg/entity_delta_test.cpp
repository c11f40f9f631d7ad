/*
 * Checks BitMsg_ReadDeltaEntity, which rebuilds an entity record from a base record and a stream
 * of changed rows. Hand-written deltas are spelled out bit by bit with BitWriter, often through
 * WriteRows, and go to Decode, which returns the record for comparison with the expected words.
 * Decode also puts a marker behind the delta, so taking one bit too many or too few fails even
 * when the fields look right. For an entity that stays, word 0 is the number the caller passes and
 * is not in the delta. The last test replaces the hand-written bits with test::WriteDeltaEntity
 * and random records.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/console.h"
#include "msg/entity_state.h"
#include "support/bit_writer.h"
#include "support/demo_writer.h"
#include "support/random_states.h"
#include "support/test_message.h"

namespace kw {
namespace {

using test::BitWriter;
using test::TestMessage;

constexpr int kRows = 71;

// Wire width of every row, 0 for floats, in wire order.
constexpr std::array<int, kRows> kRowBits = {
    8, 24, 8, 32, 32, 0, 0, 0, 0,  0, 0,  8,  32, 32, 0,  0,  0, 0, 0,  0,  32, 32, 0, 0,
    0, 0,  0, 0,  0,  0, 0, 0, 0,  0, 10, 10, 10, 8,  32, 32, 9, 9, 16, 8,  24, 10, 8, 8,
    8, 8,  8, 8,  8,  8, 8, 8, 16, 8, 10, 10, 10, 32, 32, 32, 8, 8, 32, 32, 32, 4,  2};

// The 32-bit word of the record (word 0 is `number`) that a wire row fills. The record
// follows the wire order except for loopSound, frame and animMovetype.
int WordOfRow(int row) {
    // Row 37 goes to word 40, so rows 38 and 39 each land one word lower than the default would
    // put them. Rows 42 and 43 trade places, as do 69 and 70. The result is a one-to-one map onto
    // words 1 to 71, and no row reaches word 0.
    switch (row) {
        case 37:
            return 40;  // loopSound
        case 38:
            return 38;  // constantLight
        case 39:
            return 39;  // dl_intensity
        case 42:
            return 44;  // frame
        case 43:
            return 43;  // clientNum
        case 69:
            return 71;  // animMovetype
        case 70:
            return 70;  // aiState
        default:
            return row + 1;
    }
}

// Gives the raw 32 bits at byte offset word * 4, so float fields compare by pattern and not by
// value.
uint32_t Word(const EntityState& state, int word) {
    return Record_GetWord(state, word * 4);
}

// A state whose every word is non-zero and differs from its neighbours.
EntityState BusyState() {
    EntityState state{};
    // Word 0 becomes 0x01010101 and word 71 becomes 0x48484848, so a word that was wrongly
    // cleared, kept or shifted shows up in a comparison.
    for (int word = 0; word < 72; ++word)
        Record_SetWord(state, word * 4, 0x01010101u * static_cast<uint32_t>(word + 1));
    return state;
}

// One changed row as the decoder reads it.
struct Row {
    // kInt belongs to rows with a width in kRowBits, kWhole and kPattern to rows whose width there
    // is 0. kZero fits both and ignores the value.
    enum Kind { kZero, kInt, kWhole, kPattern } kind;
    uint32_t value = 0;  // integer value, biased 13-bit whole number or float pattern
};

// Change bit 1, then `count` rows: the rows in `changed`, every other row unchanged.
void WriteRows(BitWriter& w, int count, const std::map<int, Row>& changed) {
    w.RawBit(0);  // not removed
    w.RawBit(1);  // changed
    // The count goes out as given, even above 71, while the loop below stops at 71 rows. A decoder
    // that trusted the byte would read the bits after the delta as further rows.
    w.Byte(count);
    const int sent = count > kRows ? kRows : count;
    for (int row = 0; row < sent; ++row) {
        const auto it = changed.find(row);
        if (it == changed.end()) {
            // An unchanged row costs this single 0 bit.
            w.RawBit(0);
            continue;
        }
        w.RawBit(1);
        const Row& r = it->second;
        if (r.kind == Row::kZero) {
            // A changed row that becomes zero takes two bits, 1 then 0, and carries no value.
            w.RawBit(0);
            continue;
        }
        w.RawBit(1);
        switch (r.kind) {
            case Row::kInt:
                w.Bits(r.value, kRowBits[static_cast<size_t>(row)]);
                break;
            case Row::kWhole:
                // Float rows have one more bit to pick the form: 0 for a 13-bit whole number
                // biased by 4096, 1 for the full 32-bit pattern.
                w.RawBit(0);
                w.Bits(r.value, 13);
                break;
            default:
                w.RawBit(1);
                w.Bits(r.value, 32);
                break;
        }
    }
}

constexpr uint32_t kSentinel = 0x2AB;

// Decodes the delta and checks that it ended exactly where the writer stopped.
EntityState Decode(BitWriter& w, const EntityState& from, int32_t number) {
    // The marker must follow the delta directly, with no padding, because the check relies on the
    // reader standing on its first bit.
    w.Bits(kSentinel, 10);
    TestMessage m(w);
    // Starts from non-zero garbage, so a field the decoder forgets to write cannot pass for a
    // correct zero.
    EntityState to = BusyState();
    BitMsg_ReadDeltaEntity(m.msg(), from, to, number);
    EXPECT_EQ(static_cast<uint32_t>(BitMsg_ReadBits(m.msg(), 10)), kSentinel)
        << "the delta took the wrong number of bits";
    return to;
}

// Takes widths 1 to 32. The full width is a separate case because shifting a 32-bit value by 32 is
// undefined. Mask(10) is 1023.
uint32_t Mask(int bits) {
    return bits == 32 ? ~0u : (1u << bits) - 1;
}

TEST(EntityDelta, RemovalGivesAnEmptyStateNumberedNoEntity) {
    for (const int32_t number : {0, 5, 1023}) {
        BitWriter w;
        // This single bit is the whole removal delta. Neither the base nor the requested number
        // may leak into the result.
        w.RawBit(1);
        const EntityState to = Decode(w, BusyState(), number);
        EXPECT_EQ(to.number, NO_ENTITY);
        for (int word = 1; word < 72; ++word)
            EXPECT_EQ(Word(to, word), 0u) << word;
    }
}

TEST(EntityDelta, NoChangeAndCountZeroKeepTheBase) {
    for (const bool countZero : {false, true}) {
        BitWriter w;
        if (countZero) {
            WriteRows(w, 0, {});
        } else {
            // Not removed, then not changed: two 0 bits and no count byte. The other branch sends
            // the changed bit with a count of 0 and must give the same record.
            w.RawBit(0);
            w.RawBit(0);
        }
        const EntityState base = BusyState();
        const EntityState to = Decode(w, base, 5);
        // The base holds 0x01010101 in word 0, so a 5 here can only come from the argument.
        EXPECT_EQ(to.number, 5);
        for (int word = 1; word < 72; ++word)
            EXPECT_EQ(Word(to, word), Word(base, word)) << word;
    }
    // A baseline from the all-zero base: only the number is set.
    BitWriter w;
    w.RawBit(0);
    w.RawBit(0);
    const EntityState to = Decode(w, EntityState{}, 5);
    EXPECT_EQ(to.number, 5);
    EXPECT_EQ(to.eType, 0);
}

TEST(EntityDelta, CountAbove71ReadsOnly71Rows) {
    std::map<int, Row> allZero;
    for (int row = 0; row < kRows; ++row)
        allZero[row] = Row{Row::kZero};
    // 71 is the exact row count, 72 the first value above it and 255 the largest a byte can hold.
    for (const int count : {71, 72, 200, 255}) {
        BitWriter w;
        WriteRows(w, count, allZero);
        const EntityState to = Decode(w, BusyState(), 9);
        EXPECT_EQ(to.number, 9);
        for (int word = 1; word < 72; ++word)
            EXPECT_EQ(Word(to, word), 0u) << "count " << count << " word " << word;
    }
}

TEST(EntityDelta, FloatRowForms) {
    constexpr int kRow = 5;  // pos.trBase[0]
    struct Case {
        Row row;
        uint32_t expected;
    };
    // The bias makes 4096 stand for zero: 0 decodes to 0 - 4096 = -4096 and 8191 to 8191 - 4096 =
    // 4095.
    const std::vector<Case> cases = {
        {{Row::kWhole, 0}, std::bit_cast<uint32_t>(-4096.0f)},
        {{Row::kWhole, 8191}, std::bit_cast<uint32_t>(4095.0f)},
        {{Row::kWhole, 4096}, 0u},  // +0.0
        {{Row::kWhole, 4097}, std::bit_cast<uint32_t>(1.0f)},
        {{Row::kWhole, 4095}, std::bit_cast<uint32_t>(-1.0f)},
        {{Row::kPattern, 0x3F000000u}, 0x3F000000u},  // 0.5
        {{Row::kPattern, 0x80000000u}, 0x80000000u},  // -0.0 kept as sent
        {{Row::kPattern, 0x7FC00001u}, 0x7FC00001u},  // a NaN pattern kept as sent
        {{Row::kZero}, 0u},                           // non-zero bit 0 clears the base
    };
    EntityState base = BusyState();
    // No case expects -3.5, so a row that was skipped and kept its base value is noticed.
    base.pos.trBase.x = -3.5f;
    for (const Case& c : cases) {
        BitWriter w;
        // Six rows are sent, 0 to 5, with only the last one changed.
        WriteRows(w, kRow + 1, {{kRow, c.row}});
        const EntityState to = Decode(w, base, 1);
        // Compared as bits because a NaN never equals itself as a float and -0.0 would equal +0.0.
        EXPECT_EQ(std::bit_cast<uint32_t>(to.pos.trBase.x), c.expected)
            << "kind " << c.row.kind << " value " << c.row.value;
        EXPECT_EQ(to.pos.trBase.y, base.pos.trBase.y);
    }
}

TEST(EntityDelta, EveryRowLandsInItsFieldWithItsWidth) {
    // First every integer row with all its bits set, then distinct values everywhere.
    for (const bool allOnes : {true, false}) {
        std::map<int, Row> rows;
        std::array<uint32_t, kRows> expected{};
        for (int row = 0; row < kRows; ++row) {
            const int bits = kRowBits[static_cast<size_t>(row)];
            if (bits == 0) {
                // Float rows run from 5 to 33, so this gives -250 to 30. Row 5 is sent as -250 +
                // 4096 = 3846, well inside 13 bits.
                const int whole = 10 * row - 300;
                rows[row] = Row{Row::kWhole, static_cast<uint32_t>(whole + 4096)};
                expected[static_cast<size_t>(row)] =
                    std::bit_cast<uint32_t>(static_cast<float>(whole));
            } else {
                // All ones exposes a row read with too few bits. The second pass exposes swapped
                // rows: the odd multiplier gives neighbouring rows of equal width different low
                // bits. Row 0 gets 0xB9.
                const uint32_t value =
                    allOnes ? Mask(bits)
                            : (0x9E3779B9u * static_cast<uint32_t>(row + 1)) & Mask(bits);
                rows[row] = Row{Row::kInt, value};
                expected[static_cast<size_t>(row)] = value;
            }
        }
        BitWriter w;
        WriteRows(w, kRows, rows);
        const EntityState to = Decode(w, EntityState{}, 77);
        EXPECT_EQ(to.number, 77);
        for (int row = 0; row < kRows; ++row) {
            EXPECT_EQ(Word(to, WordOfRow(row)), expected[static_cast<size_t>(row)])
                << "row " << row;
        }
        // Rows narrower than 32 bits are not sign-extended: eight set bits give 255 and not -1.
        if (allOnes) {
            EXPECT_EQ(to.eFlags, 16777215);
            EXPECT_EQ(to.loopSound, 255);
            EXPECT_EQ(to.frame, 65535);
            EXPECT_EQ(to.animMovetype, 15);
            EXPECT_EQ(to.aiState, 3);
            EXPECT_EQ(to.constantLight, -1);  // a 32-bit row holds the full pattern
        }
    }
}

TEST(EntityDelta, RowsNotSentKeepTheBase) {
    const EntityState base = BusyState();
    BitWriter w;
    // Row 0 is sent as unchanged, row 1 gets a value and row 2 is cleared. Rows 3 to 70 are absent
    // from the message and must come from the base, just like row 0.
    WriteRows(w, 3, {{1, Row{Row::kInt, 0x123456}}, {2, Row{Row::kZero}}});
    const EntityState to = Decode(w, base, 3);
    EXPECT_EQ(to.eType, base.eType);
    EXPECT_EQ(to.eFlags, 0x123456);
    EXPECT_EQ(to.pos.trType, 0);
    for (int word = 4; word < 72; ++word)
        EXPECT_EQ(Word(to, word), Word(base, word)) << word;
}

TEST(EntityDelta, NumberAbove1023IsFatal) {
    for (const int32_t number : {1024, -1, INT32_MAX}) {
        BitWriter w;
        // A valid removal bit is waiting, so the unmoved bitPos below shows that the number was
        // refused before any reading.
        w.RawBit(1);
        TestMessage m(w);
        EntityState to{};
        // Stays empty if nothing is thrown, which makes the comparison below fail.
        std::string message;
        try {
            BitMsg_ReadDeltaEntity(m.msg(), EntityState{}, to, number);
        } catch (const FatalError& failure) {
            message = failure.message;
        }
        EXPECT_EQ(message, "Bad delta entity number: " + std::to_string(number) + "\n");
        EXPECT_EQ(m->bitPos, 0) << "nothing is read before the check";
    }
}

TEST(EntityDelta, CountBytePastTheEndDecodesNoRow) {
    BitWriter w;
    w.RawBit(0);
    w.RawBit(1);  // the message ends before the count byte
    // Limits the message to one byte, of which the two flags use two bits. A count that cannot be
    // read must act like a count of 0: the base is kept and the number is still set.
    TestMessage m(w, 1, 1);
    const EntityState base = BusyState();
    EntityState to{};
    BitMsg_ReadDeltaEntity(m.msg(), base, to, 12);
    EXPECT_TRUE(BitMsg_PastEnd(m.msg()));
    EXPECT_EQ(to.number, 12);
    for (int word = 1; word < 72; ++word)
        EXPECT_EQ(Word(to, word), Word(base, word)) << word;
}

// The writer and the reader agree: runs of deltas, removals and unchanged entities in one
// message decode to exactly the states written.
TEST(EntityDelta, RoundTripsRandomStates) {
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(71);
    for (int iteration = 0; iteration < 300; ++iteration) {
        std::vector<EntityState> bases;
        std::vector<EntityState> targets;
        std::vector<bool> removed;
        BitWriter w;
        const int count = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < count; ++i) {
            const EntityState base = test::RandomEntityState(rng, EntityState{}, 0.3);
            const double keep = (rng() % 5 == 0) ? 1.0 : 0.8;
            EntityState target = test::RandomEntityState(rng, base, keep);
            // The number is not part of the delta, so it is handed to the reader later. It stays
            // below 1024 because larger numbers are fatal.
            target.number = static_cast<int32_t>(rng() % 1024);
            const bool remove = rng() % 8 == 0;
            test::WriteDeltaEntity(w, base, remove ? nullptr : &target);
            bases.push_back(base);
            // Stored for removals too, which keeps the three vectors in step and supplies the
            // number passed to the reader.
            targets.push_back(target);
            removed.push_back(remove);
        }
        TestMessage m(w);
        for (int i = 0; i < count; ++i) {
            const auto k = static_cast<size_t>(i);
            EntityState to{};
            BitMsg_ReadDeltaEntity(m.msg(), bases[k], to, targets[k].number);
            EntityState expected = removed[k] ? EntityState{} : targets[k];
            if (removed[k]) expected.number = NO_ENTITY;
            for (int word = 0; word < 72; ++word) {
                // Stops at the first difference, since the deltas share one bit stream and a
                // misread one can throw off those after it.
                ASSERT_EQ(Word(to, word), Word(expected, word))
                    << "iteration " << iteration << " delta " << i << " word " << word;
            }
        }
        // The deltas together must use exactly the bits written.
        EXPECT_EQ(m->bitPos, w.bitCount());
    }
}

}  // namespace
}  // namespace kw
