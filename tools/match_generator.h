// A synthetic match: a small simulated server that lets players join, move, fight, die,
// respawn and leave, and records what one client (client 0 unless told) receives as a
// demo.
//
// Everything is driven by one seeded random stream, so the same options always give the
// same bytes. The demo is written with the test support's demo writer and is meant for
// examples, fuzzing corpora and tests that check the statistics' invariants. Beside the
// bytes the generator can give the truth of the match (MatchTruth): what it wrote, for
// tests that compare it with what the engine reads.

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

// The ground players walk on. Arena: an open square without walls, the ground every match
// had before there were others, whose matches stay byte for byte what they were. The
// others are walkable areas (LayoutAreas) joined by links (LayoutLinks), a few thousand
// units across: Rooms, rooms joined by doors through their walls; Corridors, a network of
// narrow corridors with dead ends; Floors, a ground hall with galleries 256 units above
// it, joined by two flights of stairs.
enum class Layout { Arena, Rooms, Corridors, Floors };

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
    // Last, so that the options' positional initialisers keep their meaning.
    Layout layout = Layout::Arena;
    // A hidden skill for each client, by client number like the names: 1 is average, more
    // is better (0.5 .. 1.5 spans weak to strong players), clamped to kMinSkill .. kMaxSkill
    // (NaN counts as 1); clients past its end have 1. It multiplies the accuracy and
    // headshot rate the dice give the player for the match and his chance in each snapshot
    // to engage the nearest enemy, and divides the pauses before his first shot at a target
    // and between his bursts: over a season his kills per death and damage per minute
    // follow it, while in each match the dice still decide much. It draws nothing: empty,
    // or every skill exactly 1, gives the bytes the match has without it.
    std::vector<double> skills = {};
};

constexpr double kMinSkill = 0.25;
constexpr double kMaxSkill = 2.5;

constexpr int32_t kMaxStartTime = 1000000000;  // leaves a day of play within int32_t
constexpr int32_t kMaxRecorder = 2;

constexpr int32_t kFirstSceneryEntity = 96;
constexpr int32_t kMaxScenery = 400;

constexpr int32_t kMinPlayers = 2;
constexpr int32_t kMaxPlayers = 32;

// The attacker an obituary names for a fall or another death of the world's doing.
constexpr int32_t kWorldEntity = 1022;

// ---------------------------------------------------------------------------------------
// Layouts.

enum class Rise { Flat, AlongX, AlongY };

// A walkable box. minX .. maxY are its walls' lines. minZ .. maxZ are the heights players'
// positions take in it: a standing player's origin, 24 units above the floor (the arena's
// players stand at 24, the galleries' at 280). A flat area has minZ == maxZ; stairs rise
// along x or y from minZ at the coordinate rampFrom to maxZ at rampTo (rampFrom may be
// the larger) and are flat beyond both ends, where they meet the floors they join.
struct Area {
    float minX, minY, maxX, maxY;
    float minZ, maxZ;
    Rise rise = Rise::Flat;
    float rampFrom = 0, rampTo = 0;
    int32_t spawnTeam = 0;  // 1 or 2: the team's players spawn in this area
};

// Outside the arena, players keep at least this far from the edges of the area they walk
// in, so that the square reaching this far from a position on every side lies inside one
// area, and so does any map cell of up to this size that holds the position. The arena
// has no walls: its players go right up to its edges. On every layout, positions' x and y
// are whole units; z is fractional on stairs.
constexpr float kWallMargin = 64.0f;

// Where two areas overlap (a door in a wall, a crossing of corridors, the flat end of a
// flight of stairs) players pass from one to the other at (x, y): a point at least
// kWallMargin inside both, at the same height in both. Players walk in straight lines
// within one area, from link to link.
struct Link {
    int32_t from, to;  // indexes into LayoutAreas
    float x, y;
};

const std::vector<Area>& LayoutAreas(Layout layout);  // the arena's one square, at z 24
const std::vector<Link>& LayoutLinks(Layout layout);  // none in the arena

// The height of a position at (x, y) in the area (minZ for a flat one), as the generator
// computes it.
float FloorHeight(const Area& area, float x, float y);
// The area whose box holds (x, y) (walls included) and whose height there is z, within
// half a unit; null when none does. Floors holds two areas over the same x and y.
const Area* AreaAt(Layout layout, Vec3 position);

// "arena", "rooms", "corridors" or "floors".
const char* LayoutName(Layout layout);
bool ParseLayout(std::string_view text, Layout* layout);

// ---------------------------------------------------------------------------------------
// The truth of a match: what the generator wrote into the demo. A fact that a config
// string or an event announces is dated by the server time of the snapshot the demo
// carries with it (a server command goes in the snapshot's message or in one of its own
// just before it; the gamestate's config strings count for the first snapshot).

// One player as one snapshot carries him: the recording player in the player state (in
// every snapshot), every other player who is playing (on team 1 or 2, alive or dead) as
// his entity; spectators and absent clients have none. The values are the floats and
// numbers written, unchanged: nothing the demo does not carry, nothing rounded.
struct TruthSample {
    int32_t client = 0;        // entity: clientNum (also its number); player state: clientNum
    bool playerState = false;  // the recording player's player state, not an entity
    Vec3 position{};           // entity: pos.trBase; player state: origin
    float yaw = 0;             // entity: apos.trBase.y; player state: viewangles.y
    float pitch = 0;           // entity: apos.trBase.x; player state: viewangles.x
    bool dead = false;         // entity: eFlags bit 0; player state: pm_type 3 (eFlags bit 0 too)
    int32_t weapon = 0;        // entity: weapon; player state: weapon
};

struct TruthSnapshot {
    int32_t serverTime = 0;
    std::vector<TruthSample> players;  // by client number
};

// One announcement of a client's team by his config string, until the next one for him.
// Every announcement starts a spell, even one that names the team he was on (he is then
// spawned again), so a spell's start is also where a playing player's position may jump.
struct TeamSpell {
    int32_t client = 0;
    int32_t team = 0;      // 1 or 2; 3 for a spectator
    int32_t joinTime = 0;  // the gamestate's, or that of the command announcing it
    // That of the command that announced his next team or emptied his config string (he
    // left); none when he still had this team at the end of the demo.
    std::optional<int32_t> leaveTime;
};

// A death the demo carries an obituary event for, with the obituary's fields; serverTime
// is that of the first snapshot carrying the event (an event entity stays in two or three
// snapshots), the one where the victim's sample first shows him dead.
struct TruthDeath {
    int32_t serverTime = 0;
    int32_t victim = 0;
    int32_t attacker = 0;  // the victim himself for a selfkill; kWorldEntity for a fall
    int32_t meansOfDeath = 0;
};

struct MatchTruth {
    std::vector<TruthSnapshot> snapshots;  // every snapshot written, in order
    std::vector<TeamSpell> teams;          // in the order of their announcement
    std::vector<TruthDeath> deaths;        // in the order of the obituaries
};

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

// The same match, with its truth in `truth` (replaced) when it is not null. Asking for the
// truth draws nothing from the random stream: the bytes are the same either way.
std::vector<uint8_t> GenerateMatch(const MatchOptions& options,
                                   const std::vector<std::string>& names, MatchTruth* truth);

// ---------------------------------------------------------------------------------------
// A season: matches one after another among a pool of named players with hidden skills,
// for what is computed over many matches (a ranking of the pool should find the order of
// the skills).

struct SeasonOptions {
    uint64_t seed = 1;
    int32_t matches = 30;  // clamped to 1 .. kMaxSeasonMatches
    int32_t pool = 24;     // players, clamped to kMinPlayers .. kMaxPool
    // Each match picks minPlayers .. maxPlayers of the pool at random (clamped to
    // kMinPlayers .. kMaxPlayers - 1 and to the pool).
    int32_t minPlayers = 8;
    int32_t maxPlayers = 16;
    int32_t seconds = 600;  // each match lasts seconds / 2 .. seconds (at least 1)
    // The pool's skills, spread evenly from minSkill to maxSkill (rounded to thousandths),
    // dealt to the names in an order drawn from the seed.
    double minSkill = 0.5;
    double maxSkill = 1.5;
    Modification mod = Modification::Etpro;
    // The first evening, in days since 1970-01-01 (20514: 2026-03-02), clamped to 0 ..
    // 2557000 (a date of the year 8970).
    int64_t firstDay = 20514;
};

constexpr int32_t kMaxSeasonMatches = 100000;
constexpr int32_t kMaxPool = 1000;

struct SeasonPlayer {
    std::string name;  // no colour codes: as sent is as shown
    double skill = 1;
};

// The pool: names "Ashfall", "Brindle", ..., then "Ashfall2", ...; skills as above.
std::vector<SeasonPlayer> SeasonPool(const SeasonOptions& options);

// A match of the season and its truth. Its players are on the pool's names with the
// pool's skills (options.skills, parallel to names); a match of 5 or more of them has one
// more client, the last, named kSeasonWatcher with no skill, who only watches (as the last
// of every generated match of 6 or more clients does).
struct SeasonMatch {
    // "2026-03-02-201312-quarry_yard.dem": the start's date and time, which the archive
    // reads from the name (in the zone it is told), then the map.
    std::string fileName;
    int64_t startSeconds = 0;        // the same date and time, in seconds since 1970 (no zone)
    MatchOptions options;            // what generates it: seed, seconds, layout, map, skills
    std::vector<std::string> names;  // of clients 0, 1, ...
    std::vector<uint8_t> bytes;      // GenerateMatch(options, names); empty from PlanSeason
};

constexpr const char* kSeasonWatcher = "Onlooker";

// The season's matches in the order they were played: a few each evening from 20:00 on,
// each starting a few minutes after the one before ends, an evening every day or two.
// Its layout, map, length, players and the match's seed are drawn from the season's seed.
std::vector<SeasonMatch> PlanSeason(const SeasonOptions& options);
// The same with each match's bytes.
std::vector<SeasonMatch> GenerateSeason(const SeasonOptions& options);

// Days since 1970-01-01 of "YYYY-MM-DD" (a date from 1970 on); nullopt for anything else.
std::optional<int64_t> ParseSeasonDay(std::string_view text);

}  // namespace kw::gen

#endif  // KETTLEWICK_TOOLS_MATCH_GENERATOR_H_
