#include "msg/entity_state.h"

#include <bit>
#include <cstddef>

#include "common/console.h"

namespace kw {

// Wire order: loopSound, frame and animMovetype come before fields declared ahead of them.
const std::array<NetField, ENTITY_STATE_FIELD_COUNT> entityStateFields = {{
    NetField{"eType", static_cast<int32_t>(offsetof(EntityState, eType)), 8},
    NetField{"eFlags", static_cast<int32_t>(offsetof(EntityState, eFlags)), 24},
    NetField{"pos.trType",
             static_cast<int32_t>(offsetof(EntityState, pos) + offsetof(Trajectory, trType)), 8},
    NetField{"pos.trTime",
             static_cast<int32_t>(offsetof(EntityState, pos) + offsetof(Trajectory, trTime)), 32},
    NetField{"pos.trDuration",
             static_cast<int32_t>(offsetof(EntityState, pos) + offsetof(Trajectory, trDuration)),
             32},
    NetField{"pos.trBase[0]",
             static_cast<int32_t>(offsetof(EntityState, pos) + offsetof(Trajectory, trBase)), 0},
    NetField{
        "pos.trBase[1]",
        static_cast<int32_t>(offsetof(EntityState, pos) + offsetof(Trajectory, trBase) + 1 * 4), 0},
    NetField{
        "pos.trBase[2]",
        static_cast<int32_t>(offsetof(EntityState, pos) + offsetof(Trajectory, trBase) + 2 * 4), 0},
    NetField{"pos.trDelta[0]",
             static_cast<int32_t>(offsetof(EntityState, pos) + offsetof(Trajectory, trDelta)), 0},
    NetField{
        "pos.trDelta[1]",
        static_cast<int32_t>(offsetof(EntityState, pos) + offsetof(Trajectory, trDelta) + 1 * 4),
        0},
    NetField{
        "pos.trDelta[2]",
        static_cast<int32_t>(offsetof(EntityState, pos) + offsetof(Trajectory, trDelta) + 2 * 4),
        0},
    NetField{"apos.trType",
             static_cast<int32_t>(offsetof(EntityState, apos) + offsetof(Trajectory, trType)), 8},
    NetField{"apos.trTime",
             static_cast<int32_t>(offsetof(EntityState, apos) + offsetof(Trajectory, trTime)), 32},
    NetField{"apos.trDuration",
             static_cast<int32_t>(offsetof(EntityState, apos) + offsetof(Trajectory, trDuration)),
             32},
    NetField{"apos.trBase[0]",
             static_cast<int32_t>(offsetof(EntityState, apos) + offsetof(Trajectory, trBase)), 0},
    NetField{
        "apos.trBase[1]",
        static_cast<int32_t>(offsetof(EntityState, apos) + offsetof(Trajectory, trBase) + 1 * 4),
        0},
    NetField{
        "apos.trBase[2]",
        static_cast<int32_t>(offsetof(EntityState, apos) + offsetof(Trajectory, trBase) + 2 * 4),
        0},
    NetField{"apos.trDelta[0]",
             static_cast<int32_t>(offsetof(EntityState, apos) + offsetof(Trajectory, trDelta)), 0},
    NetField{
        "apos.trDelta[1]",
        static_cast<int32_t>(offsetof(EntityState, apos) + offsetof(Trajectory, trDelta) + 1 * 4),
        0},
    NetField{
        "apos.trDelta[2]",
        static_cast<int32_t>(offsetof(EntityState, apos) + offsetof(Trajectory, trDelta) + 2 * 4),
        0},
    NetField{"time", static_cast<int32_t>(offsetof(EntityState, time)), 32},
    NetField{"time2", static_cast<int32_t>(offsetof(EntityState, time2)), 32},
    NetField{"origin[0]", static_cast<int32_t>(offsetof(EntityState, origin)), 0},
    NetField{"origin[1]", static_cast<int32_t>(offsetof(EntityState, origin) + 1 * 4), 0},
    NetField{"origin[2]", static_cast<int32_t>(offsetof(EntityState, origin) + 2 * 4), 0},
    NetField{"origin2[0]", static_cast<int32_t>(offsetof(EntityState, origin2)), 0},
    NetField{"origin2[1]", static_cast<int32_t>(offsetof(EntityState, origin2) + 1 * 4), 0},
    NetField{"origin2[2]", static_cast<int32_t>(offsetof(EntityState, origin2) + 2 * 4), 0},
    NetField{"angles[0]", static_cast<int32_t>(offsetof(EntityState, angles)), 0},
    NetField{"angles[1]", static_cast<int32_t>(offsetof(EntityState, angles) + 1 * 4), 0},
    NetField{"angles[2]", static_cast<int32_t>(offsetof(EntityState, angles) + 2 * 4), 0},
    NetField{"angles2[0]", static_cast<int32_t>(offsetof(EntityState, angles2)), 0},
    NetField{"angles2[1]", static_cast<int32_t>(offsetof(EntityState, angles2) + 1 * 4), 0},
    NetField{"angles2[2]", static_cast<int32_t>(offsetof(EntityState, angles2) + 2 * 4), 0},
    NetField{"otherEntityNum", static_cast<int32_t>(offsetof(EntityState, otherEntityNum)), 10},
    NetField{"otherEntityNum2", static_cast<int32_t>(offsetof(EntityState, otherEntityNum2)), 10},
    NetField{"groundEntityNum", static_cast<int32_t>(offsetof(EntityState, groundEntityNum)), 10},
    NetField{"loopSound", static_cast<int32_t>(offsetof(EntityState, loopSound)), 8},
    NetField{"constantLight", static_cast<int32_t>(offsetof(EntityState, constantLight)), 32},
    NetField{"dl_intensity", static_cast<int32_t>(offsetof(EntityState, dl_intensity)), 32},
    NetField{"modelindex", static_cast<int32_t>(offsetof(EntityState, modelindex)), 9},
    NetField{"modelindex2", static_cast<int32_t>(offsetof(EntityState, modelindex2)), 9},
    NetField{"frame", static_cast<int32_t>(offsetof(EntityState, frame)), 16},
    NetField{"clientNum", static_cast<int32_t>(offsetof(EntityState, clientNum)), 8},
    NetField{"solid", static_cast<int32_t>(offsetof(EntityState, solid)), 24},
    NetField{"event", static_cast<int32_t>(offsetof(EntityState, event)), 10},
    NetField{"eventParm", static_cast<int32_t>(offsetof(EntityState, eventParm)), 8},
    NetField{"eventSequence", static_cast<int32_t>(offsetof(EntityState, eventSequence)), 8},
    NetField{"events[0]", static_cast<int32_t>(offsetof(EntityState, events)), 8},
    NetField{"events[1]", static_cast<int32_t>(offsetof(EntityState, events) + 1 * 4), 8},
    NetField{"events[2]", static_cast<int32_t>(offsetof(EntityState, events) + 2 * 4), 8},
    NetField{"events[3]", static_cast<int32_t>(offsetof(EntityState, events) + 3 * 4), 8},
    NetField{"eventParms[0]", static_cast<int32_t>(offsetof(EntityState, eventParms)), 8},
    NetField{"eventParms[1]", static_cast<int32_t>(offsetof(EntityState, eventParms) + 1 * 4), 8},
    NetField{"eventParms[2]", static_cast<int32_t>(offsetof(EntityState, eventParms) + 2 * 4), 8},
    NetField{"eventParms[3]", static_cast<int32_t>(offsetof(EntityState, eventParms) + 3 * 4), 8},
    NetField{"powerups", static_cast<int32_t>(offsetof(EntityState, powerups)), 16},
    NetField{"weapon", static_cast<int32_t>(offsetof(EntityState, weapon)), 8},
    NetField{"legsAnim", static_cast<int32_t>(offsetof(EntityState, legsAnim)), 10},
    NetField{"torsoAnim", static_cast<int32_t>(offsetof(EntityState, torsoAnim)), 10},
    NetField{"density", static_cast<int32_t>(offsetof(EntityState, density)), 10},
    NetField{"dmgFlags", static_cast<int32_t>(offsetof(EntityState, dmgFlags)), 32},
    NetField{"onFireStart", static_cast<int32_t>(offsetof(EntityState, onFireStart)), 32},
    NetField{"onFireEnd", static_cast<int32_t>(offsetof(EntityState, onFireEnd)), 32},
    NetField{"nextWeapon", static_cast<int32_t>(offsetof(EntityState, nextWeapon)), 8},
    NetField{"teamNum", static_cast<int32_t>(offsetof(EntityState, teamNum)), 8},
    NetField{"effect1Time", static_cast<int32_t>(offsetof(EntityState, effect1Time)), 32},
    NetField{"effect2Time", static_cast<int32_t>(offsetof(EntityState, effect2Time)), 32},
    NetField{"effect3Time", static_cast<int32_t>(offsetof(EntityState, effect3Time)), 32},
    NetField{"animMovetype", static_cast<int32_t>(offsetof(EntityState, animMovetype)), 4},
    NetField{"aiState", static_cast<int32_t>(offsetof(EntityState, aiState)), 2},
}};

namespace {

// Float rows carry either a small whole number in 13 bits or the full IEEE-754 pattern.
constexpr int32_t kFloatIntBits = 13;
constexpr int32_t kFloatIntBias = 1 << (kFloatIntBits - 1);

}  // namespace

uint32_t BitMsg_ReadDeltaFloat(MessageBuffer& msg) {
    if (BitMsg_ReadBits(msg, 1) == 0) {
        const float value = static_cast<float>(BitMsg_ReadBits(msg, kFloatIntBits) - kFloatIntBias);
        return std::bit_cast<uint32_t>(value);
    }
    return static_cast<uint32_t>(BitMsg_ReadBits(msg, 32));
}

void BitMsg_ReadDeltaEntity(MessageBuffer& msg, const EntityState& from, EntityState& to,
                            int32_t number) {
    if (static_cast<uint32_t>(number) > static_cast<uint32_t>(NO_ENTITY)) {
        error("Bad delta entity number: %i\n", number);
    }
    if (BitMsg_ReadBits(msg, 1) == 1) {
        to = EntityState{};
        to.number = NO_ENTITY;
        return;
    }
    if (BitMsg_ReadBits(msg, 1) == 0) {
        to = from;
        to.number = number;
        return;
    }

    int32_t count = BitMsg_ReadByte(msg);
    if (count > ENTITY_STATE_FIELD_COUNT) count = ENTITY_STATE_FIELD_COUNT;
    // `from` and `to` may be the same record: every row reads its base before writing.
    const EntityState base = from;
    to = base;
    to.number = number;

    for (int32_t i = 0; i < count; ++i) {
        const NetField& field = entityStateFields[static_cast<size_t>(i)];
        if (BitMsg_ReadBits(msg, 1) == 0) continue;
        uint32_t word = 0;
        if (BitMsg_ReadBits(msg, 1) != 0) {
            word = field.bits == 0 ? BitMsg_ReadDeltaFloat(msg)
                                   : static_cast<uint32_t>(BitMsg_ReadBits(msg, field.bits));
        }
        Record_SetWord(to, field.offset, word);
    }
}

}  // namespace kw
