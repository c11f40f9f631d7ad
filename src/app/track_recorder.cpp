/*
 * Records, snapshot by snapshot, where the players are: as rows of the track, as counts in the
 * occupancy table, or both. Track_Start sets the targets and forgets the last demo;
 * Track_RecordSnapshot then finds each known client's entity and writes its sample. The map from
 * client numbers to rows is rebuilt only when the context has marked the registry as changed. The
 * track's columns run in parallel, so each sample must add one value to every column.
 */
#include "app/track_recorder.h"

#include <algorithm>
#include <cstring>

#include "stats/entity_view.h"

namespace kw {

namespace {

constexpr int16_t kNoSlot = -1;

// Which record holds each client number: the first row holding it, as the look-ups by
// client number find it. Marks every record whose name may have changed.
void ReadRegistry(TrackRecorder& recorder, const PlayerRegistry& registry) {
    recorder.slotOfClient.fill(kNoSlot);
    const int32_t rows = std::clamp(registry.rowsReady, 0, MAX_PLAYER_RECORDS);
    // Runs from the last row to the first so that the lowest row wins: if rows 2 and 5 both hold
    // client 7, 5 is written first and then replaced by 2.
    for (int32_t slot = rows - 1; slot >= 0; --slot) {
        const int32_t client = registry.players[static_cast<size_t>(slot)].clientNum;
        if (client >= 0 && client < TRACK_CLIENTS)
            recorder.slotOfClient[static_cast<size_t>(client)] = static_cast<int16_t>(slot);
        recorder.nameStale[static_cast<size_t>(slot)] = true;
    }
    recorder.registryChanged = false;
}

// Adds an entry to the track's names when the row has none yet or when either form of the name
// differs from its latest entry. A change to other player details therefore adds nothing.
void NoteName(TrackRecorder& recorder, const PlayerRegistry& registry, int32_t slot,
              uint32_t snapshot) {
    const auto row = static_cast<size_t>(slot);
    recorder.nameStale[row] = false;
    const PlayerRecord& record = registry.players[row];
    std::vector<kettlewick::TrackName>& names = recorder.track->names;
    const int32_t entry = recorder.nameEntry[row];
    if (entry >= 0) {
        const kettlewick::TrackName& last = names[static_cast<size_t>(entry)];
        if (last.name == record.name.data() && last.nameAsSent == record.rawName.data()) return;
    }
    // Kept as an index, because the list may move in memory as it grows.
    recorder.nameEntry[row] = static_cast<int32_t>(names.size());
    names.push_back({snapshot, slot, record.name.data(), record.rawName.data()});
}

}  // namespace

// A 20-player match where every player moves takes about 17 demo bytes per sample; room
// for half that many is made at the start (untouched room costs no memory where pages
// are given on first use).
constexpr size_t kDemoBytesPerReservedSample = 32;

void Track_Start(TrackRecorder& recorder, kettlewick::Track* track, size_t demoBytes,
                 OccupancyCounter* occupancy) {
    recorder.track = track;
    recorder.occupancy = occupancy;
    if (track != nullptr && demoBytes != 0) {
        // A demo of 1 MiB gets room for 32768 samples. This is only a first guess: the columns
        // still grow when it is too small.
        const size_t samples =
            std::min(demoBytes / kDemoBytesPerReservedSample, kettlewick::kTrackMaxSamples);
        for (auto* column : {&track->clientNum, &track->slot, &track->team, &track->dead,
                             &track->weapon})
            column->reserve(samples);
        for (auto* column : {&track->x, &track->y, &track->z, &track->yaw, &track->pitch})
            column->reserve(samples);
    }
    // Makes the first recorded snapshot read the registry, whatever was read for an earlier demo.
    recorder.registryChanged = true;
    recorder.slotOfClient.fill(kNoSlot);
    recorder.nameEntry.fill(-1);
    recorder.nameStale.fill(false);
}

void Track_RecordSnapshot(TrackRecorder& recorder, StatsScope& scope) {
    kettlewick::Track* track = recorder.track;
    // Once the track is marked incomplete it takes no more samples, but the occupancy goes on
    // counting to the end of the demo.
    const bool tracking = track != nullptr && track->complete;
    if (!tracking && recorder.occupancy == nullptr) return;
    if (recorder.registryChanged) ReadRegistry(recorder, scope.registry);

    std::array<const EntityState*, TRACK_CLIENTS> seen{};
    size_t count = 0;
    for (int32_t client = 0; client < TRACK_CLIENTS; ++client) {
        if (recorder.slotOfClient[static_cast<size_t>(client)] == kNoSlot) continue;
        const EntityState* entity = Snap_FindEntity(scope, client);
        // The recording player's built entity stays as built: only his number builds it.
        seen[static_cast<size_t>(client)] = entity;
        if (entity != nullptr) ++count;
    }
    // Counted before the track's limit is looked at, so a full track does not cut the occupancy
    // short. Dead players are left out here, while the track keeps them with a flag.
    if (recorder.occupancy != nullptr) {
        for (const EntityState* entity : seen)
            if (entity != nullptr && (entity->eFlags & ENTITY_FLAG_DEAD) == 0)
                recorder.occupancy->AddPosition(entity->pos.trBase.x, entity->pos.trBase.y,
                                                entity->pos.trBase.z);
    }
    if (!tracking) return;
    // The samples were counted beforehand so that a snapshot goes in whole or not at all; the
    // track then ends at the last snapshot that fitted.
    if (track->size() + count > kettlewick::kTrackMaxSamples) {
        track->complete = false;
        return;
    }

    const auto snapshot = static_cast<uint32_t>(track->snapshotTimes.size());
    track->snapshotTimes.push_back(scope.client.currentSnapshot.snapTime);
    // The index of the snapshot's first sample, taken before any is added: snapshots of 3 and 2
    // samples start at 0 and 3, the next at 5. One without players shares its start with the one
    // after it.
    track->snapshotFirstSample.push_back(static_cast<uint32_t>(track->size()));
    for (int32_t client = 0; client < TRACK_CLIENTS; ++client) {
        const EntityState* entity = seen[static_cast<size_t>(client)];
        if (entity == nullptr) continue;
        const int32_t slot = recorder.slotOfClient[static_cast<size_t>(client)];
        // A name is noted only with a sample of its player, so the entry carries the first
        // snapshot that shows him under it.
        if (recorder.nameStale[static_cast<size_t>(slot)])
            NoteName(recorder, scope.registry, slot, snapshot);
        const int32_t team = scope.registry.players[static_cast<size_t>(slot)].team;
        track->clientNum.push_back(static_cast<uint8_t>(client));
        track->slot.push_back(static_cast<uint8_t>(slot));
        // Any other team, an unset one included, is stored as 0.
        track->team.push_back(team == 1 || team == 2 ? static_cast<uint8_t>(team) : 0);
        track->dead.push_back((entity->eFlags & ENTITY_FLAG_DEAD) != 0 ? 1 : 0);
        // An 8-bit field on the wire (7 bits in the player state).
        track->weapon.push_back(static_cast<uint8_t>(entity->weapon));
        track->x.push_back(entity->pos.trBase.x);
        track->y.push_back(entity->pos.trBase.y);
        track->z.push_back(entity->pos.trBase.z);
        // The angles hold pitch in x and yaw in y.
        track->yaw.push_back(entity->apos.trBase.y);
        track->pitch.push_back(entity->apos.trBase.x);
    }
}

}  // namespace kw
