/*
 * Packs the track of one match into a compact binary stream. ReplayData thins the snapshots,
 * regroups the samples by player slot, describes them in a JSON header, then appends integer
 * columns and the plan's cells and deflates the whole. The columns carry no markers, so a reader
 * must take them in exactly the order written here. Header and columns walk the same slot-ordered
 * map, which is what ties a player's entry to his data. Kills, hits and renames refer to positions
 * in the thinned list of snapshots, not in the full track.
 */
#include "writers/replay_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "writers/deflate.h"
#include "writers/match_json.h"
#include "writers/sha256.h"

namespace kwstats {

namespace {

using json = nlohmann::ordered_json;

// Positions beyond this many units are drawn at it: no map is that large.
constexpr double kMaxUnits = 16777216.0;

// Seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes AC 02.
// Zero still takes one byte.
void PutVarint(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>(static_cast<uint8_t>(value) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

// Folds the sign into the lowest bit so that small negatives stay short: 0, -1, 1, -2 become 0, 1,
// 2, 3. Values from -64 to 63 fit in one byte.
void PutSigned(std::string& out, int64_t value) {
    PutVarint(out, (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
}

int32_t WholeUnits(float value) {
    // NaN has to go first: clamp would let it through, and converting it to an integer is
    // undefined. Infinities are clamped. Halves round up, so 2.5 gives 3 and -2.5 gives -2.
    if (std::isnan(value)) return 0;
    return static_cast<int32_t>(std::floor(std::clamp(static_cast<double>(value), -kMaxUnits,
                                                      kMaxUnits) + 0.5));
}

// Degrees in 1/256 turns, 0..255.
uint8_t Turns256(float degrees) {
    if (!std::isfinite(degrees)) return 0;
    const double turns = std::fmod(static_cast<double>(degrees) / 360.0, 1.0);
    // The mask wraps both ends: -90 degrees gives -64 and so 192, and 359.9 degrees rounds to 256
    // and so 0.
    return static_cast<uint8_t>(static_cast<int64_t>(std::floor(turns * 256.0 + 0.5)) & 0xFF);
}

// The track's snapshot of each event, in the order the events were counted: events come
// in snapshot order and carry its time, so one walk finds them even where the clock
// restarted. SIZE_MAX for one whose time no later snapshot has.
template <typename Event>
std::vector<size_t> SnapshotsOf(const std::vector<int32_t>& times, const std::vector<Event>& events) {
    std::vector<size_t> found;
    size_t at = 0;
    for (const Event& event : events) {
        // Searches from the last match, that snapshot included, since several events can share
        // one. A miss leaves `at` alone: with times 0, 50, 100, events at 50, 70, 100 give 1,
        // SIZE_MAX, 2.
        size_t s = at;
        while (s < times.size() && times[s] != event.serverTime) ++s;
        if (s == times.size()) {
            found.push_back(SIZE_MAX);
            continue;
        }
        at = s;
        found.push_back(s);
    }
    return found;
}

}  // namespace

std::vector<uint32_t> ReplaySnapshots(const std::vector<int32_t>& times) {
    std::vector<uint32_t> kept;
    for (size_t s = 0; s < times.size(); ++s) {
        if (!kept.empty()) {
            // Widened to 64 bits so that times far apart cannot overflow. Times 0, 50, 100, 150,
            // 210 keep indices 0, 2 and 4.
            const int64_t since = static_cast<int64_t>(times[s]) - times[kept.back()];
            if (since >= 0 && since < kReplaySnapshotMs) continue;
        }
        kept.push_back(static_cast<uint32_t>(s));
    }
    return kept;
}

std::string ReplayData(std::string_view file, const kettlewick::Outcome& outcome, const Plan* plan,
                       Naming naming) {
    const kettlewick::Match& match = outcome.match;
    if (!match.hasTrack) return {};
    const kettlewick::Track& track = match.track;
    const std::vector<uint32_t> kept = ReplaySnapshots(track.snapshotTimes);
    // The kept index of each snapshot: the last kept one at or before it.
    std::vector<uint32_t> keptIndex(track.snapshotTimes.size());
    // With kept snapshots 0, 2 and 4, snapshots 0 to 4 map to 0, 0, 1, 1, 2. The first snapshot is
    // kept, so there is one to fall back on.
    for (size_t k = 0, s = 0; s < keptIndex.size(); ++s) {
        while (k + 1 < kept.size() && kept[k + 1] <= s) ++k;
        keptIndex[s] = static_cast<uint32_t>(k);
    }

    // Each slot's samples at the kept snapshots, in order, with their kept snapshot.
    std::map<int32_t, std::vector<uint32_t>> samplesOf;
    // Runs parallel to samplesOf: the same position in both lists is the same sample.
    std::map<int32_t, std::vector<uint32_t>> keptOf;
    for (size_t k = 0; k < kept.size(); ++k) {
        const size_t s = kept[k];
        // A snapshot's samples lie together and end where the next one's begin; the last
        // snapshot's run to the end of the track.
        const size_t end =
            s + 1 < track.snapshotTimes.size() ? track.snapshotFirstSample[s + 1] : track.size();
        for (size_t i = track.snapshotFirstSample[s]; i < end; ++i) {
            samplesOf[track.slot[i]].push_back(static_cast<uint32_t>(i));
            keptOf[track.slot[i]].push_back(static_cast<uint32_t>(k));
        }
    }

    json header = json::object();
    header["version"] = 1;
    header["map"] = outcome.ok() ? match.map : "";
    header["error"] =
        outcome.ok() ? json(nullptr) : json(ErrorText(ErrorMessage(outcome), file, naming));
    header["complete"] = track.complete;
    header["snapshots"] = kept.size();

    // The last name each slot had, its team at the end of the match (or at his last
    // sample after an error), and every rename at its kept snapshot.
    std::map<int32_t, const kettlewick::TrackName*> lastName;
    json names = json::array();
    for (const kettlewick::TrackName& entry : track.names) {
        // Later entries replace earlier ones, which leaves the last name. The pointers refer into
        // the track, which stays unchanged here.
        lastName[entry.slot] = &entry;
        names.push_back(json::array({keptIndex.empty() ? 0 : keptIndex[entry.snapshot], entry.slot,
                                     entry.name, entry.nameAsSent}));
    }
    json players = json::array();
    for (const auto& [slot, samples] : samplesOf) {
        // A slot enters the map only together with a sample, so back() has one to read.
        int32_t team = track.team[samples.back()];
        for (const kettlewick::Player& player : match.players)
            if (player.slot == slot) team = player.team;
        const kettlewick::TrackName* name = lastName.count(slot) ? lastName[slot] : nullptr;
        players.push_back({{"slot", slot},
                           {"name", name ? name->name : ""},
                           {"nameAsSent", name ? name->nameAsSent : ""},
                           {"team", team},
                           {"samples", samples.size()}});
    }
    header["players"] = players;
    header["names"] = names;

    json kills = json::array();
    json means = json::object();
    const std::vector<size_t> killAt = SnapshotsOf(track.snapshotTimes, match.obituaries);
    for (size_t e = 0; e < match.obituaries.size(); ++e) {
        if (killAt[e] == SIZE_MAX) continue;
        const kettlewick::Obituary& o = match.obituaries[e];
        kills.push_back(
            json::array({keptIndex[killAt[e]], o.attackerSlot, o.victimSlot, o.meansOfDeath}));
        // Holds just the means that occur in the kills written, keyed by number as text because
        // JSON keys are strings.
        means[std::to_string(o.meansOfDeath)] = kettlewick::MeansOfDeathName(o.meansOfDeath).label;
    }
    header["kills"] = kills;
    header["means"] = means;
    json hits = json::array();
    const std::vector<size_t> hitAt = SnapshotsOf(track.snapshotTimes, match.hits);
    for (size_t e = 0; e < match.hits.size(); ++e) {
        if (hitAt[e] == SIZE_MAX) continue;
        const kettlewick::Hit& h = match.hits[e];
        // Hits form one flat array, four numbers each, unlike the kills with an array apiece.
        for (const int64_t value : {static_cast<int64_t>(keptIndex[hitAt[e]]),
                                    static_cast<int64_t>(h.shooterSlot),
                                    static_cast<int64_t>(h.targetSlot), static_cast<int64_t>(h.damage)})
            hits.push_back(value);
    }
    header["hits"] = hits;

    // `shown` may refer to `drawn`, so both live until the cells are appended at the end.
    const Plan drawn = plan != nullptr ? Plan{} : PlanOf(OccupancyOfTrack(track));
    const Plan& shown = plan != nullptr ? *plan : drawn;
    json floors = json::array();
    // bandHigh is inclusive, hence the + 1: bands 2 to 4 reach from 2 to 5 times kPlanBandUnits.
    for (const PlanFloor& floor : shown.floors)
        floors.push_back({{"zLow", floor.bandLow * kPlanBandUnits},
                          {"zHigh", (floor.bandHigh + 1) * kPlanBandUnits}});
    header["plan"] = {{"cell", kPlanCellUnits}, {"originX", shown.originX},
                      {"originY", shown.originY}, {"width", shown.width},
                      {"height", shown.height},   {"floors", floors}};

    const std::string headerText = DumpJson(header);
    std::string data = "KWR1";
    for (int shift = 0; shift < 32; shift += 8)
        data += static_cast<char>((headerText.size() >> shift) & 0xFF);
    data += headerText;

    // The kept snapshots' times, as differences.
    int64_t lastTime = 0;
    for (const uint32_t s : kept) {
        // Signed, because a restarted clock gives a negative step. The first time is stored whole,
        // as its difference from 0.
        PutSigned(data, track.snapshotTimes[s] - lastTime);
        lastTime = track.snapshotTimes[s];
    }
    // Per player, column after column: small numbers that deflate well. Positions are
    // told by how far they miss the straight line through the two before.
    for (const auto& [slot, samples] : samplesOf) {
        const size_t count = samples.size();
        PutVarint(data, count);
        int64_t lastSnapshot = 0;
        for (const uint32_t snapshot : keptOf[slot]) {
            PutVarint(data, static_cast<uint64_t>(snapshot - lastSnapshot));
            lastSnapshot = snapshot;
        }
        for (const std::vector<float>* column : {&track.x, &track.y}) {
            int64_t before = 0, last = 0;
            for (size_t k = 0; k < count; ++k) {
                const int64_t value = WholeUnits((*column)[samples[k]]);
                // Positions 100, 110, 120, 131 are stored as 100, 10, 0, 1. Predicting from the
                // rounded values lets a reader repeat the sums exactly, without drift.
                const int64_t predicted = k >= 2 ? 2 * last - before : last;
                PutSigned(data, value - predicted);
                before = last;
                last = value;
            }
        }
        int64_t lastZ = 0;
        for (const uint32_t i : samples) {
            const int64_t z = WholeUnits(track.z[i]);
            PutSigned(data, z - lastZ);
            lastZ = z;
        }
        for (const std::vector<float>* column : {&track.yaw, &track.pitch}) {
            uint8_t last = 0;
            for (const uint32_t i : samples) {
                const uint8_t turns = Turns256((*column)[i]);
                // The difference wraps at 256, so turning from 250 to 4 is stored as 10; a reader
                // adds modulo 256.
                data += static_cast<char>(static_cast<uint8_t>(turns - last));
                last = turns;
            }
        }
        // Bit 0 is the dead flag, which must be 0 or 1, and the team sits above it: dead in team 2
        // gives 5.
        for (const uint32_t i : samples)
            data += static_cast<char>(track.dead[i] | (track.team[i] << 1));
        for (const uint32_t i : samples) data += static_cast<char>(track.weapon[i]);
        for (const uint32_t i : samples) data += static_cast<char>(track.clientNum[i]);
    }
    // Floors follow in the header's order. The count is passed as bytes, so a cell must be one
    // byte.
    for (const PlanFloor& floor : shown.floors)
        data.append(reinterpret_cast<const char*>(floor.cells.data()), floor.cells.size());
    return DeflateRaw(data);
}

// Expects the deflated bytes as ReplayData returns them. Base64 has no '<', so the data cannot
// close the element early, and browsers do not run a script of an unknown type.
std::string ReplayDataElement(const std::string& deflated) {
    return "<script type=\"application/x-kettlewick-replay\" class=\"replay-data\">" +
           Base64(deflated) + "</script>\n";
}

}  // namespace kwstats
