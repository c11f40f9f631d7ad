// kettlewick.h: the replay engine as a library.
//
// Plays one recorded demo (the server messages one client received) and returns the
// combat statistics of every player as plain data, or the error that stopped playback.
// Each call plays in a replay context of its own: nothing is shared between calls, so
// demos may be played in as many threads at once as the caller likes. The engine keeps
// no state between calls and needs no initialisation.
//
// Everything here is defined for any input: a damaged or hostile demo gives an error,
// never a crash, a hang or a partial result.

#ifndef KETTLEWICK_H_
#define KETTLEWICK_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kettlewick {

// The version the banner of the kettlewick program names.
inline constexpr const char* kVersion = "1.1";

// The game modification that recorded the demo. Only Etpro, Jaymod, Silent and Etpub
// demos play to the end; the others stop with an error.
enum class Modification : int32_t {
    None = 0,
    Etpro = 1,
    Jaymod = 2,
    Silent = 3,
    NoQuarter = 4,
    Etpub = 5,
};

// "none", "etpro", "jaymod", "silent", "noquarter" or "etpub".
const char* ModificationName(Modification mod);

// Damage in one situation: what the player dealt and what he took.
struct DamagePair {
    int32_t given = 0;
    int32_t received = 0;
};

// Damage by situation, in the order of the report's rows. Every hit that goes through
// the damage model is in `total` and in exactly one of oneOnOne, backSide and crossfire;
// twoVsOne and oneVsTwo split crossfire by who was outnumbered (a hit may be in both);
// underFire is independent of the others.
struct DamageBySituation {
    DamagePair oneOnOne;
    DamagePair backSide;
    DamagePair crossfire;
    DamagePair twoVsOne;
    DamagePair oneVsTwo;
    DamagePair total;
    DamagePair underFire;
};

// One accuracy window: the shots counted in it, the hits and headshots among them, the
// milliseconds of firing credited to them and the damage of the hits.
struct AccuracyWindow {
    int32_t shots = 0;
    int32_t hits = 0;
    int32_t headshots = 0;
    float activeTimeMs = 0.0f;
    int32_t damage = 0;
};

struct Accuracy {
    AccuracyWindow overall;    // every impact of the player's bullets
    AccuracyWindow oneOnOne;   // impacts within 999 ms of his last one-on-one hit
    AccuracyWindow underFire;  // impacts within 999 ms of his last hit while under fire
};

// One weapon's part of a player's overall accuracy window. The weapon of a counted shot
// is the shooter's weapon number in the snapshot where the impact was counted, the one
// that chose its fire interval and base damage. Over a player's rows, shots, hits,
// headshots and damage add up exactly to Accuracy::overall's (activeTimeMs up to the
// rounding of single-precision sums).
struct WeaponFigures {
    int32_t weapon = 0;  // the game's number, 0..511; WeaponName() names it
    AccuracyWindow window;
};

// A player's counted obituaries of one means of death. Over a player's rows, kills,
// deaths and selfkills add up exactly to the player's.
struct MeansOfDeathFigures {
    int32_t meansOfDeath = 0;  // the game's number, 0..64; MeansOfDeathName() names it
    int32_t kills = 0;         // obituaries the player caused with it, himself excepted
    int32_t deaths = 0;        // obituaries of the player caused by another with it
    int32_t selfkills = 0;
};

// Client number of a player who has left the match.
inline constexpr int32_t kClientLeft = -1;

// One player record of the match: a row of the report.
struct Player {
    int32_t slot = 0;                // record number 0..255: the report's "id"
    int32_t clientNum = kClientLeft; // 0..63 while connected at the end, else kClientLeft
    std::string name;                // as shown: colour codes and unprintable bytes removed
    std::string nameAsSent;          // as the server sent it, colour codes ("^1") kept
    int32_t team = 0;                // 1 or 2
    DamageBySituation damage;
    Accuracy accuracy;
    int32_t kills = 0;
    int32_t deaths = 0;
    int32_t selfkills = 0;
    // Milliseconds of server time the record was in play: from valid snapshot to valid
    // snapshot while its player config string announced team 1 or 2 and its client was
    // connected (joins, team changes and leaves count from the next snapshot; a player who
    // left and came back as this record counts both spells; a clock that goes back adds
    // nothing). Always counted by playback; empty only in a match kept from before it was
    // (the archive's stored outcomes of older versions).
    std::optional<int64_t> timeInPlayMs;
    std::vector<WeaponFigures> weapons;             // every weapon with a shot, by number
    std::vector<MeansOfDeathFigures> meansOfDeath;  // every means with a count, by number
};

struct Position {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Record number standing for "no player": the world as an attacker.
inline constexpr int32_t kWorld = -1;

// An obituary that was counted as a kill, death or selfkill.
struct Obituary {
    int32_t serverTime = 0;    // milliseconds, from the snapshot that carried it
    int32_t attackerSlot = kWorld;
    int32_t victimSlot = 0;
    int32_t meansOfDeath = 0;  // the game's number, 0..64
    // Where attacker and victim stood in that snapshot, when it holds them.
    std::optional<Position> attackerPosition;
    std::optional<Position> victimPosition;
};

// Situation flags of a hit, from the shooter's side (the report's rows it counted in).
inline constexpr uint32_t kHitOneOnOne = 1u << 0;
inline constexpr uint32_t kHitBackSide = 1u << 1;
inline constexpr uint32_t kHitCrossfire = 1u << 2;
inline constexpr uint32_t kHitTwoVsOne = 1u << 3;  // another player had hit the target too
inline constexpr uint32_t kHitOneVsTwo = 1u << 4;  // another player had hit the shooter
inline constexpr uint32_t kHitUnderFire = 1u << 5;

// A bullet impact on a player that reached the hit attribution (both players known).
// Team hits and hits on a corpse are logged with 0 damage and no situation.
struct Hit {
    int32_t serverTime = 0;
    int32_t shooterSlot = 0;
    int32_t targetSlot = 0;
    int32_t damage = 0;
    uint32_t situations = 0;  // kHit... bits
    bool headshot = false;    // counted as a headshot
    bool teamHit = false;
    bool corpseHit = false;   // the target was already dead and this was not the kill shot
};

// Server time the recording covers, in milliseconds: that of the first and of the last
// valid snapshot, in the order they arrived (a server that restarts its clock may make
// `last` the smaller).
struct ServerTimeSpan {
    int32_t first = 0;
    int32_t last = 0;
};

// The name a track's player showed from one snapshot on: a slot's first sample, and
// every later sample where the registry had changed its name, add one.
struct TrackName {
    uint32_t snapshot = 0;   // index into Track::snapshotTimes
    int32_t slot = 0;        // record number 0..255
    std::string name;        // as shown (Player::name)
    std::string nameAsSent;  // as sent, colour codes kept
};

// Where every player was, where he looked, what he held and whether he was alive, in
// every valid snapshot in the order the snapshots arrived (a server that restarts its
// clock makes times go back: order by index, not by time).
//
// A snapshot holds one sample for every client number that a player record holds and
// that the hit attribution finds in that snapshot: the last player entity (type 1) with
// that client number in ring order, else the recording player's own state when the
// number is his. A player the recording client was not sent has no sample there: he is
// unseen, not dead. Samples of one snapshot come by client number.
//
// Columns, not rows: snapshotTimes and snapshotFirstSample have one entry per snapshot,
// every other vector but `names` one entry per sample. The samples of snapshot i are
// those from snapshotFirstSample[i] up to snapshotFirstSample[i + 1] (or size()). Memory:
// kTrackBytesPerSample per sample and kTrackBytesPerSnapshot per snapshot, plus `names`.
struct Track {
    std::vector<int32_t> snapshotTimes;         // server time, milliseconds
    std::vector<uint32_t> snapshotFirstSample;
    std::vector<uint8_t> clientNum;  // 0..63
    std::vector<uint8_t> slot;       // the player record, 0..255 (Player::slot)
    std::vector<uint8_t> team;       // the record's team: 1 or 2, 0 before it had one
    std::vector<uint8_t> dead;       // 1 dead, 0 alive, as the hit attribution sees it
    std::vector<uint8_t> weapon;     // the weapon number held (WeaponName names it)
    // Exactly the decoded floats: the entity's pos.trBase and apos.trBase[1] (yaw) and
    // [0] (pitch); for the recording player's own state its origin and view angles.
    std::vector<float> x, y, z;
    std::vector<float> yaw, pitch;
    std::vector<TrackName> names;  // in snapshot order
    // False when playback stopped adding snapshots at kTrackMaxSamples samples: the
    // figures still cover the whole demo.
    bool complete = true;

    size_t size() const { return slot.size(); }
    // The snapshot of sample `sample` (below size()), by binary search.
    uint32_t SnapshotOf(size_t sample) const;
};

inline constexpr size_t kTrackBytesPerSample = 5 + 5 * sizeof(float);
inline constexpr size_t kTrackBytesPerSnapshot = sizeof(int32_t) + sizeof(uint32_t);
// About 400 MiB of samples: hours of a full server. A demo made to need more (tiny
// snapshots by the million) keeps the track up to this point.
inline constexpr size_t kTrackMaxSamples = size_t{1} << 24;

// Where living players stood: the samples of the track whose player was not dead, counted
// by cell. A position's cell is floor(x / kOccupancyCellUnits), floor(y /
// kOccupancyCellUnits) in the band floor(z / kOccupancyBandUnits); positions beyond
// kOccupancyMaxUnits from the origin on an axis, or not finite, count nowhere.
inline constexpr int32_t kOccupancyCellUnits = 32;
inline constexpr int32_t kOccupancyBandUnits = 32;
inline constexpr float kOccupancyMaxUnits = 1048576.0f;

struct OccupancyCell {
    int32_t band = 0;
    int32_t y = 0;
    int32_t x = 0;
    uint32_t count = 0;  // samples, above 0 (saturating at UINT32_MAX)
    bool operator==(const OccupancyCell&) const = default;
};

// Everything the report shows, what the match says about itself, and the event log and
// the track when they were asked for.
struct Match {
    Modification mod = Modification::None;
    // server, gamename, modVersion and map are keys of the server info, read from the
    // first config string the demo stored: config string 0 of the first gamestate, as
    // servers send it.
    std::string server;      // the "Server:" line's text: host name without colour codes
    std::string gamename;    // the "Mod:" line is gamename, a space, modVersion
    std::string modVersion;
    std::string map;  // "mapname" as sent, up to 1023 bytes; "" when absent
    // "sv_serverid" of the system info (config string 1) as first received: the number
    // the server gives each map load. Empty when that config string never came, has no
    // such key, or its value is not a decimal number within int32_t.
    std::optional<int32_t> serverId;
    // Empty when no valid snapshot was seen.
    std::optional<ServerTimeSpan> serverTimeSpan;
    // Lines playback printed before the report (which modification was detected), each
    // with its newline; the kettlewick program prints them right after its banner.
    std::string notices;
    std::vector<Player> players;  // every record seen in a team, by slot
    bool hasEventLog = false;     // whether the two logs below were kept
    std::vector<Obituary> obituaries;  // in the order they were counted
    std::vector<Hit> hits;             // in the order they were attributed
    bool hasTrack = false;             // whether `track` was kept
    Track track;
    bool hasOccupancy = false;         // whether `occupancy` was kept
    // Sorted by (band, y, x), each cell once: counted from every snapshot the track would
    // sample, whether or not the track is kept (and past kTrackMaxSamples).
    std::vector<OccupancyCell> occupancy;
};

struct Options {
    // Keep the obituary and hit logs. The logs and the track are the only parts of
    // playback that allocate; without them playback costs what it always did.
    bool eventLog = false;
    // Keep the track (Match::track): every player's sample in every snapshot.
    bool track = false;
    // Keep the occupancy (Match::occupancy): a few kilobytes per match, at the cost of one
    // table probe per sample.
    bool occupancy = false;
};

// What playing a demo gave: the match, or the error that stopped playback.
struct Outcome {
    // Empty when the demo played to its end. Otherwise the exact message the kettlewick
    // program prints after "ERROR: " (most messages end with their own newline).
    std::string error;
    // On success the whole match. After an error only `notices` is meaningful, and, when
    // it was asked for, the track up to the error (`hasTrack` and `track`).
    Match match;

    bool ok() const { return error.empty(); }
};

// Plays the demo file at `path`. A file that cannot be opened or read is an error
// naming the path.
Outcome PlayFile(const std::string& path, const Options& options = {});

// Plays an open stream from its current position to its end; `name` stands for the
// stream in error messages. The stream is read, never closed: the caller keeps it.
Outcome PlayStream(std::FILE* stream, std::string_view name, const Options& options = {});

// Plays `size` bytes at `data` (null is allowed when size is 0); `name` as above. The
// bytes are only read, and only during the call.
Outcome PlayMemory(const void* data, size_t size, std::string_view name,
                   const Options& options = {});

// Plays demo after demo in one thread, reusing one replay context's memory: the calls
// above make and free a context per demo, which costs page faults (or a fresh huge page)
// every time; a batch of many short demos is faster with one Replayer per thread. Each
// play starts from a context zeroed as for a new demo, so a result never depends on what
// was played before. Not for use by two threads at once; movable (a moved-from Replayer
// still plays).
class Replayer {
  public:
    Replayer();
    ~Replayer();
    Replayer(Replayer&&) noexcept;
    Replayer& operator=(Replayer&&) noexcept;
    Replayer(const Replayer&) = delete;
    Replayer& operator=(const Replayer&) = delete;

    // As PlayFile, PlayStream and PlayMemory above.
    Outcome PlayFile(const std::string& path, const Options& options = {});
    Outcome PlayStream(std::FILE* stream, std::string_view name, const Options& options = {});
    Outcome PlayMemory(const void* data, size_t size, std::string_view name,
                       const Options& options = {});

  private:
    struct Memory;
    Memory& Kept();  // memory_, made again after a move
    std::unique_ptr<Memory> memory_;
};

// A number of the game's data with the name people know it by. The number always
// travels with the name in data: names are for reading, not for joining.
struct NumberName {
    std::string label;  // to show: "MP40"; "weapon N" / "means N" for a number not named
    std::string key;    // stable, for data: "mp40"; "weapon_N" / "means_N" likewise
};

// The name of a weapon number (0..49 are named; any other number gets "weapon N").
NumberName WeaponName(int32_t weapon);

// The name of a means-of-death number (0..64 are named; any other gets "means N").
NumberName MeansOfDeathName(int32_t meansOfDeath);

// The report as the kettlewick program prints it after the notices: the "Server:" and
// "Mod:" lines, then one block per player.
std::string FormatReport(const Match& match);

// The whole output of the kettlewick program for an outcome, after its banner line:
// notices, then the report or the "ERROR: " line.
std::string FormatProgramOutput(const Outcome& outcome);

// Bytes of memory one replay context takes while a demo plays (about 1.9 MiB), on top
// of the event log.
size_t ReplayContextSize();

}  // namespace kettlewick

#endif  // KETTLEWICK_H_
