// The recording player's state and its delta decoding.
//
// Like an entity state it travels as differences from a base, row by row in the order of
// playerStateFields, but rows carry no non-zero bit and may be signed; six arrays follow,
// sent under 16-bit masks.

#ifndef KETTLEWICK_MSG_PLAYER_STATE_H_
#define KETTLEWICK_MSG_PLAYER_STATE_H_

#include <array>
#include <cstdint>

#include "common/vec.h"
#include "msg/message_buffer.h"
#include "msg/net_field.h"

namespace kw {

constexpr int32_t STATUS_VALUE_COUNT = 16;
constexpr int32_t EXTRA_VALUE_COUNT = 16;
constexpr int32_t POWERUP_VALUE_COUNT = 16;
constexpr int32_t SLOT_VALUE_COUNT = 64;

struct PlayerState {
    int32_t commandTime;
    int32_t pm_type;
    int32_t bobCycle;
    int32_t pm_flags;
    int32_t pm_time;
    Vec3 origin;
    Vec3 velocity;
    int32_t weaponTime;
    int32_t weaponDelay;
    int32_t grenadeTimeLeft;
    int32_t gravity;
    float leanf;
    int32_t speed;
    std::array<int32_t, 3> delta_angles;
    int32_t groundEntityNum;
    int32_t legsTimer;
    int32_t legsAnim;
    int32_t torsoTimer;
    int32_t torsoAnim;
    int32_t movementDir;
    int32_t eFlags;
    int32_t eventSequence;
    std::array<int32_t, 4> events;
    std::array<int32_t, 4> eventParms;
    int32_t clientNum;
    int32_t weapon;
    int32_t weaponstate;
    Vec3 viewangles;
    int32_t viewheight;
    int32_t damageEvent;
    int32_t damageYaw;
    int32_t damagePitch;
    int32_t damageCount;
    std::array<int32_t, STATUS_VALUE_COUNT> statusValues;  // [0] above 0 while the player is alive
    std::array<int32_t, EXTRA_VALUE_COUNT> extraValues;
    std::array<int32_t, POWERUP_VALUE_COUNT> powerupValues;
    std::array<int32_t, SLOT_VALUE_COUNT> slotValues;
    std::array<int32_t, SLOT_VALUE_COUNT> slotValues2;
    std::array<int32_t, STATUS_VALUE_COUNT> extraValues2;
    std::array<int32_t, 2> weapons;
    Vec3 mins;
    Vec3 maxs;
    float crouchMaxZ;
    float crouchViewHeight;
    float standViewHeight;
    float deadViewHeight;
    float runSpeedScale;
    float sprintSpeedScale;
    float crouchSpeedScale;
    int32_t viewlocked;
    int32_t viewlocked_entNum;
    float friction;
    int32_t nextWeapon;
    int32_t teamNum;
    int32_t onFireStart;
    int32_t serverCursorHint;
    int32_t serverCursorHintVal;
    int32_t classWeaponTime;
    int32_t weapAnim;
    int32_t aimSpreadScale;
    int32_t curWeapHeat;
    int32_t identifyClient;
    int32_t identifyClientHealth;
    int32_t aiState;
};
static_assert(sizeof(PlayerState) == (77 + 16 * 4 + 64 * 2) * 4);

constexpr int32_t PLAYER_STATE_FIELD_COUNT = 77;
extern const std::array<NetField, PLAYER_STATE_FIELD_COUNT> playerStateFields;

// Rebuilds `to` from `from` (null: an all-zero base) and the delta at the read position.
// A row count above 77 is clamped to 77.
void BitMsg_ReadDeltaPlayerState(MessageBuffer& msg, const PlayerState* from, PlayerState& to);

}  // namespace kw

#endif  // KETTLEWICK_MSG_PLAYER_STATE_H_
