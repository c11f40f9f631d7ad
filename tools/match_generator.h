// A synthetic match: a small simulated server that lets players join, move, fight, die,
// respawn and leave, and records what one client (client 0 unless told) receives as a
// demo.
//
// Everything is driven by one seeded random stream, so the same options always give the
// same bytes. The demo is written with the test support's demo writer and is meant for
// examples, fuzzing corpora and tests that check the statistics' invariants.

#ifndef KETTLEWICK_TOOLS_MATCH_GENERATOR_H_
#define KETTLEWICK_TOOLS_MATCH_GENERATOR_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msg/entity_state.h"

namespace kw::gen {

// The modifications whose event numbering the generator can write.
enum class Modification { Etpro, Jaymod, Silent, Etpub };

struct MatchOptions {
    Modification mod = Modification::Etpro;
    uint64_t seed = 1;
    int32_t seconds = 120;  // length of the recorded play, at 20 snapshots per second
    int32_t players = 8;    // client numbers 0 .. players - 1; client 0 records the demo
    // Scenery: movers, lights and other entities that are not players, numbered from
    // kFirstSceneryEntity on and present in every snapshot. Each snapshot changes each of
    // them with sceneryChangePercent chance, in a few fields of a mix that includes floats
    // that need the full 32-bit form. 0 leaves the match as it always was.
    int32_t scenery = 0;
    int32_t sceneryChangePercent = 5;
    // What the server info and the system info announce: the map's name, written as
    // given ("" leaves the key out; a backslash would end the value), and the server's
    // number for the map load, drawn from the seed when not given.
    std::string map = "quarry_yard";
    // The server's name (sv_hostname), written as given, like the map's.
    std::string host = "^3Kettle^7wick ^1Proving ^7Grounds";
    std::optional<int32_t> serverId = std::nullopt;
    // Server time of the first snapshot, clamped to 0 .. kMaxStartTime.
    int32_t startTime = 245000;
    // The client whose view is recorded, clamped to 0 .. kMaxRecorder and below players:
    // those clients play from the first snapshot to the last. Other recorders with the
    // same options give the same match (players, events, server times, server id) seen
    // by another client, as when two players record one game.
    int32_t recorder = 0;
    // Every client plays from the first snapshot to the last (no late joiners, leavers or
    // watcher), so that every player's entity changes in every snapshot: the shape of
    // match that stresses the entity decoder most.
    bool everyonePlays = false;
};

constexpr int32_t kMaxStartTime = 1000000000;  // leaves a day of play within int32_t
constexpr int32_t kMaxRecorder = 2;

constexpr int32_t kFirstSceneryEntity = 96;
constexpr int32_t kMaxScenery = 400;

constexpr int32_t kMinPlayers = 2;
constexpr int32_t kMaxPlayers = 32;

// How a modification numbers its events: an event entity's eType is the base plus the
// event number.
struct EventNumbering {
    int32_t eventTypeBase;
    int32_t bulletHitFlesh;
    int32_t bulletHitWall;
    int32_t obituary;
};
EventNumbering NumberingOf(Modification mod);

// Etpub marks a headshot with its own event, whose teamNum names the shooter.
constexpr int32_t kEtpubMarkerEvent = 54;
constexpr int32_t kEtpubHeadshotParm = 38;
constexpr int32_t kHitKindHead = 130;
constexpr int32_t kHitKindBody = 131;

// Event entities with the facts where each modification puts them: etpro keeps the
// shooter in eFlags, the target in apos.trTime, the hit kind in apos.trDuration, and
// victim, attacker and means of death in time, time2 and eFlags; the others keep shooter
// and victim in otherEntityNum, target and means of death in eventParm, and the attacker
// in otherEntityNum2. etproKind is used by etpro only.
EntityState FleshHitEvent(Modification mod, int32_t number, int32_t shooter, int32_t target,
                          Vec3 impact, int32_t etproKind = kHitKindBody);
EntityState WallHitEvent(Modification mod, int32_t number, int32_t shooter, Vec3 impact);
EntityState ObituaryEvent(Modification mod, int32_t number, int32_t victim, int32_t attacker,
                          int32_t meansOfDeath);
EntityState EtpubHeadshotMarker(int32_t number, int32_t shooter, int32_t parm = kEtpubHeadshotParm);

// "etpro", "jaymod", "silent" or "etpub": the gamename the demo announces.
const char* ModificationName(Modification mod);
// Parses a gamename written as above; false for anything else.
bool ParseModification(std::string_view text, Modification* mod);

// The demo file bytes, end marker included. Players are clamped to kMinPlayers ..
// kMaxPlayers and seconds to at least 1.
std::vector<uint8_t> GenerateMatch(const MatchOptions& options);

// The same match with other names: `names` are those of clients 0, 1, ... as sent
// (colour codes kept), clients past its end keep their names. Names take no part in the
// random stream, so only the names differ.
std::vector<uint8_t> GenerateMatch(const MatchOptions& options,
                                   const std::vector<std::string>& names);

}  // namespace kw::gen

#endif  // KETTLEWICK_TOOLS_MATCH_GENERATOR_H_
