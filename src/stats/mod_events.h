// How each modification numbers its event entities and where it puts the facts.
//
// An entity is an event when its eType is above the modification's eventTypeBase; its
// event number is eType minus that base. One constant row per ModKind.

#ifndef KETTLEWICK_STATS_MOD_EVENTS_H_
#define KETTLEWICK_STATS_MOD_EVENTS_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "match/mod_detect.h"
#include "msg/entity_state.h"

namespace kw {

enum HitKind : int32_t {
    HitKind_None = 0,  // a miss
    HitKind_Head = 130,
    HitKind_Body = 131,
};

constexpr int32_t EVENT_NONE = -1;

struct ModEventNumbering {
    int32_t eventTypeBase;
    int32_t bulletHitFlesh;
    int32_t bulletHitWall;
    int32_t obituary;
    int32_t headshotMarker;      // event number, EVENT_NONE where the mod sends none
    int32_t headshotMarkerParm;  // eventParm that makes the marker a headshot
    // Byte offsets of the EntityState fields that carry each fact.
    int32_t shooterField;
    int32_t targetField;
    int32_t hitKindField;  // -1 where the hit kind is not carried
    int32_t victimField;
    int32_t attackerField;
    int32_t meansOfDeathField;
};

extern const std::array<ModEventNumbering, MOD_KIND_COUNT> modEventNumbering;

inline const ModEventNumbering& ModEvents_Of(ModKind mod) {
    return modEventNumbering[static_cast<size_t>(mod)];
}

// Event number of an entity, or EVENT_NONE when it is no event under this numbering.
inline int32_t ModEvents_EventNumber(const ModEventNumbering& numbering,
                                     const EntityState& entity) {
    return entity.eType > numbering.eventTypeBase ? entity.eType - numbering.eventTypeBase
                                                  : EVENT_NONE;
}

// The lowest eventTypeBase of all modifications: no entity at or below it is an event.
int32_t ModEvents_LowestTypeBase();

// Reads the field at a byte offset of ModEventNumbering.
int32_t ModEvents_Field(const EntityState& entity, int32_t fieldOffset);

}  // namespace kw

#endif  // KETTLEWICK_STATS_MOD_EVENTS_H_
