#include "msg/entity_state.h"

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
    int32_t count = cursor.Byte();
    if (count > ENTITY_STATE_FIELD_COUNT) count = ENTITY_STATE_FIELD_COUNT;
    // A row's leading bit is zero when it is unchanged: runs of those are skipped at once.
    for (int32_t i = 0; i < count; ++i) {
        i += static_cast<int32_t>(cursor.SkipZeros(static_cast<uint32_t>(count - i)));
        if (i >= count) break;
        // The row: its leading one, a bit for a non-zero value, and the value.
        cursor.Reserve(2 + DELTA_FLOAT_MAX_BITS);
        cursor.TakeBit();
        const NetField& field = entityStateFields[static_cast<size_t>(i)];
        uint32_t word = 0;
        if (cursor.TakeBit() != 0) {
            // The common widths decode with the count of their codes known, without a loop.
            switch (field.bits) {
                case 0:
                    word = BitCursor_TakeDeltaFloat(cursor);
                    break;
                case 8:
                    word = cursor.TakeBits(8);
                    break;
                case 10:
                    word = cursor.TakeBits(10);
                    break;
                case 32:
                    word = cursor.TakeBits(32);
                    break;
                default:
                    word = cursor.TakeBits(static_cast<uint32_t>(field.bits));
                    break;
            }
        }
        Record_SetWord(to, field.offset, word);
    }
    cursor.Store();
}

}  // namespace kw
