/*
 * Simulates a team shooter match in steps of 50 ms and encodes it as demo bytes, optionally with a
 * record of what really happened, then strings such matches together into seasons. PlanSeason
 * turns season options into match options and player names, and GenerateMatch hands these to a
 * MatchSimulation that lives for one run. The simulation sets up players and roster, sends the
 * gamestate, then for each snapshot applies roster changes, moves and fights the players, launches
 * event entities and sends the frame. Nearly all randomness comes from one seeded stream shared by
 * these steps, so adding, removing or reordering a draw changes everything drawn after it. Scenery
 * has its own stream, and the layout plans are built once and shared by the simulation and the
 * public lookup functions.
 */
#include "match_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "common/civil_date.h"
#include "support/demo_writer.h"

namespace kw::gen {

namespace {

// ---------------------------------------------------------------------------------------
// Constants of the simulated server.

constexpr int32_t kSnapshotInterval = 50;  // ms: 20 snapshots per second
// Config string index of client 0; client 3, for instance, is announced under 692, in the
// gamestate as well as in later commands.
constexpr int32_t kPlayerConfigBase = 689;
constexpr int32_t kFirstItemEntity = 64;
constexpr int32_t kItemCount = 10;
// Event numbers begin here plus the scenery count, so more scenery leaves fewer numbers for
// events.
constexpr int32_t kFirstEventEntity = 96;
constexpr int32_t kLastEventEntity = 1021;
constexpr int32_t kEntityReuseDelay = 1000;  // ms before a freed event number is taken again
constexpr int32_t kTeamSpectator = 3;

constexpr float kArenaHalfWidth = 2400.0f;
constexpr float kStandZ = 24.0f;  // a standing player's origin above the floor
constexpr float kUpperZ = kStandZ + 256.0f;
// This makes 13 units in a 50 ms snapshot, or 5.2 while a target is engaged.
constexpr float kRunSpeed = 260.0f;  // units per second
constexpr float kEngageDistance = 2600.0f;
constexpr float kTeamHitRadius = 300.0f;  // team mates this close to the target can be hit
constexpr int32_t kSpawnHealth = 100;
constexpr int32_t kRespawnWave = 15000;  // ms between reinforcement waves of a team
constexpr int32_t kMinDeadTime = 3000;

// What a skilled player's accuracy and headshot rate may reach.
constexpr float kSkilledAccuracyCap = 0.9f;
constexpr float kSkilledHeadRateCap = 0.6f;

constexpr int32_t kMeansSelfkill = 37;
constexpr int32_t kMeansFalling = 36;

// ---------------------------------------------------------------------------------------
// A small deterministic random stream (splitmix64), the same on every platform.

class Random {
  public:
    // The seed is the whole state: equal seeds give equal sequences, and copying a Random copies
    // its position in the stream.
    explicit Random(uint64_t seed) : state_(seed) {}

    // The state advances by a fixed odd constant and a copy of it is mixed, of which the upper 32
    // bits are returned. The arithmetic is unsigned and wraps by definition, which keeps it
    // portable.
    uint32_t Next() {
        state_ += 0x9E3779B97F4A7C15ull;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
    // Uniform in lo .. hi, both included.
    int32_t Range(int32_t lo, int32_t hi) {
        // Needs lo <= hi, and a span below 2^32, or the modulo would divide by zero. Range(3, 12)
        // has a span of 10, so the remainder 0 .. 9 gives 3 .. 12. One draw is used even when lo
        // equals hi.
        const auto span = static_cast<uint32_t>(hi - lo) + 1u;
        return lo + static_cast<int32_t>(Next() % span);
    }
    // Uniform in [0, 1).
    float Unit() { return static_cast<float>(Next() >> 8) / 16777216.0f; }
    // Unit keeps 24 random bits, as many as a float holds exactly, so its quotient can't round up
    // to 1.
    float Between(float lo, float hi) { return lo + (hi - lo) * Unit(); }
    // Takes one draw whatever the probability: 0 is never true and 1 always is, because Unit stays
    // below 1.
    bool Chance(float probability) { return Unit() < probability; }

  private:
    uint64_t state_;
};

// ---------------------------------------------------------------------------------------
// Layouts: the areas of each and the links between them (declared in the header).

struct LayoutPlan {
    // Links refer to areas by their index here, so inserting or reordering areas changes what a
    // hand-written link joins.
    std::vector<Area> areas;
    std::vector<Link> links;
};

// A flat area: both heights are z, and the ramp range is empty. spawnTeam 0 means that no team
// spawns in it.
Area Box(float minX, float minY, float maxX, float maxY, float z = kStandZ, int32_t spawnTeam = 0) {
    return {minX, minY, maxX, maxY, z, z, Rise::Flat, 0.0f, 0.0f, spawnTeam};
}

// Links every two areas whose boxes, less the margin, overlap, in the middle of that
// overlap: for layouts on one level, where overlapping boxes always meet.
void LinkOverlaps(LayoutPlan& plan) {
    // Each pair is looked at once, with the lower index as the link's start; Route walks links
    // both ways. In the rooms plan the south-west room (x to -640) and its door (x from -832, y
    // -416 to -224) meet at (-736, -320). The margin is taken off both sides, so it doesn't move
    // the middle, but it does rule out overlaps too narrow to walk through.
    const auto count = static_cast<int32_t>(plan.areas.size());
    for (int32_t a = 0; a < count; ++a) {
        for (int32_t b = a + 1; b < count; ++b) {
            const Area& one = plan.areas[static_cast<size_t>(a)];
            const Area& two = plan.areas[static_cast<size_t>(b)];
            const float loX = std::max(one.minX, two.minX) + kWallMargin;
            const float hiX = std::min(one.maxX, two.maxX) - kWallMargin;
            const float loY = std::max(one.minY, two.minY) + kWallMargin;
            const float hiY = std::min(one.maxY, two.maxY) - kWallMargin;
            if (loX <= hiX && loY <= hiY)
                plan.links.push_back({a, b, (loX + hiX) / 2.0f, (loY + hiY) / 2.0f});
        }
    }
}

// The simulation walks the arena without a plan; this single area is there for lookups through
// LayoutAreas and AreaAt.
LayoutPlan ArenaPlan() {
    return {{Box(-kArenaHalfWidth, -kArenaHalfWidth, kArenaHalfWidth, kArenaHalfWidth)}, {}};
}

// Six rooms of 1024 in two rows of three, walls of 128 between them, and seven doors 192
// wide. A door's box reaches 192 into the rooms on both sides of its wall, so that where
// it overlaps a room there is room to pass kWallMargin inside both. Team 1 spawns in the
// west rooms, team 2 in the east ones.
LayoutPlan RoomsPlan() {
    LayoutPlan plan;
    constexpr std::array<float, 3> kColumns = {-1664.0f, -512.0f, 640.0f};
    constexpr std::array<float, 2> kRows = {-1088.0f, 64.0f};
    for (const float y : kRows) {
        for (size_t c = 0; c < kColumns.size(); ++c) {
            // The first column is team 1's, the last team 2's, and the middle one belongs to
            // nobody.
            const int32_t team = c == 0 ? 1 : (c + 1 == kColumns.size() ? 2 : 0);
            plan.areas.push_back(
                Box(kColumns[c], y, kColumns[c] + 1024.0f, y + 1024.0f, kStandZ, team));
        }
    }
    // Doors in the walls between columns (wall middles at x -576 and 576), then in the
    // wall between the rows (y 0).
    for (const auto& [wallX, y] : std::array<std::pair<float, float>, 4>{
             {{-576.0f, -320.0f}, {576.0f, -800.0f}, {-576.0f, 768.0f}, {576.0f, 384.0f}}}) {
        plan.areas.push_back(Box(wallX - 256.0f, y - 96.0f, wallX + 256.0f, y + 96.0f));
    }
    // One door for each column, reaching from y -256 to 256: half the 128 wall and 192 into the
    // rooms on either side.
    for (const float x : {-1024.0f, 256.0f, 1344.0f})
        plan.areas.push_back(Box(x - 96.0f, -256.0f, x + 96.0f, 256.0f));
    // Rooms don't overlap one another and neither do doors, so the links found here join a room to
    // a door, and a route alternates between the two.
    LinkOverlaps(plan);
    return plan;
}

// Corridors 256 wide: three running east-west and three north-south, not all of them
// the whole way, and two dead-end spurs. Team 1 spawns in the west corridor, team 2 in
// the east one.
LayoutPlan CorridorsPlan() {
    LayoutPlan plan;
    plan.areas = {
        Box(-1920.0f, -1664.0f, 1920.0f, -1408.0f),
        Box(-1920.0f, -128.0f, 1920.0f, 128.0f),
        Box(-1920.0f, 1408.0f, 512.0f, 1664.0f),
        Box(-1920.0f, -1664.0f, -1664.0f, 1664.0f, kStandZ, 1),
        Box(256.0f, -1664.0f, 512.0f, 1664.0f),
        Box(1664.0f, -1664.0f, 1920.0f, 128.0f, kStandZ, 2),
        Box(896.0f, -128.0f, 1152.0f, 1280.0f),
        Box(-896.0f, 384.0f, -640.0f, 1664.0f),
    };
    // Works because all these corridors are at one height: wherever two boxes cross, a player can
    // turn from one into the other.
    LinkOverlaps(plan);
    return plan;
}

// A ground hall, and above its north and south ends galleries joined by a bridge over
// its middle. Stairs along the west wall climb to the north gallery, stairs along the
// east wall to the south one; team 1 spawns in the north gallery, team 2 in the south.
// The upper areas lie over the hall, so the links are given, not found.
LayoutPlan FloorsPlan() {
    LayoutPlan plan;
    // The links below count on this order: 0 hall, 1 north gallery, 2 south gallery, 3 bridge, 4
    // west stairs, 5 east stairs. On the west stairs the floor rises between y 256 and 896, so y
    // 576 is half way up, at 24 + 128 = 152. The east stairs climb towards smaller y, hence their
    // negative ramp range.
    plan.areas = {
        Box(-2048.0f, -1536.0f, 2048.0f, 1536.0f),
        Box(-2048.0f, 896.0f, 2048.0f, 1536.0f, kUpperZ, 1),
        Box(-2048.0f, -1536.0f, 2048.0f, -896.0f, kUpperZ, 2),
        Box(-192.0f, -1536.0f, 192.0f, 1536.0f, kUpperZ),
        {-1792.0f, 0.0f, -1536.0f, 1280.0f, kStandZ, kUpperZ, Rise::AlongY, 256.0f, 896.0f, 0},
        {1536.0f, -1280.0f, 1792.0f, 0.0f, kStandZ, kUpperZ, Rise::AlongY, -256.0f, -896.0f, 0},
    };
    // Each link point lies in both areas at the same height: at y 128 the west stairs are still
    // level with the hall, at y 1088 already level with the gallery. A link on the sloping part
    // would make a walker jump in height as he changes area.
    plan.links = {
        {0, 4, -1664.0f, 128.0f},  {4, 1, -1664.0f, 1088.0f}, {0, 5, 1664.0f, -128.0f},
        {5, 2, 1664.0f, -1088.0f}, {3, 1, 0.0f, 1216.0f},     {3, 2, 0.0f, -1216.0f},
    };
    return plan;
}

// The plans are built on the first call and live until the program ends, which is why the
// simulation may keep pointers to a plan and its links. The value of the layout is the array
// index, so the order here has to follow the Layout enumerators.
const LayoutPlan& PlanOf(Layout layout) {
    static const std::array<LayoutPlan, 4> plans = {ArenaPlan(), RoomsPlan(), CorridorsPlan(),
                                                    FloorsPlan()};
    return plans[static_cast<size_t>(layout)];
}

// A stretch of a walk: its end, and the area the straight line to it lies in.
struct Waypoint {
    // The end may also lie in the next area; what counts is that the stretch leading up to it
    // stays inside this one, since the height is taken from there.
    float x, y;
    int32_t area;
};

// ---------------------------------------------------------------------------------------
// What the demo announces besides the numbering (declared in the header).

constexpr int32_t kNoiseEvent = 10;  // a sound event that carries no statistics

const char* ModVersionOf(Modification mod) {
    switch (mod) {
        case Modification::Jaymod:
            return "2.1.4";
        case Modification::Silent:
            return "0.9.1";
        case Modification::Etpub:
            return "1.2.0";
        case Modification::Etpro:
            break;
    }
    // Etpro leaves the switch and ends here, so every path returns a string.
    return "3.1.0";
}

// ---------------------------------------------------------------------------------------
// Weapons. The numbers are the game's; damage and rate of fire drive the simulation.

struct Weapon {
    int32_t number;
    int32_t damage;        // body damage up to the falloff distance
    // Shots fall on snapshots, so an interval is in effect rounded up to a multiple of 50: a
    // weapon with 66 fires every 100 ms, one with 279 every 300 ms.
    int32_t fireInterval;  // ms between shots
    bool sniper;           // head hits do full damage and come more often
    int32_t meansOfDeath;
};

// Weapon numbers and the means of death of their kills as the game numbers them.
constexpr std::array<Weapon, 8> kPrimaryWeapons = {{
    {8,  18, 150, false, 10},  // Thompson
    {3,  18, 150, false, 9},   // MP40
    {10, 14, 150, false, 11},  // Sten
    {33, 15, 100, false, 15},  // FG42
    {49, 18, 66,  false, 49},  // Mobile MG42 (set up)
    {23, 34, 279, false, 42},  // Kar98k
    {44, 30, 279, false, 16},  // FG42 (scoped)
    {42, 50, 279, true,  51},  // Garand (scoped)
}};
// Not fired in the simulation; it only shows up as a slot with ammunition in the recording
// player's state.
constexpr Weapon kSidearm = {2, 18, 279, false, 7};  // Luger
// Weapons that do no bullet damage: a grenade, a tool, a knife.
constexpr std::array<int32_t, 3> kUnarmedWeapons = {4, 15, 5};

// Full damage up to 1500 units, then a straight fall to a fifth at 2500 and beyond; at 2000 the
// factor is 1 - 0.5 * 0.8 = 0.6.
float DamageFactor(float distance) {
    const float f = 1.0f - ((distance - 1500.0f) / 1000.0f) * 0.8f;
    return f > 1.0f ? 1.0f : std::max(0.2f, f);
}

// Close up, a weapon of 18 does 18 to the body and max(50, 36) * 0.8 = 40 to the head, while the
// sniper weapon of 50 does 100 and kills from full health. The fraction is cut off at the end, so
// 10.8 counts as 10.
int32_t BulletDamage(const Weapon& weapon, bool head, float distance) {
    const float factor = DamageFactor(distance);
    float damage = static_cast<float>(weapon.damage) * factor;
    if (head) {
        // The factor is applied again on top of the one already in damage, so head hits lose more
        // over distance than body hits do. The floor of 50 is set before this second factor and is
        // therefore itself reduced at range.
        damage = std::max(50.0f, damage + damage) * factor;
        if (!weapon.sniper) damage *= 0.8f;
    }
    return static_cast<int32_t>(damage);
}

// ---------------------------------------------------------------------------------------
// Players and roster.

constexpr std::array<const char*, 32> kNames = {{
    "^1Ash^7fall", "Brindle", "^3Corvid", "Dunmore",     "^5Elk^7horn", "Fenwick",    "^2Gorse",
    "Harrow",      "^6Ivel",  "Juniper",  "^4Kestrel",   "Larch",       "^1M^2o^3ss", "Nettle",
    "^7Osier",     "Pollard", "^3Quill",  "Rowan",       "^5Sedge",     "Tamsin",     "^2Umber",
    "Vetch",       "^6Wren",  "Yarrow",   "^4Zephyr^7!", "Alder",       "^1Bracken",  "Cobble",
    "^3Dimity",    "Esker",   "^2Fallow", "Gannet",
}};

// Away has neither config string nor entity, Spectating has a config string only, and Playing has
// both. The simulation moves and fights only for Playing.
enum class Connection { Away, Spectating, Playing };

// One slot for each client number, kept for the whole match: someone who leaves and returns gets
// the same name, weapon, accuracy and skill.
struct Player {
    int32_t client = 0;
    std::string name;
    Connection connection = Connection::Away;
    int32_t team = 0;  // 1 or 2 while playing

    // Body.
    float x = 0, y = 0, z = kStandZ;
    // Degrees, free of any range here; they are wrapped and quantized when a state is built for
    // sending.
    float yaw = 0, pitch = 0;
    float goalX = 0, goalY = 0;  // in the arena
    int32_t area = 0;            // on a layout: the area walked in, and the walk ahead
    std::vector<Waypoint> path;
    // Units per second, the last walking speed. It isn't cleared on death, so the code that builds
    // the states sends zero for a dead player.
    float speedX = 0, speedY = 0;
    int32_t health = 0;
    bool dead = false;
    int32_t deathTime = 0;
    // Meaningful only while dead; Step spawns the player at the first snapshot at or after it.
    int32_t respawnTime = 0;

    // Arms.
    Weapon primary = kPrimaryWeapons[0];
    int32_t heldWeapon = 0;  // what the entity shows; may be unarmed for a while
    int32_t unarmedUntil = 0;
    int32_t ammo = 30;

    // Fighting.
    float skill = 1.0f;  // MatchOptions::skills, clamped
    float accuracy = 0.3f;
    float headRate = 0.12f;
    // Client number of the enemy engaged, or -1. It is a number and not a pointer, and Fight
    // checks it again at every step, because the target may die or leave in between.
    int32_t target = -1;
    int32_t burstLeft = 0;
    int32_t nextShotTime = 0;
    // Shots still to be fired at a target this player has just killed; it is what lets him keep a
    // dead target for a while.
    int32_t corpseShotsLeft = 0;

    // False while a grenade, tool or knife is shown. Such a player still picks a target and aims
    // but doesn't shoot.
    bool armed() const { return heldWeapon == primary.number; }
    bool active() const { return connection == Connection::Playing; }
};

enum class RosterAction { Connect, JoinTeam, Leave };

struct RosterChange {
    int32_t time;
    int32_t client;
    RosterAction action;
    int32_t team;  // for JoinTeam
};

// ---------------------------------------------------------------------------------------
// An event entity on its way through two or three snapshots.

struct LiveEvent {
    // The same state goes into each snapshot the event lives through, with the same entity number,
    // so a reader has to count it once and not once per snapshot.
    EntityState state;
    int32_t snapshotsLeft;
};

// ---------------------------------------------------------------------------------------

class MatchSimulation {
  public:
    // Takes copies of options and names, so the caller's objects may go away. Out-of-range options
    // are clamped and not refused; 60 seconds become 60 * 20 = 1200 snapshots, and a negative
    // length is treated as one second. The recorder is held to a client that exists.
    MatchSimulation(const MatchOptions& options, const std::vector<std::string>& names,
                    MatchTruth* truth)
        : options_(options),
          names_(names),
          numbering_(NumberingOf(options.mod)),
          random_(options.seed * 0x2545F4914F6CDD1Dull + 0x1234567ull),
          playerCount_(std::clamp(options.players, kMinPlayers, kMaxPlayers)),
          snapshotCount_(std::max(1, options.seconds) * (1000 / kSnapshotInterval)),
          sceneryCount_(std::clamp(options.scenery, 0, kMaxScenery)),
          sceneryChance_(static_cast<float>(std::clamp(options.sceneryChangePercent, 0, 100)) /
                         100.0f),
          // A stream of its own, so that scenery leaves the players' match as it was.
          sceneryRandom_(options.seed * 0x9E3779B97F4A7C15ull + 0x5CE7Eull),
          startTime_(std::clamp(options.startTime, 0, kMaxStartTime)),
          recorder_(std::clamp(options.recorder, 0, std::min(kMaxRecorder, playerCount_ - 1))),
          plan_(options.layout == Layout::Arena ? nullptr : &PlanOf(options.layout)),
          truth_(truth),
          now_(startTime_) {
        // No event number has been used yet: 0 is at or before any simulated time, because the
        // start time is clamped to at least 0.
        entityFreeAt_.fill(0);
        // Needed because 0 is a valid index into the truth's spells; -1 says that the client has
        // no open one.
        openSpell_.fill(-1);
    }

    // Meant to be called once for an object, since items, scenery and encoded bytes pile up in
    // members. The three set-up steps must keep this order: the roster needs the players, the
    // gamestate needs to know who is connected, and all of them draw from the same stream.
    std::vector<uint8_t> Run() {
        if (truth_ != nullptr) {
            *truth_ = MatchTruth{};
            truth_->snapshots.reserve(static_cast<size_t>(snapshotCount_));
        }
        SetUpPlayers();
        PlanRoster();
        SendGamestate();
        for (int32_t i = 0; i < snapshotCount_; ++i) {
            // Computed from the index, so the first snapshot is exactly at the start time and the
            // rest follow at equal distances.
            now_ = startTime_ + i * kSnapshotInterval;
            Step(i == 0);
        }
        match_.demo().EndMarker().EndMarker();
        return match_.bytes();
    }

  private:
    // --- Set-up ---------------------------------------------------------------------

    void SetUpPlayers() {
        players_.resize(static_cast<size_t>(playerCount_));
        for (int32_t c = 0; c < playerCount_; ++c) {
            Player& p = players_[static_cast<size_t>(c)];
            p.client = c;
            // Names given by the caller go to the first clients; a shorter list is filled up from
            // the built-in names by client number, which repeat after 32.
            p.name = static_cast<size_t>(c) < names_.size()
                         ? names_[static_cast<size_t>(c)]
                         : kNames[static_cast<size_t>(c) % kNames.size()];
            // Even clients start on team 1, odd ones on team 2, so that the sides differ by one
            // player at most.
            p.team = c % 2 == 0 ? 1 : 2;
            p.primary = kPrimaryWeapons[static_cast<size_t>(
                random_.Range(0, static_cast<int32_t>(kPrimaryWeapons.size()) - 1))];
            p.accuracy = random_.Between(0.3f, 0.6f);
            // A sniper's rate is fixed and takes no draw, so the weapon drawn also decides where
            // in the stream the next player's values begin.
            p.headRate = p.primary.sniper ? 0.35f : random_.Between(0.06f, 0.22f);
            ApplySkill(p);
        }
    }

    // The hidden skill scales what the dice gave the player, and later how soon he
    // engages and fires (PickTarget, Fight): no draw of its own, and a skill of 1 changes
    // nothing, so that a match without skills keeps its bytes.
    void ApplySkill(Player& p) const {
        const auto c = static_cast<size_t>(p.client);
        // The list may be shorter than the number of players; those without an entry keep the
        // default skill of 1.
        if (c >= options_.skills.size()) return;
        // Replaced before the clamp because comparisons with NaN are false and std::clamp would
        // let it through.
        const double skill = std::isnan(options_.skills[c]) ? 1.0 : options_.skills[c];
        p.skill = static_cast<float>(std::clamp(skill, kMinSkill, kMaxSkill));
        // An accuracy of 0.5 with a skill of 2 would be 1.0 and is held at 0.9. At skill 1 the
        // drawn values, at most 0.6 here and 0.35 for the head rate, stay below both caps, so the
        // caps change nothing.
        p.accuracy = std::min(kSkilledAccuracyCap, p.accuracy * p.skill);
        p.headRate = std::min(kSkilledHeadRateCap, p.headRate * p.skill);
    }

    // Most players are there from the start; a few connect later, a few leave (some of
    // them come back on the same client number), one may only ever watch, and one
    // changes sides. Clients 0 to kMaxRecorder play throughout, whoever records: the
    // plan never looks at the recorder, so every recorder sees the same match.
    void PlanRoster() {
        const int32_t end = startTime_ + snapshotCount_ * kSnapshotInterval;
        const int32_t span = end - startTime_;
        // Turns a fraction of the match into a time; in a match of 60 seconds 0.5 is 30000 ms
        // after the start.
        auto at = [&](float fraction) {
            return startTime_ + static_cast<int32_t>(static_cast<float>(span) * fraction);
        };
        players_[0].connection = Connection::Playing;
        for (int32_t c = 1; c < playerCount_; ++c) {
            Player& p = players_[static_cast<size_t>(c)];
            // One roll decides both questions: below 0.25 the client joins late, from 0.25 to 0.45
            // he leaves, otherwise he stays. Nobody can be both. Clients 1 and 2 roll as well but
            // their result is ignored.
            const float roll = random_.Unit();
            if (c >= 3 && roll < 0.25f) {
                // Late joiner: connects as a spectator, picks a team a few seconds later.
                const int32_t connect = at(random_.Between(0.05f, 0.5f));
                // Until this change comes due he stays Away, which is where every Player starts.
                roster_.push_back({connect, c, RosterAction::Connect, 0});
                roster_.push_back(
                    {connect + random_.Range(1500, 6000), c, RosterAction::JoinTeam, p.team});
            } else {
                p.connection = Connection::Playing;
            }
            if (c >= 3 && roll >= 0.25f && roll < 0.45f) {
                const int32_t leave = at(random_.Between(0.3f, 0.85f));
                roster_.push_back({leave, c, RosterAction::Leave, 0});
                if (random_.Chance(0.5f)) {
                    // May fall after the end of a short match; ApplyRoster then never reaches it
                    // and the player simply stays away.
                    const int32_t back = leave + random_.Range(4000, 15000);
                    roster_.push_back({back, c, RosterAction::Connect, 0});
                    roster_.push_back(
                        {back + random_.Range(1000, 4000), c, RosterAction::JoinTeam, p.team});
                }
            }
        }
        if (playerCount_ >= 6) {
            // The last client only ever watches.
            Player& watcher = players_[static_cast<size_t>(playerCount_ - 1)];
            watcher.connection = Connection::Spectating;
            // Without this a planned join or return would turn the watcher into a player.
            std::erase_if(roster_, [&](const RosterChange& change) {
                return change.client == watcher.client;
            });
            // Client 1 changes sides half way through.
            roster_.push_back({at(0.5f), 1, RosterAction::JoinTeam, 2});
        }
        if (options_.everyonePlays) {
            // Drawn as above all the same, so that the rest of the match keeps its dice.
            roster_.clear();
            for (Player& p : players_)
                p.connection = Connection::Playing;
        }
        // ApplyRoster goes through the list once from the front, so it has to be in order of time.
        // The stable sort keeps changes of the same moment in the order they were planned.
        std::stable_sort(
            roster_.begin(), roster_.end(),
            [](const RosterChange& a, const RosterChange& b) { return a.time < b.time; });
        // Spawning comes last, when it is settled who plays from the start. Each spawn draws a
        // place, a delay and a goal, in client order.
        for (Player& p : players_) {
            if (p.active()) Spawn(p, startTime_);
        }
    }

    std::string ServerInfo() const {
        std::string info = "\\sv_hostname\\" + options_.host;
        info += "\\gamename\\";
        info += ModificationName(options_.mod);
        info += "\\mod_version\\";
        info += ModVersionOf(options_.mod);
        // The key is left out altogether when no map is given, so there is no empty value.
        if (!options_.map.empty()) info += "\\mapname\\" + options_.map;
        info += "\\sv_maxclients\\32\\timelimit\\20";
        return info;
    }

    // p.team already holds the side a spectator will join later, so it must not be announced as it
    // stands until he plays.
    static int32_t AnnouncedTeam(const Player& p) {
        return p.connection == Connection::Playing ? p.team : kTeamSpectator;
    }

    std::string PlayerConfig(const Player& p) const {
        return test::PlayerInfo(p.name, AnnouncedTeam(p)) + "\\c\\" + std::to_string(p.client % 6);
    }

    // Empty quotes clear the config string, which is how a leaving client is made known.
    std::string ConfigCommand(const Player& p, bool leaving) const {
        const std::string value = leaving ? std::string() : PlayerConfig(p);
        return "cs " + std::to_string(kPlayerConfigBase + p.client) + " \"" + value + "\"";
    }

    // Call it after the player's connection and team have been changed, since both the string and
    // the truth are taken from them at once. The command waits in commands_ for the snapshot at
    // the end of this step.
    void Announce(const Player& p, bool leaving) {
        commands_.push_back(ConfigCommand(p, leaving));
        RecordSpell(p, leaving);
    }

    // The spell the config string just sent starts, ending the one before.
    void RecordSpell(const Player& p, bool leaving) {
        if (truth_ == nullptr) return;
        // An index and not a pointer, because teams grows with every spell and may move its
        // elements.
        int32_t& open = openSpell_[static_cast<size_t>(p.client)];
        if (open >= 0) truth_->teams[static_cast<size_t>(open)].leaveTime = now_;
        open = -1;
        if (leaving) return;
        open = static_cast<int32_t>(truth_->teams.size());
        // The leave time stays empty for a spell that is still running when the demo ends.
        truth_->teams.push_back({p.client, AnnouncedTeam(p), now_, std::nullopt});
    }

    // Runs while now_ is still the start time, so the opening spells begin there. Spectators get a
    // config string too; clients who are away get none until they connect.
    void SendGamestate() {
        std::map<int, std::string> configs;
        configs[0] = ServerInfo();
        // Drawn even when given, so that the rest of the match stays the same.
        const int32_t drawnServerId = random_.Range(10000, 99999);
        configs[1] = "\\sv_serverid\\" + std::to_string(options_.serverId.value_or(drawnServerId));
        for (const Player& p : players_) {
            if (p.connection == Connection::Away) continue;
            configs[kPlayerConfigBase + p.client] = PlayerConfig(p);
            RecordSpell(p, false);
        }
        std::map<int32_t, EntityState> baselines;
        // Items never move: the state stored here is both the baseline and what every snapshot
        // repeats.
        for (int32_t i = 0; i < kItemCount; ++i) {
            EntityState item{};
            item.number = kFirstItemEntity + i;
            item.eType = 2;
            if (plan_ == nullptr) {
                item.pos.trBase = {static_cast<float>(random_.Range(-2200, 2200)),
                                   static_cast<float>(random_.Range(-2200, 2200)), 16.0f};
            } else {
                const Vec3 at = PointIn(PickArea(0));
                // PointIn gives the height of a standing player's origin, 24 above the floor;
                // taking off 8 puts the item 16 above it, the same height as in the arena.
                item.pos.trBase = {at.x, at.y, at.z - 8.0f};
            }
            item.modelindex = 10 + i;
            items_.push_back(item);
            baselines[item.number] = item;
        }
        for (int32_t i = 0; i < sceneryCount_; ++i) {
            scenery_.push_back(NewScenery(kFirstSceneryEntity + i));
            // Every other piece has a baseline: the rest arrive whole in the first snapshot.
            if (i % 2 == 0) baselines[scenery_.back().number] = scenery_.back();
        }
        match_.Gamestate(configs, baselines, recorder_);
    }

    // --- One snapshot ---------------------------------------------------------------

    void Step(bool first) {
        // Roster changes come first, so a player who joins now already moves and appears in this
        // snapshot. Players act in client order on shared state: someone shot dead by a lower
        // client number no longer acts in this step.
        ApplyRoster();
        for (Player& p : players_) {
            if (!p.active()) continue;
            if (p.dead) {
                // He appears at his spawn point in this snapshot and starts to move in the next.
                if (now_ >= p.respawnTime) Spawn(p, now_);
                continue;
            }
            Move(p);
            Fight(p);
            MaybeDieAlone(p);
        }
        if (random_.Chance(0.02f)) NoiseEvent();
        for (EntityState& piece : scenery_) {
            // One draw for each piece in each snapshot, from the scenery's own stream; with a
            // chance of 0 the pieces stay as they were created.
            if (sceneryRandom_.Chance(sceneryChance_)) ChangeScenery(piece);
        }
        SendSnapshot(first);
    }

    void ApplyRoster() {
        // Takes every change that has come due since the last snapshot, each exactly once, as
        // nextRoster_ only moves forward.
        while (nextRoster_ < roster_.size() && roster_[nextRoster_].time <= now_) {
            const RosterChange& change = roster_[nextRoster_++];
            Player& p = players_[static_cast<size_t>(change.client)];
            switch (change.action) {
                case RosterAction::Connect:
                    p.connection = Connection::Spectating;
                    Announce(p, false);
                    break;
                case RosterAction::JoinTeam:
                    // A client has to be connected before he can join a team.
                    if (p.connection == Connection::Away) break;
                    // The team is set before Spawn, which picks the place by it.
                    p.team = change.team;
                    p.connection = Connection::Playing;
                    Spawn(p, now_);
                    Announce(p, false);
                    break;
                case RosterAction::Leave:
                    // Anyone aiming at him lets go by himself: Fight drops a target that is no
                    // longer active.
                    p.connection = Connection::Away;
                    Announce(p, true);
                    break;
            }
        }
    }

    // Also used for the first appearance and for a change of team, so it resets all that belongs
    // to one life. Name, weapon, accuracy and skill stay.
    void Spawn(Player& p, int32_t time) {
        if (plan_ == nullptr) {
            const float side = p.team == 1 ? -1.0f : 1.0f;
            // Team 1 starts at negative x and team 2 at positive x, facing each other by the yaw
            // set below.
            p.x = std::round(side * random_.Between(1800.0f, 2300.0f));
            p.y = std::round(random_.Between(-1500.0f, 1500.0f));
            p.z = kStandZ;
        } else {
            p.area = PickArea(p.team);
            const Vec3 at = PointIn(p.area);
            p.x = at.x;
            p.y = at.y;
            p.z = at.z;
            p.path.clear();
        }
        p.yaw = p.team == 1 ? 0.0f : 180.0f;
        p.pitch = 0.0f;
        p.health = kSpawnHealth;
        p.dead = false;
        p.heldWeapon = p.primary.number;
        p.unarmedUntil = 0;
        p.ammo = 30;
        p.target = -1;
        p.burstLeft = 0;
        p.corpseShotsLeft = 0;
        // He holds his fire for at least 200 ms; PickTarget can only move this time later, not
        // earlier.
        p.nextShotTime = time + random_.Range(200, 1200);
        // Has to follow the new position, because a planned walk starts from p.area.
        PickGoal(p);
    }

    void PickGoal(Player& p) {
        if (plan_ != nullptr) {
            PlanWalk(p);
            return;
        }
        p.goalX = random_.Between(-kArenaHalfWidth, kArenaHalfWidth);
        p.goalY = random_.Between(-kArenaHalfWidth, kArenaHalfWidth);
    }

    // --- Walking on a layout ----------------------------------------------------------

    const Area& AreaOf(int32_t index) const { return plan_->areas[static_cast<size_t>(index)]; }

    // The margin comes off both sides in each direction. Both factors must stay positive,
    // otherwise the weights in PickArea make no sense.
    static float WalkableSize(const Area& a) {
        return (a.maxX - a.minX - 2.0f * kWallMargin) * (a.maxY - a.minY - 2.0f * kWallMargin);
    }

    // An area drawn in proportion to the ground it leaves to walk on (inside the margin):
    // any area (team 0), or one where the team spawns.
    int32_t PickArea(int32_t team) {
        // Two passes over the same filtered areas: the first adds up the sizes, the second takes
        // them off a roll below the total until it turns negative. With sizes 100 and 300 a draw
        // of 0.5 gives 200, then 100, then -200, so the second area is chosen.
        float total = 0.0f;
        int32_t last = 0;
        for (size_t i = 0; i < plan_->areas.size(); ++i) {
            if (team != 0 && plan_->areas[i].spawnTeam != team) continue;
            total += WalkableSize(plan_->areas[i]);
            last = static_cast<int32_t>(i);
        }
        float roll = random_.Unit() * total;
        for (size_t i = 0; i < plan_->areas.size(); ++i) {
            if (team != 0 && plan_->areas[i].spawnTeam != team) continue;
            roll -= WalkableSize(plan_->areas[i]);
            if (roll < 0.0f) return static_cast<int32_t>(i);
        }
        // Reached when float rounding leaves the roll at zero or above after the last area. If no
        // area belongs to the team, this is area 0.
        return last;
    }

    // A whole-unit point at least kWallMargin inside the area, at its height.
    Vec3 PointIn(int32_t index) {
        const Area& a = AreaOf(index);
        const float x = std::round(random_.Between(a.minX + kWallMargin, a.maxX - kWallMargin));
        const float y = std::round(random_.Between(a.minY + kWallMargin, a.maxY - kWallMargin));
        // Taken at the rounded point, so that on stairs the height belongs to the position that is
        // sent.
        return {x, y, FloorHeight(a, x, y)};
    }

    // The links of a shortest route (fewest areas) between two areas, in walking order;
    // false when there is none.
    bool Route(int32_t from, int32_t to, std::vector<const Link*>* route) const {
        // A breadth-first search over the links, which may be walked in both directions. From the
        // north gallery to the south one on Floors it finds the two bridge links. When from and to
        // are the same, the loop doesn't run and the route is empty but valid. The pointers handed
        // out point into the shared plan.
        const size_t count = plan_->areas.size();
        std::vector<const Link*> reachedBy(count, nullptr);
        std::vector<int32_t> cameFrom(count, -1);
        std::vector<int32_t> queue = {from};
        // Being its own predecessor marks the start as visited, while -1 means not reached yet.
        cameFrom[static_cast<size_t>(from)] = from;
        for (size_t head = 0; head < queue.size() && cameFrom[static_cast<size_t>(to)] < 0;
             ++head) {
            const int32_t here = queue[head];
            for (const Link& link : plan_->links) {
                const int32_t there =
                    link.from == here ? link.to : (link.to == here ? link.from : -1);
                if (there < 0 || cameFrom[static_cast<size_t>(there)] >= 0) continue;
                cameFrom[static_cast<size_t>(there)] = here;
                reachedBy[static_cast<size_t>(there)] = &link;
                queue.push_back(there);
            }
        }
        if (cameFrom[static_cast<size_t>(to)] < 0) return false;
        route->clear();
        // Follows the predecessors back from the goal, which gives the links in reverse; hence the
        // turn afterwards.
        for (int32_t at = to; at != from; at = cameFrom[static_cast<size_t>(at)])
            route->push_back(reachedBy[static_cast<size_t>(at)]);
        std::reverse(route->begin(), route->end());
        return true;
    }

    // A new goal somewhere on the layout and the walk to it: straight lines, each inside
    // one area, from link to link.
    void PlanWalk(Player& p) {
        int32_t goalArea = PickArea(0);
        std::vector<const Link*> route;
        if (!Route(p.area, goalArea, &route)) {
            // With no way there, the goal moves into the area he stands in, which needs no link,
            // so there is always a walk.
            goalArea = p.area;
            route.clear();
        }
        const Vec3 goal = PointIn(goalArea);
        p.path.clear();
        int32_t here = p.area;
        for (const Link* link : route) {
            // The stretch up to a link is walked in the area before it; only then does the next
            // area begin. From the north to the south gallery this gives (0, 1216) in area 1, (0,
            // -1216) in area 3, and the goal in area 2. Areas are boxes, so a straight line
            // between two points of one never leaves it.
            p.path.push_back({link->x, link->y, here});
            here = link->from == here ? link->to : link->from;
        }
        p.path.push_back({goal.x, goal.y, goalArea});
    }

    void Walk(Player& p) {
        if (p.path.empty()) PlanWalk(p);
        // A copy, because the erase below would leave a reference dangling.
        const Waypoint next = p.path.front();
        // Set before the height is taken, as areas lie above one another and x and y alone don't
        // say which floor he is on.
        p.area = next.area;
        const float engagedScale = p.target >= 0 ? 0.4f : 1.0f;
        const float step = kRunSpeed * engagedScale * (kSnapshotInterval / 1000.0f);
        const float dx = next.x - p.x;
        const float dy = next.y - p.y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        // When he already stands on the waypoint the old speed stays, and the division by zero is
        // avoided; the next test then counts the waypoint as reached.
        if (distance > 0.0f) {
            p.speedX = dx / distance * kRunSpeed * engagedScale;
            p.speedY = dy / distance * kRunSpeed * engagedScale;
        }
        // Stops exactly on the waypoint instead of overshooting, even if that makes this step a
        // short one. Turning only at the waypoints keeps him inside the areas.
        if (distance <= step) {
            p.x = next.x;
            p.y = next.y;
            p.path.erase(p.path.begin());
        } else {
            // Positions stay whole numbers. Even the slow step of 5.2 moves at least 3.7 along the
            // longer axis, which rounds to 4, so he can't get stuck through rounding.
            p.x = std::round(p.x + dx / distance * step);
            p.y = std::round(p.y + dy / distance * step);
        }
        p.z = FloorHeight(AreaOf(p.area), p.x, p.y);
    }

    void Move(Player& p) {
        if (plan_ != nullptr) {
            Walk(p);
        } else {
            const float dx = p.goalX - p.x;
            const float dy = p.goalY - p.y;
            const float distance = std::sqrt(dx * dx + dy * dy);
            // The new goal counts from the next step on; this one still uses the direction worked
            // out above.
            if (distance < 40.0f) PickGoal(p);
            const float engagedScale = p.target >= 0 ? 0.4f : 1.0f;
            const float step = kRunSpeed * engagedScale * (kSnapshotInterval / 1000.0f);
            // Keeps the division away from zero when he stands on the old goal.
            if (distance > 1.0f) {
                p.speedX = dx / distance * kRunSpeed * engagedScale;
                p.speedY = dy / distance * kRunSpeed * engagedScale;
                p.x = std::round(p.x + dx / distance * step);
                p.y = std::round(p.y + dy / distance * step);
            }
        }
        // With a target the view is left to AimAt, which Fight calls after this.
        if (p.target < 0) {
            // Look where we run, with a little wandering.
            const float heading = std::atan2(p.speedY, p.speedX) * 57.29578f;
            p.yaw = heading + random_.Between(-20.0f, 20.0f);
            p.pitch = random_.Between(-5.0f, 5.0f);
        }
        // Now and then put the gun away for a grenade, a tool or the knife.
        if (p.heldWeapon == p.primary.number && random_.Chance(0.004f)) {
            p.heldWeapon = kUnarmedWeapons[static_cast<size_t>(
                random_.Range(0, static_cast<int32_t>(kUnarmedWeapons.size()) - 1))];
            p.unarmedUntil = now_ + random_.Range(800, 3000);
        } else if (!p.armed() && now_ >= p.unarmedUntil) {
            p.heldWeapon = p.primary.number;
        }
    }

    // Height counts too, so a player 256 units above is never closer than that.
    float Distance(const Player& a, const Player& b) const {
        const float dx = a.x - b.x;
        const float dy = a.y - b.y;
        const float dz = a.z - b.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }

    Player* PlayerAt(int32_t client) {
        if (client < 0 || client >= playerCount_) return nullptr;
        return &players_[static_cast<size_t>(client)];
    }

    // The wobble is only for show: whether a shot hits is decided by dice in Shoot, not by these
    // angles.
    void AimAt(Player& shooter, const Player& target) {
        const float yaw = std::atan2(target.y - shooter.y, target.x - shooter.x) * 57.29578f;
        shooter.yaw = yaw + random_.Between(-6.0f, 6.0f);
        shooter.pitch = random_.Between(-3.0f, 3.0f);
    }

    // A delay drawn for the player, shortened by his skill (lengthened below 1).
    static int32_t Hastened(int32_t ms, const Player& p) {
        // A skill of 2 turns 300 ms into 150, a skill of 0.5 into 600. The shortcut for 1 returns
        // the drawn number untouched, without a trip through float.
        return p.skill == 1.0f ? ms : static_cast<int32_t>(static_cast<float>(ms) / p.skill);
    }

    // The nearest living enemy within range, judged by distance alone; of two equally near, the
    // lower client number wins.
    void PickTarget(Player& shooter) {
        int32_t best = -1;
        float bestDistance = kEngageDistance;
        for (const Player& other : players_) {
            if (!other.active() || other.dead || other.team == shooter.team) continue;
            const float d = Distance(shooter, other);
            if (d < bestDistance) {
                best = other.client;
                bestDistance = d;
            }
        }
        // A skilled player engages sooner and fires his first shot sooner.
        if (best >= 0 && random_.Chance(std::min(1.0f, 0.25f * shooter.skill))) {
            shooter.target = best;
            shooter.corpseShotsLeft = 0;
            shooter.burstLeft = random_.Range(3, 12);
            // The later of the two times counts, so switching targets doesn't cut short a reload
            // or the pause after spawning.
            shooter.nextShotTime =
                std::max(shooter.nextShotTime, now_ + Hastened(random_.Range(0, 300), shooter));
        }
    }

    void Fight(Player& shooter) {
        // A body is kept as target only while corpse shots remain. Those are granted only by a
        // kill of his own, so a target killed by somebody else is dropped at once.
        Player* target = PlayerAt(shooter.target);
        if (target != nullptr &&
            (!target->active() || (target->dead && shooter.corpseShotsLeft <= 0))) {
            shooter.target = -1;
            target = nullptr;
        }
        if (target == nullptr) {
            PickTarget(shooter);
            // Even if a target has just been found, aiming begins with the next snapshot.
            return;
        }
        AimAt(shooter, *target);
        if (!shooter.armed() || now_ < shooter.nextShotTime) return;

        Shoot(shooter, *target);
        // Sets the plain interval first; the end of a burst, and then an empty magazine, replace
        // it with a longer pause. With both at once the reload counts, being the last to write.
        shooter.nextShotTime = now_ + shooter.primary.fireInterval;
        if (--shooter.burstLeft <= 0) {
            shooter.burstLeft = random_.Range(3, 12);
            shooter.nextShotTime = now_ + Hastened(random_.Range(300, 1200), shooter);
            if (random_.Chance(0.3f)) shooter.target = -1;
        }
        if (--shooter.ammo <= 0) {
            shooter.ammo = 30;
            shooter.nextShotTime = now_ + 1500;  // reloading
        }
    }

    void Shoot(Player& shooter, Player& target) {
        const float distance = Distance(shooter, target);
        // Falls with distance but never below 5 in 100. With an accuracy of 0.5 at 1040 units it
        // is 0.5 * (1 - 1040 / 4160) = 0.375.
        const float hitChance =
            std::max(0.05f, shooter.accuracy * (1.0f - distance / (kEngageDistance * 1.6f)));
        // Shots at a body send impacts but do no damage and can't kill again.
        if (target.dead) {
            // Still firing at the body.
            --shooter.corpseShotsLeft;
            if (random_.Chance(hitChance)) {
                FleshImpact(shooter, target, false);
            } else {
                WallImpact(shooter, target);
            }
            return;
        }
        if (!random_.Chance(hitChance)) {
            // A miss close to a team mate sometimes strikes him instead. This sends an impact on
            // him but takes no health.
            Player* mate = TeamMateNear(shooter, target);
            if (mate != nullptr && random_.Chance(0.25f)) {
                FleshImpact(shooter, *mate, false);
            } else {
                WallImpact(shooter, target);
            }
            return;
        }
        const bool head = random_.Chance(shooter.headRate);
        // The impact has to go out before the health is reduced: FleshImpact counts a hit on an
        // enemy only while he is alive, so the killing shot would otherwise be missed.
        FleshImpact(shooter, target, head);
        const float impactDistance = distance;  // the impact lies at the target
        target.health -= BulletDamage(shooter.primary, head, impactDistance);
        if (target.health <= 0) {
            Kill(target, shooter.client, shooter.primary.meansOfDeath);
            // Half the kills are followed by one to three shots at the body; with 0, Fight lets go
            // of the target in the next step.
            shooter.corpseShotsLeft = random_.Chance(0.5f) ? random_.Range(1, 3) : 0;
        }
    }

    // Returns the first match by client number, not the nearest.
    Player* TeamMateNear(const Player& shooter, const Player& target) {
        for (Player& mate : players_) {
            if (!mate.active() || mate.client == shooter.client || mate.team != shooter.team) {
                continue;
            }
            if (Distance(mate, target) < kTeamHitRadius) return &mate;
        }
        return nullptr;
    }

    // Marks the victim and plans his return; the health is the caller's business, and he keeps his
    // place until he respawns.
    void Kill(Player& victim, int32_t attacker, int32_t meansOfDeath) {
        victim.dead = true;
        victim.deathTime = now_;
        victim.target = -1;
        // The next reinforcement wave of the team, at least a few seconds away.
        const int32_t offset = victim.team == 1 ? 0 : kRespawnWave / 2;
        // Team 2's waves run 7500 ms behind team 1's. At 20000, team 1's next wave is 30000. Team
        // 2's would be 22500, but that is only 2500 ms away and under the minimum, so it becomes
        // 37500.
        int32_t wave = ((now_ - offset) / kRespawnWave + 1) * kRespawnWave + offset;
        if (wave - now_ < kMinDeadTime) wave += kRespawnWave;
        victim.respawnTime = wave;
        Obituary(victim.client, attacker, meansOfDeath);
    }

    // Rare deaths without an enemy: one's own grenade or a fall.
    void MaybeDieAlone(Player& p) {
        // The odds apply to every snapshot a living player goes through: 0.0001 is about one death
        // in 500 seconds of play. A self-kill names the victim as attacker, a fall names the
        // world.
        if (random_.Chance(0.0001f)) {
            p.health = -random_.Range(1, 40);
            Kill(p, p.client, kMeansSelfkill);
        } else if (random_.Chance(0.00006f)) {
            p.health = 0;
            Kill(p, kWorldEntity, kMeansFalling);
        }
    }

    // --- Scenery --------------------------------------------------------------------

    // Four kinds by number: movers, rotators, lights and doors.
    EntityState NewScenery(int32_t number) {
        Random& r = sceneryRandom_;
        EntityState e{};
        e.number = number;
        // The kind follows from the number, and ChangeScenery picks its case by the same
        // remainder, so the two have to agree.
        e.eType = 4 + number % 4;
        // Braced lists are evaluated from left to right, so these draws have one order under every
        // compiler. As arguments of a plain function call they would not.
        e.pos.trBase = {r.Between(-2000.0f, 2000.0f), r.Between(-2000.0f, 2000.0f),
                        static_cast<float>(r.Range(0, 300))};
        e.origin = e.pos.trBase;
        e.modelindex = r.Range(20, 200);
        e.solid = r.Range(0, 0xFFFFFF);
        return e;
    }

    void ChangeScenery(EntityState& e) {
        Random& r = sceneryRandom_;
        switch (e.number % 4) {
            case 0:  // a mover: fractional positions, in the full float form
                e.pos.trType = 2;
                e.pos.trTime = now_;
                e.pos.trBase.x += r.Between(-8.0f, 8.0f);
                e.pos.trBase.y += r.Between(-8.0f, 8.0f);
                e.pos.trDelta = {r.Between(-50.0f, 50.0f), r.Between(-50.0f, 50.0f), 0.0f};
                break;
            case 1:  // a rotator: angles, now whole and now fractional
                e.apos.trType = 3;
                e.apos.trTime = now_;
                // Both forms are produced on purpose, whole degrees and fractions; the angle is
                // copied to angles so that the two fields stay equal.
                e.apos.trBase.y =
                    r.Chance(0.5f) ? static_cast<float>(r.Range(0, 359)) : r.Between(0.0f, 360.0f);
                e.angles.y = e.apos.trBase.y;
                break;
            case 2:  // a light: frame, light and sound
                // Wraps within 16 bits, so 65535 is followed by 0.
                e.frame = (e.frame + 1) & 0xFFFF;
                // The top bit is masked away to keep the signed value from going negative.
                e.constantLight = static_cast<int32_t>(r.Next() & 0x7FFFFFFF);
                e.loopSound = r.Range(0, 255);
                break;
            default:  // a door: whole-number steps, its state bits and timer
                e.origin.z = static_cast<float>(r.Range(0, 300));
                // Flips the bit at every change, so the field differs from the snapshot before
                // each time.
                e.eFlags ^= 0x40;
                e.time2 = now_;
                break;
        }
    }

    // --- Events ---------------------------------------------------------------------

    int32_t AllocateEventEntity() {
        // The lowest number that is neither in use nor still resting after its last event. It is
        // marked at once, so a second call in the same step gets another one. Whoever takes a
        // number has to pass it to Launch, because only RetireEvents gives it back.
        for (int32_t n = kFirstEventEntity + sceneryCount_; n <= kLastEventEntity; ++n) {
            if (!entityInUse_[static_cast<size_t>(n)] &&
                entityFreeAt_[static_cast<size_t>(n)] <= now_) {
                entityInUse_[static_cast<size_t>(n)] = true;
                return n;
            }
        }
        // No number left; the callers then leave the event out.
        return -1;
    }

    EntityState NewEvent(int32_t number, int32_t event, Vec3 position) {
        EntityState e{};
        e.number = number;
        e.eType = numbering_.eventTypeBase + event;
        e.pos.trBase = position;
        e.pos.trTime = now_;
        return e;
    }

    // The state is copied, so fill in every field before the call.
    void Launch(const EntityState& state) { live_.push_back({state, random_.Range(2, 3)}); }

    // Head impacts lie 44 to 52 above the origin and body impacts 10 to 36, so the height alone
    // tells them apart.
    Vec3 ImpactOn(const Player& target, bool head) {
        return {target.x + random_.Between(-12.0f, 12.0f),
                target.y + random_.Between(-12.0f, 12.0f),
                target.z + (head ? random_.Between(44.0f, 52.0f) : random_.Between(10.0f, 36.0f))};
    }

    // Sends one impact on an enemy, a team mate or a body, and keeps the signs by which each
    // modification shows a headshot. The hit counts as an enemy's only while the target is alive.
    void FleshImpact(Player& shooter, const Player& target, bool head) {
        const int32_t first = AllocateEventEntity();
        // Without an impact the recording player's counters stay as they are too, so they never
        // count a hit the demo doesn't show.
        if (first < 0) return;
        const bool enemyHit = !target.dead && target.team != shooter.team;
        const bool recorded = shooter.client == recorder_ && enemyHit;
        EntityState e = FleshHitEvent(options_.mod, first, shooter.client, target.client,
                                      ImpactOn(target, head), head ? kHitKindHead : kHitKindBody);
        e.pos.trTime = now_;
        switch (options_.mod) {
            case Modification::Etpro:
                break;  // the impact itself carries the hit kind
            case Modification::Jaymod:
                // The recording player's hit counter: headshots in the low four bits,
                // other hits above them.
                if (recorded) {
                    int32_t& counter = recorderHitCounter_;
                    // The low four bits wrap on their own: from 0x2F a headshot gives 0x20, not
                    // 0x30, and a body hit gives 0x3F. A headshot must not carry into the count of
                    // other hits.
                    counter = head ? (counter & ~0xF) | ((counter + 1) & 0xF) : counter + 16;
                }
                break;
            case Modification::Silent:
                // Bit 1: the recording player's last hit was a headshot, bit 2: a body hit.
                if (recorded) {
                    // The bits above the lowest two count the hits, so two hits of the same kind
                    // in a row still change the value. From 0 a body hit gives 6, and a headshot
                    // after it gives 9.
                    recorderHitBits_ = ((recorderHitBits_ >> 2) + 1) << 2 | (head ? 1 : 2);
                }
                break;
            case Modification::Etpub:
                if (head && enemyHit) {
                    // The marker takes whichever of the two numbers the dice give it, so
                    // it stands before or after the impact in the snapshot.
                    const int32_t second = AllocateEventEntity();
                    // If no second number is free, the impact goes out without its marker.
                    if (second >= 0) {
                        const bool markerFirst = random_.Chance(0.5f);
                        // Both numbers are used whichever way the dice fall. Frames are sorted by
                        // number, so the swap alone decides which of the two comes first.
                        e.number = markerFirst ? second : first;
                        Launch(HeadshotMarker(markerFirst ? first : second, shooter.client));
                    }
                }
                break;
        }
        Launch(e);
    }

    EntityState HeadshotMarker(int32_t number, int32_t shooter) {
        EntityState marker = EtpubHeadshotMarker(number, shooter);
        marker.pos.trTime = now_;
        return marker;
    }

    void WallImpact(const Player& shooter, const Player& target) {
        const int32_t number = AllocateEventEntity();
        if (number < 0) return;
        // Near the target but off it, and never below height 0.
        const Vec3 point = {target.x + random_.Between(-90.0f, 90.0f),
                            target.y + random_.Between(-90.0f, 90.0f),
                            std::max(0.0f, target.z + random_.Between(-24.0f, 60.0f))};
        EntityState e = WallHitEvent(options_.mod, number, shooter.client, point);
        e.pos.trTime = now_;
        // Etpro skips the draw, so from the first wall hit on the same seed gives a different
        // match there than under the others.
        if (options_.mod != Modification::Etpro) e.eventParm = random_.Range(0, 7);  // surface
        Launch(e);
    }

    void Obituary(int32_t victim, int32_t attacker, int32_t meansOfDeath) {
        const int32_t number = AllocateEventEntity();
        // The victim is dead all the same, but the truth leaves the death out as well, so that it
        // lists the deaths the demo holds.
        if (number < 0) return;
        EntityState e = ObituaryEvent(options_.mod, number, victim, attacker, meansOfDeath);
        e.pos.trTime = now_;
        Launch(e);
        if (truth_ != nullptr) truth_->deaths.push_back({now_, victim, attacker, meansOfDeath});
    }

    // Sounds and other events that carry no statistics; under etpub some share the
    // headshot marker's event number with another parameter.
    void NoiseEvent() {
        const int32_t number = AllocateEventEntity();
        if (number < 0) return;
        // The draw is made only under etpub, thanks to the order of the two conditions.
        const bool marker = options_.mod == Modification::Etpub && random_.Chance(0.5f);
        EntityState e =
            NewEvent(number, marker ? kEtpubMarkerEvent : kNoiseEvent,
                     {random_.Between(-2000.0f, 2000.0f), random_.Between(-2000.0f, 2000.0f), 0});
        e.eventParm = marker ? random_.Range(1, 30) : random_.Range(0, 255);
        Launch(e);
    }

    // --- Snapshot -------------------------------------------------------------------

    static float QuantizeAngle(float degrees) {
        // Wraps into 0 .. 360 and snaps to one of 65536 steps, so -90 becomes 270, or 49152 steps.
        // The mask catches what rounds up to a full turn: 359.999 gives 65536 steps and so 0.
        const float wrapped = degrees - 360.0f * std::floor(degrees / 360.0f);
        const int32_t units =
            static_cast<int32_t>(std::lround(wrapped * 65536.0f / 360.0f)) & 0xFFFF;
        return static_cast<float>(units) * (360.0f / 65536.0f);
    }

    // Angles are quantized here already, so the truth, which is read from this state, holds the
    // same values as the demo.
    EntityState PlayerEntityOf(const Player& p) const {
        EntityState e = test::PlayerEntity(p.client, {p.x, p.y, p.z},
                                           {QuantizeAngle(p.pitch), QuantizeAngle(p.yaw), 0.0f},
                                           p.heldWeapon, p.dead);
        e.pos.trType = 1;
        e.pos.trTime = now_ - kSnapshotInterval;
        e.pos.trDelta =
            p.dead ? Vec3{0, 0, 0} : Vec3{std::round(p.speedX), std::round(p.speedY), 0};
        e.legsAnim = p.dead ? 7 : (p.target >= 0 ? 3 : 1);
        e.torsoAnim = p.dead ? 7 : (p.target >= 0 ? 12 : 10);
        e.teamNum = p.team;
        e.groundEntityNum = kWorldEntity;
        return e;
    }

    // The counterpart of PlayerEntityOf for the recording client; the two describe death and
    // movement in different fields, and a change to one usually calls for the same in the other.
    PlayerState RecorderState() const {
        const Player& p = players_[static_cast<size_t>(recorder_)];
        PlayerState ps{};
        ps.commandTime = now_ - 8;
        ps.pm_type = p.dead ? 3 : 0;
        ps.origin = {p.x, p.y, p.z};
        ps.velocity = p.dead ? Vec3{0, 0, 0} : Vec3{std::round(p.speedX), std::round(p.speedY), 0};
        ps.gravity = 800;
        ps.speed = 320;
        ps.eFlags = p.dead ? 1 : 0;
        ps.clientNum = recorder_;
        ps.weapon = p.heldWeapon;
        ps.viewangles = {QuantizeAngle(p.pitch), QuantizeAngle(p.yaw), 0.0f};
        ps.viewheight = p.dead ? -16 : 40;
        ps.statusValues[0] = p.health;
        ps.statusValues[6] = kSpawnHealth;
        // Only hits under Silent change this value and only those under Jaymod the next one; under
        // the other modifications they stay 0.
        ps.extraValues[13] = recorderHitBits_;
        ps.extraValues2[0] = recorderHitCounter_;
        ps.slotValues[static_cast<size_t>(p.primary.number)] = p.ammo;
        ps.slotValues[static_cast<size_t>(kSidearm.number)] = 8;
        ps.teamNum = p.team;
        return ps;
    }

    // Reads from the finished state and not from Player, so the truth shows rounded positions and
    // quantized angles just as they are sent.
    static TruthSample SampleOf(const EntityState& e) {
        return {.client = e.clientNum,
                .playerState = false,
                .position = e.pos.trBase,
                .yaw = e.apos.trBase.y,
                .pitch = e.apos.trBase.x,
                .dead = (e.eFlags & 1) != 0,
                .weapon = e.weapon};
    }

    static TruthSample SampleOf(const PlayerState& ps) {
        return {.client = ps.clientNum,
                .playerState = true,
                .position = ps.origin,
                .yaw = ps.viewangles.y,
                .pitch = ps.viewangles.x,
                .dead = ps.pm_type == 3,
                .weapon = ps.weapon};
    }

    void SendSnapshot(bool first) {
        test::SnapshotFrame frame;
        frame.serverTime = now_;
        frame.playerState = RecorderState();
        TruthSnapshot* truth = nullptr;
        // The pointer goes into a growing vector and is good only until the next snapshot is
        // added, hence only within this call.
        if (truth_ != nullptr) truth = &truth_->snapshots.emplace_back(TruthSnapshot{now_, {}});
        for (const Player& p : players_) {
            // The recording player travels as the player state, not as an entity.
            if (p.client == recorder_) {
                if (truth != nullptr) truth->players.push_back(SampleOf(frame.playerState));
                continue;
            }
            // Spectators and clients who are away have no entity, and the truth doesn't list them
            // for this snapshot either.
            if (!p.active()) continue;
            frame.entities.push_back(PlayerEntityOf(p));
            if (truth != nullptr) truth->players.push_back(SampleOf(frame.entities.back()));
        }
        for (const EntityState& item : items_)
            frame.entities.push_back(item);
        for (const EntityState& piece : scenery_)
            frame.entities.push_back(piece);
        for (LiveEvent& event : live_)
            frame.entities.push_back(event.state);
        // Events are kept in the order of their launch and their numbers are reused, so the list
        // isn't in order by itself. Numbers are unique within a frame, so the sort has only one
        // result.
        std::sort(frame.entities.begin(), frame.entities.end(),
                  [](const EntityState& a, const EntityState& b) { return a.number < b.number; });

        // Commands go out either way in this step, alone or with the snapshot, and are cleared on
        // both paths so that none is sent twice. The draw is made only when there are any.
        if (!commands_.empty() && random_.Chance(0.3f)) {
            // Commands in a message of their own: the snapshot then deltas across it.
            for (const std::string& command : commands_)
                match_.ServerCommand(command);
            commands_.clear();
        }
        if (!commands_.empty()) {
            match_.SnapshotWithCommands(commands_, frame);
            commands_.clear();
        } else {
            // Now and then the server sends a whole snapshot instead of a delta.
            match_.Snapshot(frame, first || random_.Chance(0.002f));
        }
        // Must come after sending: an event uses up one of its snapshots only once it has been in
        // it.
        RetireEvents();
    }

    // A number whose event has ended rests for a second before it is handed out again, so a new
    // event isn't taken for the old one going on. The finished events are removed in a second
    // pass, as the loop must not erase while it runs.
    void RetireEvents() {
        for (LiveEvent& event : live_) {
            if (--event.snapshotsLeft > 0) continue;
            const auto number = static_cast<size_t>(event.state.number);
            entityInUse_[number] = false;
            entityFreeAt_[number] = now_ + kEntityReuseDelay;
        }
        std::erase_if(live_, [](const LiveEvent& event) { return event.snapshotsLeft <= 0; });
    }

    const MatchOptions options_;
    const std::vector<std::string> names_;
    const EventNumbering numbering_;
    Random random_;
    // Members are initialised in the order they are declared, and the recorder's limit uses this
    // count, so it has to stay above recorder_.
    const int32_t playerCount_;
    const int32_t snapshotCount_;
    const int32_t sceneryCount_;
    const float sceneryChance_;
    // Must stay separate from random_: the amount of scenery and its changes then have no
    // influence on what the players do.
    Random sceneryRandom_;
    const int32_t startTime_;
    const int32_t recorder_;        // the client whose view the demo holds
    const LayoutPlan* const plan_;  // null in the arena
    MatchTruth* const truth_;       // null when not asked for
    std::vector<EntityState> scenery_;

    test::MatchEncoder match_;
    std::vector<Player> players_;
    std::vector<RosterChange> roster_;
    // Index of the first roster change not yet applied.
    size_t nextRoster_ = 0;
    std::vector<std::string> commands_;
    std::vector<EntityState> items_;
    std::vector<LiveEvent> live_;
    // Both arrays are indexed by entity number; 1024 covers everything up to kLastEventEntity.
    std::array<bool, 1024> entityInUse_{};
    std::array<int32_t, 1024> entityFreeAt_{};
    int32_t now_;
    int32_t recorderHitCounter_ = 0;
    int32_t recorderHitBits_ = 0;
    std::array<int32_t, kMaxPlayers> openSpell_{};  // each client's spell in truth_->teams
};

}  // namespace

// The one place where event numbers differ between modifications; Etpro and Etpub share theirs.
// The simulation and the public event builders both read it, so a change here reaches both.
EventNumbering NumberingOf(Modification mod) {
    switch (mod) {
        case Modification::Jaymod:
            return {64, 83, 35, 91};
        case Modification::Silent:
            return {61, 56, 57, 63};
        case Modification::Etpro:
        case Modification::Etpub:
            break;
    }
    return {61, 57, 58, 70};
}

namespace {

// An event is an entity whose type is the modification's base plus the event number; all other
// fields start at zero.
EntityState EventOf(Modification mod, int32_t number, int32_t event) {
    EntityState e{};
    e.number = number;
    e.eType = NumberingOf(mod).eventTypeBase + event;
    return e;
}

}  // namespace

// Etpro carries shooter, target and hit kind in fields of its own, the others in otherEntityNum
// and eventParm. For those etproKind is ignored, and a headshot has to be shown by other means.
// The time is left at 0 for the caller to set.
EntityState FleshHitEvent(Modification mod, int32_t number, int32_t shooter, int32_t target,
                          Vec3 impact, int32_t etproKind) {
    EntityState e = EventOf(mod, number, NumberingOf(mod).bulletHitFlesh);
    e.pos.trBase = impact;
    if (mod == Modification::Etpro) {
        e.eFlags = shooter;
        e.apos.trTime = target;
        e.apos.trDuration = etproKind;
    } else {
        e.otherEntityNum = shooter;
        e.eventParm = target;
    }
    return e;
}

// eventParm stays 0 here; the simulation fills it in afterwards for the modifications other than
// Etpro.
EntityState WallHitEvent(Modification mod, int32_t number, int32_t shooter, Vec3 impact) {
    EntityState e = EventOf(mod, number, NumberingOf(mod).bulletHitWall);
    e.pos.trBase = impact;
    if (mod == Modification::Etpro) {
        e.eFlags = shooter;
    } else {
        e.otherEntityNum = shooter;
    }
    return e;
}

// Carries no position. Etpro again has its own fields, including both time fields, so don't use
// those as times when reading its obituaries.
EntityState ObituaryEvent(Modification mod, int32_t number, int32_t victim, int32_t attacker,
                          int32_t meansOfDeath) {
    EntityState e = EventOf(mod, number, NumberingOf(mod).obituary);
    if (mod == Modification::Etpro) {
        e.time = victim;
        e.time2 = attacker;
        e.eFlags = meansOfDeath;
    } else {
        e.otherEntityNum = victim;
        e.otherEntityNum2 = attacker;
        e.eventParm = meansOfDeath;
    }
    return e;
}

// The shooter is in teamNum and not in otherEntityNum as with the impacts.
EntityState EtpubHeadshotMarker(int32_t number, int32_t shooter, int32_t parm) {
    EntityState e = EventOf(Modification::Etpub, number, kEtpubMarkerEvent);
    e.eventParm = parm;
    e.teamNum = shooter;
    return e;
}

const char* ModificationName(Modification mod) {
    switch (mod) {
        case Modification::Jaymod:
            return "jaymod";
        case Modification::Silent:
            return "silent";
        case Modification::Etpub:
            return "etpub";
        case Modification::Etpro:
            break;
    }
    return "etpro";
}

// Accepts exactly the names ModificationName gives, in lower case. When none fits, *mod keeps its
// value. A new modification has to be added to this list as well.
bool ParseModification(std::string_view text, Modification* mod) {
    for (const Modification candidate :
         {Modification::Etpro, Modification::Jaymod, Modification::Silent, Modification::Etpub}) {
        if (text == ModificationName(candidate)) {
            *mod = candidate;
            return true;
        }
    }
    return false;
}

// The reference stays good for the rest of the program, and the index in this list is what links
// use.
const std::vector<Area>& LayoutAreas(Layout layout) {
    return PlanOf(layout).areas;
}

const std::vector<Link>& LayoutLinks(Layout layout) {
    return PlanOf(layout).links;
}

float FloorHeight(const Area& area, float x, float y) {
    // An empty ramp range counts as flat, which also avoids a division by zero.
    if (area.rise == Rise::Flat || area.rampFrom == area.rampTo) return area.minZ;
    const float along = area.rise == Rise::AlongX ? x : y;
    // Works for ramps in either direction, because numerator and denominator change sign together:
    // on the east stairs y -576 gives -320 / -640 = 0.5. Outside the ramp the clamp makes level
    // landings.
    const float t = std::clamp((along - area.rampFrom) / (area.rampTo - area.rampFrom), 0.0f, 1.0f);
    return area.minZ + (area.maxZ - area.minZ) * t;
}

// Borders belong to the area, and where several fit, the first in the plan is returned. On Floors
// (0, 1216) lies in the hall, the north gallery and the bridge: at height 24 it is the hall, at
// 280 the gallery, and at a height between them the result is null.
const Area* AreaAt(Layout layout, Vec3 position) {
    for (const Area& area : LayoutAreas(layout)) {
        if (position.x < area.minX || position.x > area.maxX || position.y < area.minY ||
            position.y > area.maxY) {
            continue;
        }
        if (std::fabs(position.z - FloorHeight(area, position.x, position.y)) <= 0.5f) return &area;
    }
    return nullptr;
}

const char* LayoutName(Layout layout) {
    switch (layout) {
        case Layout::Rooms:
            return "rooms";
        case Layout::Corridors:
            return "corridors";
        case Layout::Floors:
            return "floors";
        case Layout::Arena:
            break;
    }
    return "arena";
}

// Exact, case-sensitive match against LayoutName; on failure *layout is left alone.
bool ParseLayout(std::string_view text, Layout* layout) {
    for (const Layout candidate :
         {Layout::Arena, Layout::Rooms, Layout::Corridors, Layout::Floors}) {
        if (text == LayoutName(candidate)) {
            *layout = candidate;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Seasons.

namespace {

constexpr int64_t kLastSeasonDay = 2557 * 1000;  // in the year 8970: 4 digits to the end

// A map name for each layout: the arena's is the generator's default.
constexpr std::array<const char*, 4> kSeasonMaps = {"quarry_yard", "mill_rooms", "sluice_corridors",
                                                    "granary_floors"};

// Leaves out each '^' with the character after it, so "^1Ash^7fall" becomes "Ashfall". A '^' at
// the very end is kept, as skipping past it would run over the terminator.
std::string PlainName(const char* name) {
    std::string plain;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '^' && c[1] != '\0') {
            ++c;
        } else {
            plain += *c;
        }
    }
    return plain;
}

// Expects a time that isn't negative. 72000 seconds with the arena's map give
// "1970-01-01-200000-quarry_yard.dem". The fixed widths make the names sort by time as long as
// years have four digits.
std::string SeasonFileName(int64_t startSeconds, const std::string& map) {
    const int64_t days = startSeconds / 86400;
    const int64_t inDay = startSeconds % 86400;
    const CivilDate date = CivilFromDays(days);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld-%02lld%02lld%02lld-",
                  static_cast<long long>(date.year), static_cast<long long>(date.month),
                  static_cast<long long>(date.day), static_cast<long long>(inDay / 3600),
                  static_cast<long long>(inDay / 60 % 60), static_cast<long long>(inDay % 60));
    return text + map + ".dem";
}

}  // namespace

// Depends on the seed, the pool size and the skill range alone, so the same pool can be had again
// without planning the matches.
std::vector<SeasonPlayer> SeasonPool(const SeasonOptions& options) {
    const int32_t size = std::clamp(options.pool, kMinPlayers, kMaxPool);
    Random random(options.seed * 0xD1B54A32D192ED03ull + 0x5EA5011ull);
    std::vector<SeasonPlayer> pool(static_cast<size_t>(size));
    std::vector<double> skills(pool.size());
    // Spaces the skills evenly with both ends included: 11 players from 0.5 to 1.5 are 0.1 apart.
    // This relies on kMinPlayers being at least 2, or size - 1 could be zero.
    const double step = (options.maxSkill - options.minSkill) / static_cast<double>(size - 1);
    for (int32_t i = 0; i < size; ++i) {
        skills[static_cast<size_t>(i)] =
            std::round((options.minSkill + step * static_cast<double>(i)) * 1000.0) / 1000.0;
    }
    // Shuffled so that a player's place in the list of names says nothing about his skill.
    for (int32_t i = size - 1; i > 0; --i)
        std::swap(skills[static_cast<size_t>(i)], skills[static_cast<size_t>(random.Range(0, i))]);
    for (int32_t i = 0; i < size; ++i) {
        SeasonPlayer& player = pool[static_cast<size_t>(i)];
        player.name = PlainName(kNames[static_cast<size_t>(i) % kNames.size()]);
        // The names start over after 32, and the number added keeps them apart: player 32 becomes
        // "Ashfall2", player 64 "Ashfall3".
        if (i >= static_cast<int32_t>(kNames.size()))
            player.name += std::to_string(i / static_cast<int32_t>(kNames.size()) + 1);
        player.skill = skills[static_cast<size_t>(i)];
    }
    return pool;
}

std::vector<SeasonMatch> PlanSeason(const SeasonOptions& options) {
    const std::vector<SeasonPlayer> pool = SeasonPool(options);
    const auto poolSize = static_cast<int32_t>(pool.size());
    // One client below kMaxPlayers is kept back for the watcher added further down. No match can
    // need more players than the pool has.
    const int32_t most =
        std::clamp(options.maxPlayers, kMinPlayers, std::min(kMaxPlayers - 1, poolSize));
    const int32_t fewest = std::clamp(options.minPlayers, kMinPlayers, most);
    const int32_t longest = std::max(1, options.seconds);
    const int32_t count = std::clamp(options.matches, 1, kMaxSeasonMatches);
    // A stream of its own, other than the pool's: the pool does not depend on the number
    // of matches, and a shorter season is the start of a longer one.
    Random random(options.seed * 0x9FB21C651E98DF25ull + 0x5EA50Aull);
    std::vector<SeasonMatch> season(static_cast<size_t>(count));
    // Declared outside the loop only to reuse its memory; every match fills it afresh, so its
    // picks don't depend on the order left by the match before.
    std::vector<int32_t> order(pool.size());
    int64_t day = std::clamp<int64_t>(options.firstDay, 0, kLastSeasonDay);
    int64_t start = 0;
    int32_t leftThisEvening = 0;
    for (SeasonMatch& match : season) {
        // A new evening of three to six matches. The first one is on firstDay itself and draws no
        // gap.
        if (leftThisEvening == 0) {
            // The next evening but one at the latest, and never before the last match ended.
            if (&match != &season.front()) day = std::max(day, start / 86400) + random.Range(1, 2);
            leftThisEvening = random.Range(3, 6);
            // Between 20:00 and 20:30 of that day.
            start = std::max(start, day * 86400 + 20 * 3600 + random.Range(0, 1800));
        }
        --leftThisEvening;
        MatchOptions& m = match.options;
        m.mod = options.mod;
        // Each match gets its seed from the season's stream and can then be generated on its own
        // from its options.
        m.seed = random.Next();
        m.seconds = random.Range(std::max(1, longest / 2), longest);
        // The range has to cover the Layout enumerators, and kSeasonMaps has to follow their
        // order.
        m.layout = static_cast<Layout>(random.Range(0, 3));
        m.map = kSeasonMaps[static_cast<size_t>(m.layout)];
        m.startTime = random.Range(30000, 6 * 3600000);
        // The first `picked` of a shuffled pool.
        const int32_t picked = random.Range(fewest, most);
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int32_t>(i);
        // A shuffle stopped after the places needed: each step swaps in one of those not yet
        // taken, so nobody is picked twice. Names and skills are added together and stay matched
        // by client number.
        for (int32_t i = 0; i < picked; ++i) {
            std::swap(order[static_cast<size_t>(i)],
                      order[static_cast<size_t>(random.Range(i, poolSize - 1))]);
            const SeasonPlayer& player = pool[static_cast<size_t>(order[static_cast<size_t>(i)])];
            match.names.push_back(player.name);
            m.skills.push_back(player.skill);
        }
        // From six clients on, PlanRoster makes the last one a watcher, so an extra name takes
        // that place and no picked player loses his match. With five picked there are six clients;
        // with four picked nobody is added. The 6 must stay equal to the one in PlanRoster. The
        // watcher has no entry in skills.
        if (picked + 1 >= 6) match.names.emplace_back(kSeasonWatcher);
        m.players = static_cast<int32_t>(match.names.size());
        match.startSeconds = start;
        match.fileName = SeasonFileName(start, m.map);
        // The pause is two to fifteen minutes, so matches never overlap and the file names differ.
        start += m.seconds + random.Range(120, 900);
    }
    return season;
}

// The plan is complete before any match is generated, so PlanSeason alone gives the same names,
// times and options at little cost. The bytes of all the matches are held in memory together.
std::vector<SeasonMatch> GenerateSeason(const SeasonOptions& options) {
    std::vector<SeasonMatch> season = PlanSeason(options);
    for (SeasonMatch& match : season)
        match.bytes = GenerateMatch(match.options, match.names);
    return season;
}

// Takes exactly YYYY-MM-DD with its leading zeros, and returns the day counted from 1970-01-01,
// which is day 0. Anything else gives nullopt.
std::optional<int64_t> ParseSeasonDay(std::string_view text) {
    int64_t parts[3] = {0, 0, 0};
    const size_t lengths[3] = {4, 2, 2};
    size_t at = 0;
    for (size_t part = 0; part < 3; ++part) {
        // The increment both checks and consumes the dash; the length is tested first, so a text
        // that ends early is refused without reading past it.
        if (part > 0 && (at >= text.size() || text[at++] != '-')) return std::nullopt;
        for (size_t i = 0; i < lengths[part]; ++i, ++at) {
            // Limiting each part to its fixed number of digits also rules out signs, spaces and
            // overflow.
            if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
            parts[part] = parts[part] * 10 + (text[at] - '0');
        }
    }
    const auto [year, month, day] = parts;
    if (at != text.size() || year < 1970 || month < 1 || month > 12 || day < 1) return std::nullopt;
    // The length of the month is the distance to the first of the next one, which takes care of
    // leap years: 1972-02-29 is accepted, 1973-02-29 is not. December needs the change of year.
    const int64_t first = DaysFromCivil(year, month, 1);
    const int64_t next =
        month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, month + 1, 1);
    if (day > next - first) return std::nullopt;
    return first + day - 1;
}

// Without names every player gets a built-in one, colour codes included.
std::vector<uint8_t> GenerateMatch(const MatchOptions& options) {
    return MatchSimulation(options, {}, nullptr).Run();
}

std::vector<uint8_t> GenerateMatch(const MatchOptions& options,
                                   const std::vector<std::string>& names) {
    return MatchSimulation(options, names, nullptr).Run();
}

// truth may be null; otherwise its former contents are replaced. Recording it takes no draws, so
// the bytes are the same with and without it, and code added for the truth must keep to that.
std::vector<uint8_t> GenerateMatch(const MatchOptions& options,
                                   const std::vector<std::string>& names, MatchTruth* truth) {
    return MatchSimulation(options, names, truth).Run();
}

}  // namespace kw::gen
