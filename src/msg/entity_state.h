// The state of one game entity and its delta decoding.
//
// A state travels as its differences from a base state, row by row in the order of
// entityStateFields, which is not the record's declaration order.

#ifndef KETTLEWICK_MSG_ENTITY_STATE_H_
#define KETTLEWICK_MSG_ENTITY_STATE_H_

#include <array>
#include <bit>
#include <cstdint>

#include "common/vec.h"
#include "msg/message_buffer.h"
#include "msg/net_field.h"

namespace kw {

constexpr int32_t MAX_ENTITIES = 1024;
constexpr int32_t NO_ENTITY = MAX_ENTITIES - 1;

struct Trajectory {
    int32_t trType;
    int32_t trTime;
    int32_t trDuration;
    Vec3 trBase;
    Vec3 trDelta;
};

struct EntityState {
    int32_t number;  // never sent as a row; the caller supplies it
    int32_t eType;
    int32_t eFlags;
    Trajectory pos;
    Trajectory apos;
    int32_t time;
    int32_t time2;
    Vec3 origin;
    Vec3 origin2;
    Vec3 angles;
    Vec3 angles2;
    int32_t otherEntityNum;
    int32_t otherEntityNum2;
    int32_t groundEntityNum;
    int32_t constantLight;
    int32_t dl_intensity;
    int32_t loopSound;
    int32_t modelindex;
    int32_t modelindex2;
    int32_t clientNum;
    int32_t frame;
    int32_t solid;
    int32_t event;
    int32_t eventParm;
    int32_t eventSequence;
    std::array<int32_t, 4> events;
    std::array<int32_t, 4> eventParms;
    int32_t powerups;
    int32_t weapon;
    int32_t legsAnim;
    int32_t torsoAnim;
    int32_t density;
    int32_t dmgFlags;
    int32_t onFireStart;
    int32_t onFireEnd;
    int32_t nextWeapon;
    int32_t teamNum;
    int32_t effect1Time;
    int32_t effect2Time;
    int32_t effect3Time;
    int32_t aiState;
    int32_t animMovetype;
};
static_assert(sizeof(Trajectory) == 9 * 4);
static_assert(sizeof(EntityState) == 72 * 4);

constexpr int32_t ENTITY_STATE_FIELD_COUNT = 71;
extern const std::array<NetField, ENTITY_STATE_FIELD_COUNT> entityStateFields;

// Reads the float encoding of a delta row after its leading bit(s): a form bit, then 13
// bits of a whole number biased by 4096 or the 32 bits of the IEEE-754 pattern.
uint32_t BitMsg_ReadDeltaFloat(MessageBuffer& msg);

// Bits a float value takes at most: the form bit and a 32-bit value.
constexpr uint32_t DELTA_FLOAT_MAX_BITS = 1 + BIT_VALUE_MAX_BITS;

// The same at a cursor that has DELTA_FLOAT_MAX_BITS bits reserved.
inline uint32_t BitCursor_TakeDeltaFloat(BitCursor& cursor) {
    // Float rows carry either a small whole number in 13 bits or the full IEEE-754 pattern.
    constexpr uint32_t kFloatIntBits = 13;
    constexpr int32_t kFloatIntBias = 1 << (kFloatIntBits - 1);
    if (cursor.TakeBit() == 0) {
        const float value = static_cast<float>(
            static_cast<int32_t>(cursor.TakeBits(kFloatIntBits)) - kFloatIntBias);
        return std::bit_cast<uint32_t>(value);
    }
    return cursor.TakeBits(32);
}

inline uint32_t BitCursor_ReadDeltaFloat(BitCursor& cursor) {
    cursor.Reserve(DELTA_FLOAT_MAX_BITS);
    return BitCursor_TakeDeltaFloat(cursor);
}

// Rebuilds `to` from `from` and the delta at the message's read position. A removal bit
// gives an all-zero state numbered NO_ENTITY. A number above 1023 is fatal.
void BitMsg_ReadDeltaEntity(MessageBuffer& msg, const EntityState& from, EntityState& to,
                            int32_t number);

// The same in two steps, so that a caller can keep the base where the delta leaves it as
// it is. First the leading bits: what the delta does (a number above 1023 is fatal)...
enum class EntityDelta { Removed, Unchanged, Changed };

[[noreturn]] void BitMsg_BadEntityNumber(int32_t number);

inline EntityDelta BitMsg_ReadEntityDeltaKind(MessageBuffer& msg, int32_t number) {
    if (static_cast<uint32_t>(number) > static_cast<uint32_t>(NO_ENTITY)) [[unlikely]]
        BitMsg_BadEntityNumber(number);
    // A removal bit, else a bit that says whether rows follow.
    const auto lead = static_cast<uint32_t>(BitMsg_Window(msg.data, msg.capacity, msg.bitPos));
    const bool removed = (lead & 1) != 0;
    msg.bitPos += removed ? 1 : 2;
    msg.readCount = (msg.bitPos >> 3) + 1;
    if (removed) return EntityDelta::Removed;
    return (lead & 2) != 0 ? EntityDelta::Changed : EntityDelta::Unchanged;
}
// ...then, for Changed, the rows, into `to` that holds the base numbered `number`.
void BitMsg_ReadEntityDeltaRows(MessageBuffer& msg, EntityState& to);

// The same two steps at a cursor, for a caller that reads a whole list of entities with
// one cursor.
inline EntityDelta BitCursor_ReadEntityDeltaKind(BitCursor& cursor, int32_t number) {
    if (static_cast<uint32_t>(number) > static_cast<uint32_t>(NO_ENTITY)) [[unlikely]]
        BitMsg_BadEntityNumber(number);
    cursor.Reserve(2);
    const auto lead = static_cast<uint32_t>(cursor.Peek());
    if ((lead & 1) != 0) {
        cursor.Skip(1);
        return EntityDelta::Removed;
    }
    cursor.Skip(2);
    return (lead & 2) != 0 ? EntityDelta::Changed : EntityDelta::Unchanged;
}
void BitCursor_ReadEntityDeltaRows(BitCursor& cursor, EntityState& to);

}  // namespace kw

#endif  // KETTLEWICK_MSG_ENTITY_STATE_H_
