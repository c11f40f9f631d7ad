/*
 * Decodes a player state sent as differences from a base record. The target is first filled from
 * the base, or zeroed; then the table says which word each changed row overwrites and how wide it
 * is on the wire; last come the arrays, read under presence bits and masks. What the message
 * leaves out keeps its base value. Nothing on the wire names a row or an array, so the order of
 * the table and of the reads is itself the format.
 */
#include "msg/player_state.h"

#include <cstddef>

#include "msg/entity_state.h"

namespace kw {

#define KW_NET_RECORD PlayerState
// Row order is wire order, not struct order: torsoTimer comes before legsAnim here and after it in
// the struct. Moving a row changes which word a message bit stands for.
constexpr std::array<NetField, PLAYER_STATE_FIELD_COUNT> playerStateFields = {{
    KW_FIELD(commandTime, 32),
    KW_FIELD(pm_type, 8),
    KW_FIELD(bobCycle, 8),
    KW_FIELD(pm_flags, 16),
    KW_FIELD(pm_time, -16),
    KW_ELEMENT(origin, 0, 0),
    KW_ELEMENT(origin, 1, 0),
    KW_ELEMENT(origin, 2, 0),
    KW_ELEMENT(velocity, 0, 0),
    KW_ELEMENT(velocity, 1, 0),
    KW_ELEMENT(velocity, 2, 0),
    KW_FIELD(weaponTime, -16),
    KW_FIELD(weaponDelay, -16),
    KW_FIELD(grenadeTimeLeft, -16),
    KW_FIELD(gravity, 16),
    KW_FIELD(leanf, 0),
    KW_FIELD(speed, 16),
    KW_ELEMENT(delta_angles, 0, 16),
    KW_ELEMENT(delta_angles, 1, 16),
    KW_ELEMENT(delta_angles, 2, 16),
    KW_FIELD(groundEntityNum, 10),
    KW_FIELD(legsTimer, 16),
    KW_FIELD(torsoTimer, 16),
    KW_FIELD(legsAnim, 10),
    KW_FIELD(torsoAnim, 10),
    KW_FIELD(movementDir, 8),
    KW_FIELD(eFlags, 24),
    KW_FIELD(eventSequence, 8),
    KW_ELEMENT(events, 0, 8),
    KW_ELEMENT(events, 1, 8),
    KW_ELEMENT(events, 2, 8),
    KW_ELEMENT(events, 3, 8),
    KW_ELEMENT(eventParms, 0, 8),
    KW_ELEMENT(eventParms, 1, 8),
    KW_ELEMENT(eventParms, 2, 8),
    KW_ELEMENT(eventParms, 3, 8),
    KW_FIELD(clientNum, 8),
    KW_ELEMENT(weapons, 0, 32),
    KW_ELEMENT(weapons, 1, 32),
    KW_FIELD(weapon, 7),
    KW_FIELD(weaponstate, 4),
    KW_FIELD(weapAnim, 10),
    KW_ELEMENT(viewangles, 0, 0),
    KW_ELEMENT(viewangles, 1, 0),
    KW_ELEMENT(viewangles, 2, 0),
    KW_FIELD(viewheight, -8),
    KW_FIELD(damageEvent, 8),
    KW_FIELD(damageYaw, 8),
    KW_FIELD(damagePitch, 8),
    KW_FIELD(damageCount, 8),
    KW_ELEMENT(mins, 0, 0),
    KW_ELEMENT(mins, 1, 0),
    KW_ELEMENT(mins, 2, 0),
    KW_ELEMENT(maxs, 0, 0),
    KW_ELEMENT(maxs, 1, 0),
    KW_ELEMENT(maxs, 2, 0),
    KW_FIELD(crouchMaxZ, 0),
    KW_FIELD(crouchViewHeight, 0),
    KW_FIELD(standViewHeight, 0),
    KW_FIELD(deadViewHeight, 0),
    KW_FIELD(runSpeedScale, 0),
    KW_FIELD(sprintSpeedScale, 0),
    KW_FIELD(crouchSpeedScale, 0),
    KW_FIELD(friction, 0),
    KW_FIELD(viewlocked, 8),
    KW_FIELD(viewlocked_entNum, 16),
    KW_FIELD(nextWeapon, 8),
    KW_FIELD(teamNum, 8),
    KW_FIELD(onFireStart, 32),
    KW_FIELD(curWeapHeat, 8),
    KW_FIELD(aimSpreadScale, 8),
    KW_FIELD(serverCursorHint, 8),
    KW_FIELD(serverCursorHintVal, 8),
    KW_FIELD(classWeaponTime, 32),
    KW_FIELD(identifyClient, 8),
    KW_FIELD(identifyClientHealth, 8),
    KW_FIELD(aiState, 2),
}};
#undef KW_NET_RECORD
// Rows short of 77 would be filled up with empty ones, which this rejects at compile time. It also
// keeps widths within 32 bits for the reads below.
static_assert(NetFields_AreWellFormed<PlayerState>(playerStateFields));


namespace {

constexpr uint32_t kArrayBlock = 16;

// As BitMsg_ReadShort and BitMsg_ReadLong.
int32_t ReadShort(BitCursor& cursor) {
    const uint32_t value = cursor.Bits(16);
    return cursor.PastEnd() ? -1 : static_cast<int16_t>(value & 0xFFFF);
}
int32_t ReadLong(BitCursor& cursor) {
    const uint32_t value = cursor.Bits(32);
    return cursor.PastEnd() ? -1 : static_cast<int32_t>(value);
}

// A 16-bit mask, then one value for every set bit, lowest bit first.
template <size_t N>
void ReadMaskedValues(BitCursor& cursor, std::array<int32_t, N>& values, size_t first,
                      bool longValues) {
    // Sign extension may fill the upper half of the mask, which has no effect as only bits 0 to 15
    // are tested. With first at 16, a mask of 0x0005 sets values[16] and values[18].
    const auto mask = static_cast<uint32_t>(ReadShort(cursor));
    for (size_t i = 0; i < kArrayBlock; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        values[first + i] = longValues ? ReadLong(cursor) : ReadShort(cursor);
    }
}

template <size_t N>
void ReadOptionalArray(BitCursor& cursor, std::array<int32_t, N>& values, bool longValues) {
    if (cursor.Bit() != 0) ReadMaskedValues(cursor, values, 0, longValues);
}

void ReadSlotBlocks(BitCursor& cursor, std::array<int32_t, SLOT_VALUE_COUNT>& values) {
    for (size_t block = 0; block < SLOT_VALUE_COUNT / kArrayBlock; ++block) {
        // Each of the four blocks has its own presence bit: a clear third bit leaves values 32 to
        // 47 as the base had them.
        if (cursor.Bit() != 0) ReadMaskedValues(cursor, values, block * kArrayBlock, false);
    }
}

}  // namespace

void BitMsg_ReadDeltaPlayerState(MessageBuffer& msg, const PlayerState* from, PlayerState& to) {
    // The base must be in place before the rows are read, since only changed words are written. A
    // record that is its own base needs no copy.
    if (from == nullptr) {
        to = PlayerState{};
    } else if (from != &to) {
        Record_Copy(to, *from);
    }

    BitCursor cursor(msg);
    int32_t count = cursor.Byte();
    // No row 77 exists: a larger count is clamped like the entity row count.
    if (count > PLAYER_STATE_FIELD_COUNT) count = PLAYER_STATE_FIELD_COUNT;
    // A row's leading bit is zero when it is unchanged: runs of those are skipped at once.
    for (int32_t i = 0; i < count; ++i) {
        // Limiting the skip to the rows left keeps it out of the array bits that follow. From row
        // 3 with four zeros, i becomes 7; if no changed row is left, i reaches count and the loop
        // ends.
        i += static_cast<int32_t>(cursor.SkipZeros(static_cast<uint32_t>(count - i)));
        if (i >= count) break;
        // The row: its leading one and the value.
        cursor.Reserve(1 + DELTA_FLOAT_MAX_BITS);
        cursor.TakeBit();
        const NetField& field = playerStateFields[static_cast<size_t>(i)];
        uint32_t word = 0;
        if (field.bits == 0) {
            word = BitCursor_TakeDeltaFloat(cursor);
        } else if (field.bits < 0) {
            // A width of -16 means 16 bits on the wire, so 0xFFFF is stored as -1.
            const auto bits = static_cast<uint32_t>(-field.bits);
            word = BitMsg_SignExtend(cursor.TakeBits(bits), bits);
        } else if (field.bits == 8) {
            // The common widths decode with the count of their codes known, without a loop.
            word = cursor.TakeBits(8);
        } else if (field.bits == 16) {
            word = cursor.TakeBits(16);
        } else {
            word = cursor.TakeBits(static_cast<uint32_t>(field.bits));
        }
        Record_SetWord(to, field.offset, word);
    }

    // One bit covers all four arrays; when it is set, each has a further bit of its own. Powerup
    // values take 32 bits, the others 16.
    if (cursor.Bit() != 0) {
        ReadOptionalArray(cursor, to.statusValues, false);
        ReadOptionalArray(cursor, to.extraValues, false);
        ReadOptionalArray(cursor, to.extraValues2, false);
        ReadOptionalArray(cursor, to.powerupValues, true);
    }
    if (cursor.Bit() != 0) ReadSlotBlocks(cursor, to.slotValues);
    // Unlike slotValues, this array has no bit for the whole, just its four block bits, so an
    // unchanged tail costs 1 + 1 + 4 = 6 bits.
    ReadSlotBlocks(cursor, to.slotValues2);
    cursor.Store();
}

}  // namespace kw
