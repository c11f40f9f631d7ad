#include "msg/player_state.h"

#include <cstddef>

#include "msg/entity_state.h"

namespace kw {

const std::array<NetField, PLAYER_STATE_FIELD_COUNT> playerStateFields = {{
    NetField{"commandTime", static_cast<int32_t>(offsetof(PlayerState, commandTime)), 32},
    NetField{"pm_type", static_cast<int32_t>(offsetof(PlayerState, pm_type)), 8},
    NetField{"bobCycle", static_cast<int32_t>(offsetof(PlayerState, bobCycle)), 8},
    NetField{"pm_flags", static_cast<int32_t>(offsetof(PlayerState, pm_flags)), 16},
    NetField{"pm_time", static_cast<int32_t>(offsetof(PlayerState, pm_time)), -16},
    NetField{"origin[0]", static_cast<int32_t>(offsetof(PlayerState, origin)), 0},
    NetField{"origin[1]", static_cast<int32_t>(offsetof(PlayerState, origin) + 1 * 4), 0},
    NetField{"origin[2]", static_cast<int32_t>(offsetof(PlayerState, origin) + 2 * 4), 0},
    NetField{"velocity[0]", static_cast<int32_t>(offsetof(PlayerState, velocity)), 0},
    NetField{"velocity[1]", static_cast<int32_t>(offsetof(PlayerState, velocity) + 1 * 4), 0},
    NetField{"velocity[2]", static_cast<int32_t>(offsetof(PlayerState, velocity) + 2 * 4), 0},
    NetField{"weaponTime", static_cast<int32_t>(offsetof(PlayerState, weaponTime)), -16},
    NetField{"weaponDelay", static_cast<int32_t>(offsetof(PlayerState, weaponDelay)), -16},
    NetField{"grenadeTimeLeft", static_cast<int32_t>(offsetof(PlayerState, grenadeTimeLeft)), -16},
    NetField{"gravity", static_cast<int32_t>(offsetof(PlayerState, gravity)), 16},
    NetField{"leanf", static_cast<int32_t>(offsetof(PlayerState, leanf)), 0},
    NetField{"speed", static_cast<int32_t>(offsetof(PlayerState, speed)), 16},
    NetField{"delta_angles[0]", static_cast<int32_t>(offsetof(PlayerState, delta_angles)), 16},
    NetField{"delta_angles[1]", static_cast<int32_t>(offsetof(PlayerState, delta_angles) + 1 * 4),
             16},
    NetField{"delta_angles[2]", static_cast<int32_t>(offsetof(PlayerState, delta_angles) + 2 * 4),
             16},
    NetField{"groundEntityNum", static_cast<int32_t>(offsetof(PlayerState, groundEntityNum)), 10},
    NetField{"legsTimer", static_cast<int32_t>(offsetof(PlayerState, legsTimer)), 16},
    NetField{"torsoTimer", static_cast<int32_t>(offsetof(PlayerState, torsoTimer)), 16},
    NetField{"legsAnim", static_cast<int32_t>(offsetof(PlayerState, legsAnim)), 10},
    NetField{"torsoAnim", static_cast<int32_t>(offsetof(PlayerState, torsoAnim)), 10},
    NetField{"movementDir", static_cast<int32_t>(offsetof(PlayerState, movementDir)), 8},
    NetField{"eFlags", static_cast<int32_t>(offsetof(PlayerState, eFlags)), 24},
    NetField{"eventSequence", static_cast<int32_t>(offsetof(PlayerState, eventSequence)), 8},
    NetField{"events[0]", static_cast<int32_t>(offsetof(PlayerState, events)), 8},
    NetField{"events[1]", static_cast<int32_t>(offsetof(PlayerState, events) + 1 * 4), 8},
    NetField{"events[2]", static_cast<int32_t>(offsetof(PlayerState, events) + 2 * 4), 8},
    NetField{"events[3]", static_cast<int32_t>(offsetof(PlayerState, events) + 3 * 4), 8},
    NetField{"eventParms[0]", static_cast<int32_t>(offsetof(PlayerState, eventParms)), 8},
    NetField{"eventParms[1]", static_cast<int32_t>(offsetof(PlayerState, eventParms) + 1 * 4), 8},
    NetField{"eventParms[2]", static_cast<int32_t>(offsetof(PlayerState, eventParms) + 2 * 4), 8},
    NetField{"eventParms[3]", static_cast<int32_t>(offsetof(PlayerState, eventParms) + 3 * 4), 8},
    NetField{"clientNum", static_cast<int32_t>(offsetof(PlayerState, clientNum)), 8},
    NetField{"weapons[0]", static_cast<int32_t>(offsetof(PlayerState, weapons)), 32},
    NetField{"weapons[1]", static_cast<int32_t>(offsetof(PlayerState, weapons) + 1 * 4), 32},
    NetField{"weapon", static_cast<int32_t>(offsetof(PlayerState, weapon)), 7},
    NetField{"weaponstate", static_cast<int32_t>(offsetof(PlayerState, weaponstate)), 4},
    NetField{"weapAnim", static_cast<int32_t>(offsetof(PlayerState, weapAnim)), 10},
    NetField{"viewangles[0]", static_cast<int32_t>(offsetof(PlayerState, viewangles)), 0},
    NetField{"viewangles[1]", static_cast<int32_t>(offsetof(PlayerState, viewangles) + 1 * 4), 0},
    NetField{"viewangles[2]", static_cast<int32_t>(offsetof(PlayerState, viewangles) + 2 * 4), 0},
    NetField{"viewheight", static_cast<int32_t>(offsetof(PlayerState, viewheight)), -8},
    NetField{"damageEvent", static_cast<int32_t>(offsetof(PlayerState, damageEvent)), 8},
    NetField{"damageYaw", static_cast<int32_t>(offsetof(PlayerState, damageYaw)), 8},
    NetField{"damagePitch", static_cast<int32_t>(offsetof(PlayerState, damagePitch)), 8},
    NetField{"damageCount", static_cast<int32_t>(offsetof(PlayerState, damageCount)), 8},
    NetField{"mins[0]", static_cast<int32_t>(offsetof(PlayerState, mins)), 0},
    NetField{"mins[1]", static_cast<int32_t>(offsetof(PlayerState, mins) + 1 * 4), 0},
    NetField{"mins[2]", static_cast<int32_t>(offsetof(PlayerState, mins) + 2 * 4), 0},
    NetField{"maxs[0]", static_cast<int32_t>(offsetof(PlayerState, maxs)), 0},
    NetField{"maxs[1]", static_cast<int32_t>(offsetof(PlayerState, maxs) + 1 * 4), 0},
    NetField{"maxs[2]", static_cast<int32_t>(offsetof(PlayerState, maxs) + 2 * 4), 0},
    NetField{"crouchMaxZ", static_cast<int32_t>(offsetof(PlayerState, crouchMaxZ)), 0},
    NetField{"crouchViewHeight", static_cast<int32_t>(offsetof(PlayerState, crouchViewHeight)), 0},
    NetField{"standViewHeight", static_cast<int32_t>(offsetof(PlayerState, standViewHeight)), 0},
    NetField{"deadViewHeight", static_cast<int32_t>(offsetof(PlayerState, deadViewHeight)), 0},
    NetField{"runSpeedScale", static_cast<int32_t>(offsetof(PlayerState, runSpeedScale)), 0},
    NetField{"sprintSpeedScale", static_cast<int32_t>(offsetof(PlayerState, sprintSpeedScale)), 0},
    NetField{"crouchSpeedScale", static_cast<int32_t>(offsetof(PlayerState, crouchSpeedScale)), 0},
    NetField{"friction", static_cast<int32_t>(offsetof(PlayerState, friction)), 0},
    NetField{"viewlocked", static_cast<int32_t>(offsetof(PlayerState, viewlocked)), 8},
    NetField{"viewlocked_entNum", static_cast<int32_t>(offsetof(PlayerState, viewlocked_entNum)),
             16},
    NetField{"nextWeapon", static_cast<int32_t>(offsetof(PlayerState, nextWeapon)), 8},
    NetField{"teamNum", static_cast<int32_t>(offsetof(PlayerState, teamNum)), 8},
    NetField{"onFireStart", static_cast<int32_t>(offsetof(PlayerState, onFireStart)), 32},
    NetField{"curWeapHeat", static_cast<int32_t>(offsetof(PlayerState, curWeapHeat)), 8},
    NetField{"aimSpreadScale", static_cast<int32_t>(offsetof(PlayerState, aimSpreadScale)), 8},
    NetField{"serverCursorHint", static_cast<int32_t>(offsetof(PlayerState, serverCursorHint)), 8},
    NetField{"serverCursorHintVal",
             static_cast<int32_t>(offsetof(PlayerState, serverCursorHintVal)), 8},
    NetField{"classWeaponTime", static_cast<int32_t>(offsetof(PlayerState, classWeaponTime)), 32},
    NetField{"identifyClient", static_cast<int32_t>(offsetof(PlayerState, identifyClient)), 8},
    NetField{"identifyClientHealth",
             static_cast<int32_t>(offsetof(PlayerState, identifyClientHealth)), 8},
    NetField{"aiState", static_cast<int32_t>(offsetof(PlayerState, aiState)), 2},
}};

namespace {

constexpr int32_t kArrayBlock = 16;

// A 16-bit mask, then one value for every set bit, lowest bit first.
template <size_t N>
void ReadMaskedValues(MessageBuffer& msg, std::array<int32_t, N>& values, size_t first,
                      bool longValues) {
    const auto mask = static_cast<uint32_t>(BitMsg_ReadShort(msg));
    for (size_t i = 0; i < kArrayBlock; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        values[first + i] = longValues ? BitMsg_ReadLong(msg) : BitMsg_ReadShort(msg);
    }
}

template <size_t N>
void ReadOptionalArray(MessageBuffer& msg, std::array<int32_t, N>& values, bool longValues) {
    if (BitMsg_ReadBits(msg, 1) != 0) ReadMaskedValues(msg, values, 0, longValues);
}

void ReadSlotBlocks(MessageBuffer& msg, std::array<int32_t, SLOT_VALUE_COUNT>& values) {
    for (size_t block = 0; block < SLOT_VALUE_COUNT / kArrayBlock; ++block) {
        if (BitMsg_ReadBits(msg, 1) != 0) ReadMaskedValues(msg, values, block * kArrayBlock, false);
    }
}

}  // namespace

void BitMsg_ReadDeltaPlayerState(MessageBuffer& msg, const PlayerState* from, PlayerState& to) {
    to = from != nullptr ? *from : PlayerState{};

    int32_t count = BitMsg_ReadByte(msg);
    // No row 77 exists: a larger count is clamped like the entity row count.
    if (count > PLAYER_STATE_FIELD_COUNT) count = PLAYER_STATE_FIELD_COUNT;
    for (int32_t i = 0; i < count; ++i) {
        const NetField& field = playerStateFields[static_cast<size_t>(i)];
        if (BitMsg_ReadBits(msg, 1) == 0) continue;
        const uint32_t word = field.bits == 0
                                  ? BitMsg_ReadDeltaFloat(msg)
                                  : static_cast<uint32_t>(BitMsg_ReadBits(msg, field.bits));
        Record_SetWord(to, field.offset, word);
    }

    if (BitMsg_ReadBits(msg, 1) != 0) {
        ReadOptionalArray(msg, to.statusValues, false);
        ReadOptionalArray(msg, to.extraValues, false);
        ReadOptionalArray(msg, to.extraValues2, false);
        ReadOptionalArray(msg, to.powerupValues, true);
    }
    if (BitMsg_ReadBits(msg, 1) != 0) ReadSlotBlocks(msg, to.slotValues);
    ReadSlotBlocks(msg, to.slotValues2);
}

}  // namespace kw
