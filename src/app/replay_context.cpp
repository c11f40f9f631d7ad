/*
 * Drives one demo from its source to a finished match. Replay_Play hands the source to the context
 * and runs playback, during which the client layer calls back: config strings feed the
 * modification detection and the player registry, and each snapshot advances the play time, then
 * the event statistics, then the track. Replay_BuildMatch afterwards reads the tables row by row
 * into the result. The large tables are allocated apart from the context, all zero, so that a
 * later context can take them over.
 */
#include "app/replay_context.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "common/text.h"
#include "stats/entity_view.h"
#include "stats/event_scan.h"
#include "stats/mod_events.h"

namespace kw {

namespace {

// Room for the modification lines, so that printing them does not allocate.
constexpr size_t kConsoleReserve = 1024;
constexpr int32_t kInfoTextLimit = 1024;  // the report shows at most 1023 characters

std::string FirstInfoValue(const GameState& store, const char* key) {
    InfoValue value;
    std::array<char, kInfoTextLimit> text;
    Text_CopyBounded(text.data(), GameState_FirstInfoValue(store, key, value), kInfoTextLimit);
    return text.data();
}

// The server writes its id in plain decimal; any other text is no id at all, rather than
// the number a lenient conversion would make of it.
std::optional<int32_t> ServerIdOf(const GameState& store, int32_t systemInfoOffset) {
    // The offset is -1 until a system info has come, and such a demo has no server id. The text
    // read is the one first received, not the one the store holds at the end.
    if (systemInfoOffset < 0) return std::nullopt;
    InfoValue value;
    const char* text =
        InfoString_Lookup(store.textData.data() + systemInfoOffset, "sv_serverid", value);
    if (text == nullptr) return std::nullopt;  // a system info too long to read
    const char* end = text + std::strlen(text);
    int32_t id = 0;
    const auto [stop, failure] = std::from_chars(text, end, id);
    // Both tests are needed: an empty value fails to convert, while "12a" converts to 12 but stops
    // before the end. A leading space or plus sign is refused as well.
    if (failure != std::errc{} || stop != end) return std::nullopt;
    return id;
}

kettlewick::DamagePair Pair(const DamagePair& pair) {
    return {pair.given, pair.received};
}

kettlewick::AccuracyWindow Window(const AccuracyTally& tally) {
    return {tally.shots, tally.hits, tally.headshots, tally.activeTime, tally.damage};
}

kettlewick::AccuracyWindow Window(const WeaponTally& tally) {
    return {tally.shots, tally.hits, tally.headshots, tally.activeTime, tally.damage};
}

// The weapons the row fired, by number: the tabled ones, then the higher numbers.
std::vector<kettlewick::WeaponFigures> WeaponsOf(const ReplayContext& context, int32_t slot) {
    std::vector<kettlewick::WeaponFigures> weapons;
    const auto& tabled = context.combat.weaponTallies[static_cast<size_t>(slot)];
    for (int32_t weapon = 0; weapon < TABLED_WEAPONS; ++weapon) {
        const WeaponTally& tally = tabled[static_cast<size_t>(weapon)];
        // A weapon is listed by its shots alone: with none it gets no entry, whatever else its
        // tally holds.
        if (tally.shots != 0) weapons.push_back({weapon, Window(tally)});
    }
    const auto& extra = context.extraWeapons.bySlotAndWeapon;
    // The keys order by slot and then weapon, so the lowest possible weapon number finds the row's
    // first entry, and the walk ends where the next slot begins.
    for (auto it = extra.lower_bound({slot, INT32_MIN}); it != extra.end() && it->first.first == slot;
         ++it) {
        if (it->second.shots != 0) weapons.push_back({it->first.second, Window(it->second)});
    }
    return weapons;
}

std::vector<kettlewick::MeansOfDeathFigures> MeansOf(const ReplayContext& context, int32_t slot) {
    std::vector<kettlewick::MeansOfDeathFigures> rows;
    const auto& means = context.combat.meansTallies[static_cast<size_t>(slot)];
    for (int32_t number = 0; number < MEANS_OF_DEATH_COUNT; ++number) {
        const MeansTally& tally = means[static_cast<size_t>(number)];
        // Numbers with nothing counted are left out, so a position in the list is not the means of
        // death; the entry carries its number.
        if (tally.kills != 0 || tally.deaths != 0 || tally.selfkills != 0)
            rows.push_back({number, tally.kills, tally.deaths, tally.selfkills});
    }
    return rows;
}

kettlewick::Player PlayerOf(int32_t slot, const PlayerRecord& record, const PlayerTally& t) {
    kettlewick::Player player;
    player.slot = slot;
    // A record outlives its client: one that no longer holds a client number is still reported,
    // marked as left.
    player.clientNum =
        record.clientNum == PLAYER_UNSET ? kettlewick::kClientLeft : record.clientNum;
    player.name = record.name.data();
    player.nameAsSent = record.rawName.data();
    player.team = record.team;
    player.damage = {Pair(t.damage1on1),     Pair(t.damageBackSide), Pair(t.damageCrossfire),
                     Pair(t.damage2vs1),     Pair(t.damage1vs2),     Pair(t.damageTotal),
                     Pair(t.damageUnderFire)};
    player.accuracy = {Window(t.accuracyOverall), Window(t.accuracy1on1),
                       Window(t.accuracyUnderFire)};
    player.kills = t.kills;
    player.deaths = t.deaths;
    player.selfkills = t.selfkills;
    return player;
}

// An entity that was not seen gives no position at all, since zeros would read as a real place at
// the origin.
std::optional<kettlewick::Position> PositionIf(bool seen, const Vec3& at) {
    if (!seen) return std::nullopt;
    return kettlewick::Position{at.x, at.y, at.z};
}

}  // namespace

#if defined(__linux__)
namespace {
constexpr size_t kHugePage = size_t{2} << 20;
// The size of the tables rounded up to whole huge pages of 2 MiB. The size check beside
// REPLAY_CONTEXT_MAX_BYTES keeps the tables within 2 MiB, so this comes to exactly one page.
constexpr size_t kTablesMapped = (sizeof(ReplayTables) + kHugePage - 1) / kHugePage * kHugePage;
}  // namespace

ReplayTables* Replay_NewTables(bool hugePage) {
    // Room for an aligned run of kTablesMapped bytes; the rest is unmapped again.
    const size_t reserved = kTablesMapped + kHugePage;
    // Anonymous pages read as zero, which is the valid start that the trivial tables need; no
    // constructor runs on them.
    void* memory =
        mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(memory);
    // Rounds up to the next 2 MiB boundary, as a huge page must start on one. With 4 MiB reserved
    // from 0x40300000, the tables start at 0x40400000, and the 1 MiB before them and the 1 MiB
    // after them are given back.
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
    const uintptr_t end = start + reserved;
    if (aligned > start) munmap(memory, aligned - start);
    if (end > aligned + kTablesMapped)
        munmap(reinterpret_cast<void*>(aligned + kTablesMapped), end - aligned - kTablesMapped);
    auto* tables = reinterpret_cast<void*>(aligned);
    // Advice only: where the kernel gives no huge pages the tables keep small ones.
    if (hugePage) madvise(tables, kTablesMapped, MADV_HUGEPAGE);
    return static_cast<ReplayTables*>(tables);
}

void Replay_FreeTables(ReplayTables* tables) {
    // Unmaps the same length that Replay_NewTables kept, so the pointer must be the one it
    // returned.
    if (tables != nullptr) munmap(tables, kTablesMapped);
}
#else
ReplayTables* Replay_NewTables(bool /*hugePage*/) {
    // calloc creates the trivial tables with every byte zero.
    void* memory = std::calloc(1, sizeof(ReplayTables));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<ReplayTables*>(memory);
}

void Replay_FreeTables(ReplayTables* tables) {
    std::free(tables);
}
#endif

// A size of 0 means unknown and gets small pages, like a demo above the limit. New tables are zero
// already, so the private constructor is told not to clear them.
ReplayContext::ReplayContext(size_t demoBytes)
    : ReplayContext(ReplayTablesPtr(
                        Replay_NewTables(demoBytes != 0 && demoBytes <= REPLAY_HUGE_PAGE_MAX_DEMO)),
                    false) {}

ReplayContext::ReplayContext(ReplayTablesPtr recycled) : ReplayContext(std::move(recycled), true) {}

// The references client, registry and combat bind into the tables, so `tables` has to be
// initialised first; the order of declaration in the struct sees to that.
ReplayContext::ReplayContext(ReplayTablesPtr given, bool zero)
    : tables(std::move(given)),
      console{},
      demo{},
      client(tables->client),
      modDetection{},
      registry(tables->registry),
      combat(tables->combat) {
    if (zero) {
        // Zero bytes are a valid start for the trivial tables, as on fresh pages. The
        // per-row counters at the end were written only for the rows made ready.
        const int32_t rowsUsed = std::clamp(registry.rowsReady, 0, TALLY_SLOTS);
        constexpr size_t kCountersStart =
            offsetof(ReplayTables, combat) + offsetof(CombatState, meansTallies);
        // The number of used rows had to be read before this, since the registry that holds it is
        // cleared here. Everything in front of the counters goes in one sweep, including the start
        // of the combat state.
        std::memset(static_cast<void*>(tables.get()), 0, kCountersStart);
        Stats_ClearFigureRows(combat, rowsUsed);
    }
    // The pointer leads into this context and not into the tables, so it is set anew for each
    // context: recycled tables come from one that had its own tallies.
    combat.extraWeapons = &extraWeapons;
    Players_Start(registry);
    // The parser lists the entities that may be events, for the event scan, and the
    // player entities, for the look-ups by client number.
    client.notedTypesAbove = ModEvents_LowestTypeBase();
    client.notedType = ENTITY_TYPE_PLAYER;
}

// Notes where the first system info lies, once, and then lets the detection look at the store
// after each config string. The result tells the caller whether Mod_Detect returned something
// other than zero.
bool ReplayContext::ConfigStringStored(int32_t index) {
    // Its text stays where it is: the store only appends.
    if (index == SYSTEM_INFO_CONFIGSTRING && recording.firstSystemInfo < 0)
        recording.firstSystemInfo = client.configStore.textOffsets[SYSTEM_INFO_CONFIGSTRING];
    return Mod_Detect(modDetection, client.configStore, console) != 0;
}

// Takes a player's config string into the registry and keeps playTime.inPlay in step with it. An
// empty text means that the client has left.
void ReplayContext::PlayerInfoChanged(int32_t clientNum, const char* text) {
    if (registry.playersInitialised == 0) {
        Players_Reset(registry);
        // The row count is read after Players_Reset, so the tallies are cleared for the rows the
        // reset left ready.
        Stats_ResetForRegistry(combat, registry.rowsReady);
    }
    // The row of a leaving client is looked up before the update, while it can still be found by
    // this client number.
    const int32_t leaving = text[0] == '\0' ? Players_FindSlotByClient(registry, clientNum) : -1;
    Players_UpdateFromConfigString(registry, text, clientNum);
    // Only a mark: the recorder reads the registry again at the next snapshot it records, so
    // several changes in one message cost one reading.
    trackRecorder.registryChanged = true;
    // In play while the record's announced team is 1 or 2 (the registry keeps the last of
    // those through a spell as a spectator) and its client is connected.
    if (leaving >= 0) playTime.inPlay[static_cast<size_t>(leaving)] = 0;
    if (text[0] == '\0') return;
    // Looked up after the update, because a client new to the registry may have been given its row
    // only there.
    const int32_t slot = Players_FindSlotByClient(registry, clientNum);
    if (slot < 0) return;
    InfoValue value;
    const char* team = InfoString_Lookup(text, "t", value);
    const int32_t announced = Text_ParseInt32(team != nullptr ? team : "");
    // Only teams 1 and 2 count as playing. A player who moves to team 3 is out of play from here,
    // though the record may still show the earlier team.
    playTime.inPlay[static_cast<size_t>(slot)] = announced == 1 || announced == 2 ? 1 : 0;
}

// Runs once for each valid snapshot. The time step is settled first, from the state at the
// snapshot before, and only then is the present state kept for the next step.
void ReplayContext::SnapshotParsed() {
    const int32_t serverTime = client.currentSnapshot.snapTime;
    if (!recording.snapshotSeen) {
        recording.snapshotSeen = true;
        recording.firstServerTime = serverTime;
    }
    recording.lastServerTime = serverTime;
    if (playTime.snapshotSeen && serverTime > playTime.lastTime) {
        // Widened before subtracting, as two 32-bit times can lie further apart than 32 bits hold.
        // A player who joins just before the snapshot at 1050 gets nothing for 1000 to 1050, since
        // he was not in play at 1000, and 50 ms at 1100.
        const int64_t step = static_cast<int64_t>(serverTime) - playTime.lastTime;
        for (int32_t slot = 0; slot < registry.rowsReady && slot < MAX_PLAYER_RECORDS; ++slot)
            if (playTime.inPlayAtLast[static_cast<size_t>(slot)] != 0)
                playTime.ms[static_cast<size_t>(slot)] += step;
    }
    playTime.snapshotSeen = true;
    // Set even when the clock went back, so counting resumes from the new time: 5000, 200, 250
    // adds only the last 50 ms.
    playTime.lastTime = serverTime;
    playTime.inPlayAtLast = playTime.inPlay;
    StatsScope scope = Stats();
    Stats_ScanSnapshotEvents(scope);
    Track_RecordSnapshot(trackRecorder, scope);
}

std::unique_ptr<ReplayContext> Replay_NewContext(size_t demoBytes) {
    auto context = std::make_unique<ReplayContext>(demoBytes);
    context->console.text.reserve(kConsoleReserve);
    return context;
}

std::unique_ptr<ReplayContext> Replay_NewContext(ReplayTablesPtr recycled) {
    auto context = std::make_unique<ReplayContext>(std::move(recycled));
    context->console.text.reserve(kConsoleReserve);
    return context;
}

void Replay_Play(ReplayContext& context, DemoSource source, EventLog* eventLog,
                 kettlewick::Outcome& outcome, bool withTrack, size_t demoBytes,
                 bool withOccupancy) {
    context.demo.source = std::move(source);
    context.combat.eventLog = eventLog;
    kettlewick::Track track;
    // Made only when asked for: playback without it allocates nothing more.
    std::optional<OccupancyCounter> occupancy;
    if (withOccupancy) occupancy.emplace();
    // The recorder keeps plain pointers to the track and the counter, both locals of this
    // function, and fills them while the demo plays.
    Track_Start(context.trackRecorder, withTrack ? &track : nullptr, demoBytes,
                occupancy ? &*occupancy : nullptr);
    try {
        Demo_Play(context);
        // Replaces the whole match, so the occupancy, the notices and the track are put in after
        // it.
        outcome.match = Replay_BuildMatch(context, eventLog);
        if (occupancy) {
            outcome.match.hasOccupancy = true;
            outcome.match.occupancy = occupancy->Sorted();
        }
    } catch (const FatalError& failure) {
        outcome.error = failure.message;
        // An error without text would read as success.
        if (outcome.error.empty()) outcome.error = "playback failed";
    }
    // Outside the try block, so that the notices and the track gathered up to a fatal error still
    // reach the outcome.
    outcome.match.notices = context.console.text;
    if (withTrack) {
        outcome.match.hasTrack = true;
        outcome.match.track = std::move(track);
    }
    // The context outlives this call, but the track and the counter do not, and the log belongs to
    // the caller, so the context lets go of all three.
    context.combat.eventLog = nullptr;
    Track_Start(context.trackRecorder, nullptr);
}

// Only reads the context. Server details come from the config store, players from the registry and
// the tallies, and events from the log.
kettlewick::Match Replay_BuildMatch(const ReplayContext& context, const EventLog* eventLog) {
    kettlewick::Match match;
    match.mod = static_cast<kettlewick::Modification>(context.modDetection.currentMod);
    std::string host = FirstInfoValue(context.client.configStore, "sv_hostname");
    match.server = Text_StripColors(host.data());
    match.gamename = FirstInfoValue(context.client.configStore, "gamename");
    match.modVersion = FirstInfoValue(context.client.configStore, "mod_version");
    // Kept as sent, like gamename: a map name is an identifier, not text to show.
    match.map = FirstInfoValue(context.client.configStore, "mapname");
    match.serverId = ServerIdOf(context.client.configStore, context.recording.firstSystemInfo);
    // Without a valid snapshot the span stays absent, since 0 to 0 would look like a measured one.
    if (context.recording.snapshotSeen)
        match.serverTimeSpan = kettlewick::ServerTimeSpan{context.recording.firstServerTime,
                                                          context.recording.lastServerTime};

    for (int32_t slot = 0; slot < context.registry.rowsReady; ++slot) {
        const PlayerRecord& record = context.registry.players[static_cast<size_t>(slot)];
        // Rows without a team are skipped, so places in match.players and slots differ: if only
        // rows 0 and 2 have one, players[1] has slot 2. Logged events name slots, not places.
        if (record.team == PLAYER_UNSET) continue;
        match.players.push_back(
            PlayerOf(slot, record, context.combat.tallies[static_cast<size_t>(slot)]));
        match.players.back().timeInPlayMs = context.playTime.ms[static_cast<size_t>(slot)];
        match.players.back().weapons = WeaponsOf(context, slot);
        match.players.back().meansOfDeath = MeansOf(context, slot);
    }

    if (eventLog != nullptr) {
        // Tells a match whose events were not asked for from one that was logged and had none.
        match.hasEventLog = true;
        match.obituaries.reserve(eventLog->obituaries.size());
        match.hits.reserve(eventLog->hits.size());
        for (const LoggedObituary& o : eventLog->obituaries) {
            match.obituaries.push_back({o.serverTime, o.attackerSlot, o.victimSlot, o.meansOfDeath,
                                        PositionIf(o.attackerSeen, o.attackerPosition),
                                        PositionIf(o.victimSeen, o.victimPosition)});
        }
        for (const LoggedHit& h : eventLog->hits) {
            match.hits.push_back({h.serverTime, h.shooterSlot, h.targetSlot, h.damage, h.situations,
                                  h.headshot, h.teamHit, h.corpseHit});
        }
    }
    return match;
}

}  // namespace kw
