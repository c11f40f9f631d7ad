/*
 * Holds the table that lets the event scan and the hit model treat all modifications alike: one
 * row per ModKind with event numbers and the byte offsets of the fields to read. ModEvents_Field
 * then fetches a fact by such an offset.
 */
#include "stats/mod_events.h"

#include <cstddef>

namespace kw {

namespace {

// Offsets are stored signed so that -1 can mark a fact the event does not carry.
constexpr auto Offset(size_t offset) {
    return static_cast<int32_t>(offset);
}

// Etpro carries the facts in fields of its own choosing.
constexpr ModEventNumbering Etpro() {
    // Values follow the member order of ModEventNumbering. eFlags serves as both shooter and means
    // of death without conflict, because the two belong to different events.
    return {61,
            57,
            58,
            70,
            EVENT_NONE,
            0,
            Offset(offsetof(EntityState, eFlags)),
            Offset(offsetof(EntityState, apos) + offsetof(Trajectory, trTime)),
            Offset(offsetof(EntityState, apos) + offsetof(Trajectory, trDuration)),
            Offset(offsetof(EntityState, time)),
            Offset(offsetof(EntityState, time2)),
            Offset(offsetof(EntityState, eFlags))};
}

constexpr ModEventNumbering Common(int32_t base, int32_t flesh, int32_t wall, int32_t obituary,
                                   int32_t marker, int32_t markerParm) {
    // The -1 for hitKindField sends HandleEvent to CountKindOfFleshHit.
    return {base,
            flesh,
            wall,
            obituary,
            marker,
            markerParm,
            Offset(offsetof(EntityState, otherEntityNum)),
            Offset(offsetof(EntityState, eventParm)),
            -1,
            Offset(offsetof(EntityState, otherEntityNum)),
            Offset(offsetof(EntityState, otherEntityNum2)),
            Offset(offsetof(EntityState, eventParm))};
}

}  // namespace

// Indexed by ModKind. No-quarter never reaches the statistics; before detection the
// etpro numbering applies with the common fields.
const std::array<ModEventNumbering, MOD_KIND_COUNT> modEventNumbering = {{
    Common(61, 57, 58, 70, EVENT_NONE, 0),  // ModKind_None
    Etpro(),                                // ModKind_Etpro
    Common(64, 83, 35, 91, EVENT_NONE, 0),  // ModKind_Jaymod
    Common(61, 56, 57, 63, EVENT_NONE, 0),  // ModKind_Silent
    Common(61, 57, 58, 70, EVENT_NONE, 0),  // ModKind_NoQuarter
    Common(61, 57, 58, 70, 54, 38),         // ModKind_Etpub: headshot markers
}};

int32_t ModEvents_LowestTypeBase() {
    int32_t lowest = modEventNumbering[0].eventTypeBase;
    // Only Jaymod's row differs, with 64, so the result is 61.
    for (const ModEventNumbering& numbering : modEventNumbering)
        lowest = numbering.eventTypeBase < lowest ? numbering.eventTypeBase : lowest;
    return lowest;
}

int32_t ModEvents_Field(const EntityState& entity, int32_t fieldOffset) {
    // The caller must rule out -1 first.
    return static_cast<int32_t>(Record_GetWord(entity, fieldOffset));
}

}  // namespace kw
