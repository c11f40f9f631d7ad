#include "msg/entity_state.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#include "common/console.h"

namespace kw {

// Wire order: loopSound, frame and animMovetype come before fields declared ahead of them.
#define KW_NET_RECORD EntityState
constexpr std::array<NetField, ENTITY_STATE_FIELD_COUNT> entityStateFields = {{
    KW_FIELD(eType, 8),
    KW_FIELD(eFlags, 24),
    KW_NESTED(pos, trType, 8),
    KW_NESTED(pos, trTime, 32),
    KW_NESTED(pos, trDuration, 32),
    KW_NESTED_ELEMENT(pos, trBase, 0, 0),
    KW_NESTED_ELEMENT(pos, trBase, 1, 0),
    KW_NESTED_ELEMENT(pos, trBase, 2, 0),
    KW_NESTED_ELEMENT(pos, trDelta, 0, 0),
    KW_NESTED_ELEMENT(pos, trDelta, 1, 0),
    KW_NESTED_ELEMENT(pos, trDelta, 2, 0),
    KW_NESTED(apos, trType, 8),
    KW_NESTED(apos, trTime, 32),
    KW_NESTED(apos, trDuration, 32),
    KW_NESTED_ELEMENT(apos, trBase, 0, 0),
    KW_NESTED_ELEMENT(apos, trBase, 1, 0),
    KW_NESTED_ELEMENT(apos, trBase, 2, 0),
    KW_NESTED_ELEMENT(apos, trDelta, 0, 0),
    KW_NESTED_ELEMENT(apos, trDelta, 1, 0),
    KW_NESTED_ELEMENT(apos, trDelta, 2, 0),
    KW_FIELD(time, 32),
    KW_FIELD(time2, 32),
    KW_ELEMENT(origin, 0, 0),
    KW_ELEMENT(origin, 1, 0),
    KW_ELEMENT(origin, 2, 0),
    KW_ELEMENT(origin2, 0, 0),
    KW_ELEMENT(origin2, 1, 0),
    KW_ELEMENT(origin2, 2, 0),
    KW_ELEMENT(angles, 0, 0),
    KW_ELEMENT(angles, 1, 0),
    KW_ELEMENT(angles, 2, 0),
    KW_ELEMENT(angles2, 0, 0),
    KW_ELEMENT(angles2, 1, 0),
    KW_ELEMENT(angles2, 2, 0),
    KW_FIELD(otherEntityNum, 10),
    KW_FIELD(otherEntityNum2, 10),
    KW_FIELD(groundEntityNum, 10),
    KW_FIELD(loopSound, 8),
    KW_FIELD(constantLight, 32),
    KW_FIELD(dl_intensity, 32),
    KW_FIELD(modelindex, 9),
    KW_FIELD(modelindex2, 9),
    KW_FIELD(frame, 16),
    KW_FIELD(clientNum, 8),
    KW_FIELD(solid, 24),
    KW_FIELD(event, 10),
    KW_FIELD(eventParm, 8),
    KW_FIELD(eventSequence, 8),
    KW_ELEMENT(events, 0, 8),
    KW_ELEMENT(events, 1, 8),
    KW_ELEMENT(events, 2, 8),
    KW_ELEMENT(events, 3, 8),
    KW_ELEMENT(eventParms, 0, 8),
    KW_ELEMENT(eventParms, 1, 8),
    KW_ELEMENT(eventParms, 2, 8),
    KW_ELEMENT(eventParms, 3, 8),
    KW_FIELD(powerups, 16),
    KW_FIELD(weapon, 8),
    KW_FIELD(legsAnim, 10),
    KW_FIELD(torsoAnim, 10),
    KW_FIELD(density, 10),
    KW_FIELD(dmgFlags, 32),
    KW_FIELD(onFireStart, 32),
    KW_FIELD(onFireEnd, 32),
    KW_FIELD(nextWeapon, 8),
    KW_FIELD(teamNum, 8),
    KW_FIELD(effect1Time, 32),
    KW_FIELD(effect2Time, 32),
    KW_FIELD(effect3Time, 32),
    KW_FIELD(animMovetype, 4),
    KW_FIELD(aiState, 2),
}};
#undef KW_NET_RECORD
static_assert(NetFields_AreWellFormed<EntityState>(entityStateFields));
// No entity row is signed: the decoder reads every width as unsigned.
static_assert([] {
    for (const NetField& row : entityStateFields)
        if (row.bits < 0) return false;
    return true;
}());

uint32_t BitMsg_ReadDeltaFloat(MessageBuffer& msg) {
    BitCursor cursor(msg);
    const uint32_t word = BitCursor_ReadDeltaFloat(cursor);
    cursor.Store();
    return word;
}

void BitMsg_BadEntityNumber(int32_t number) {
    error("Bad delta entity number: %i\n", number);
}

void BitMsg_ReadDeltaEntity(MessageBuffer& msg, const EntityState& from, EntityState& to,
                            int32_t number) {
    const EntityDelta kind = BitMsg_ReadEntityDeltaKind(msg, number);
    if (kind == EntityDelta::Removed) {
        to = EntityState{};
        to.number = NO_ENTITY;
        return;
    }
    // `from` and `to` may be the same record; the rows only write.
    if (&to != &from) Record_Copy(to, from);
    to.number = number;
    if (kind == EntityDelta::Changed) BitMsg_ReadEntityDeltaRows(msg, to);
}

void BitMsg_ReadEntityDeltaRows(MessageBuffer& msg, EntityState& to) {
    BitCursor cursor(msg);
    BitCursor_ReadEntityDeltaRows(cursor, to);
    cursor.Store();
}

// The row decoder, built around the changed rows: in a delta most rows are unchanged (a
// zero bit each) and a changed one is a one, a non-zero bit and a value.
// - The list parser (CL_ParsePacketEntities) reads a whole snapshot's entities with one
//   cursor; the rows of each changed entity go straight into the pool state that the ring
//   keeps, which holds a copy of the base, so nothing is staged and copied again.
// - The rows are read in a local copy of the cursor: the stores into the state cannot
//   alias it, so its window stays in registers.
// - The run of unchanged rows before a changed one is counted with one bit scan.
// - A changed row's leading one, non-zero bit and a float's form bit are read from one
//   look at the window, and the row is consumed with one shift after its value.
// - Each row's word offset, plain bits and number of Huffman codes come from a table
//   built at compile time from entityStateFields; the value then takes one look-up of the
//   11-bit table per code, with no branch on the field's width.
// - The window is topped up a word at a time without a branch on the data (message_buffer.h)
//   and only when a whole row might not fit.
// What was tried and dropped is in bench/README.md.

namespace {

// How a row's value travels, from its width: its plain bits, then its Huffman codes.
struct EntityRowCode {
    uint16_t offset;  // of the field's word in the record
    uint8_t plainBits;
    uint8_t codes;  // kFloatRow for the float encoding
};
constexpr uint8_t kFloatRow = 0xFF;

constexpr std::array<EntityRowCode, ENTITY_STATE_FIELD_COUNT> entityRowCodes = [] {
    std::array<EntityRowCode, ENTITY_STATE_FIELD_COUNT> codes{};
    for (size_t i = 0; i < codes.size(); ++i) {
        const NetField& field = entityStateFields[i];
        const auto bits = static_cast<uint32_t>(field.bits);
        codes[i] = {static_cast<uint16_t>(field.offset), static_cast<uint8_t>(bits & 7),
                    bits == 0 ? kFloatRow : static_cast<uint8_t>(bits >> 3)};
    }
    return codes;
}();

// The float encoding: a small whole number in 13 bits (5 plain and a code), biased by
// 4096, or the 32 bits of the IEEE-754 pattern (four codes).
constexpr uint32_t kFloatIntPlainBits = 5;
constexpr int32_t kFloatIntBias = 4096;
// Bits of a row from its leading one: the one, the non-zero bit and a float.
constexpr uint32_t kRowMaxBits = 2 + DELTA_FLOAT_MAX_BITS;

}  // namespace

void BitCursor_ReadEntityDeltaRows(BitCursor& shared, EntityState& to) {
    // Read in a local copy: the stores into `to` cannot reach it, so its window stays in
    // registers.
    BitCursor cursor = shared;
    int32_t count = cursor.Byte();
    if (count > ENTITY_STATE_FIELD_COUNT) count = ENTITY_STATE_FIELD_COUNT;
    const uint32_t end = count > 0 ? static_cast<uint32_t>(count) : 0;
    uint32_t i = 0;
    while (i < end) {
        // A row's leading bit is zero when it is unchanged: the run up to the next changed
        // row is counted at once.
        cursor.Reserve(kRowMaxBits);
        uint32_t zeros = static_cast<uint32_t>(std::countr_zero(cursor.Peek()));
        const uint32_t left = end - i;
        if (zeros >= cursor.Available()) {
            // No one within the window: skip what it holds and look again.
            const uint32_t run = std::min(cursor.Available(), left);
            cursor.Skip(run);
            i += run;
            continue;
        }
        if (zeros >= left) {
            cursor.Skip(left);
            break;
        }
        i += zeros;
        if (zeros + kRowMaxBits > cursor.Available()) [[unlikely]] {
            cursor.Skip(zeros);
            cursor.Reserve(kRowMaxBits);
            zeros = 0;
        }
        // The row after its run of zeros, read from one look at the window: bit 0 is its
        // leading one, bit 1 says the value is not zero, bit 2 is a float's form.
        const auto head = static_cast<uint32_t>(cursor.Peek() >> zeros);
        const EntityRowCode code = entityRowCodes[i];
        uint32_t word = 0;
        if ((head & 2) == 0) {
            cursor.Skip(zeros + 2);
        } else if (code.codes != kFloatRow) {
            word = cursor.TakeCodes(zeros + 2, code.plainBits, code.codes);
        } else if ((head & 4) == 0) {
            const auto whole =
                static_cast<int32_t>(cursor.TakeCodes(zeros + 3, kFloatIntPlainBits, 1));
            word = std::bit_cast<uint32_t>(static_cast<float>(whole - kFloatIntBias));
        } else {
            word = cursor.TakeCodes(zeros + 3, 0, 4);
        }
        Record_SetWord(to, code.offset, word);
        ++i;
    }
    shared.Resume(cursor);
}

}  // namespace kw
