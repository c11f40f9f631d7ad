/*
 * Turns a track into CSV rows appended to a string the caller owns. Between calls the writer keeps
 * a snapshot index, a cursor into the name changes and a pointer per slot to the name in force.
 * These point into the track, which must outlive the writer unchanged. The writer does not append
 * the header, so a caller working in pieces puts it out first, as TrackCsv does.
 */
#include "writers/track_csv.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "writers/csv.h"

namespace kwstats {

const char* const kTrackCsvHeader = "time,client,slot,name,team,x,y,z,yaw,pitch,dead,weapon\r\n";

namespace {

void AppendNumber(std::string& out, int64_t value) {
    std::array<char, 24> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    out.append(text.data(), result.ptr);
}

void AppendFloat(std::string& out, float value) {
    // to_chars may spell a NaN with a sign or a payload; one fixed word keeps the text the same in
    // every build.
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    std::array<char, 64> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    out.append(text.data(), result.ptr);
}

}  // namespace

std::string ShortestFloat(float value) {
    std::string text;
    AppendFloat(text, value);
    return text;
}

TrackCsvWriter::TrackCsvWriter(const kettlewick::Track& track) : track_(track) {}

bool TrackCsvWriter::Next(std::string& out, size_t bytes) {
    const kettlewick::Track& t = track_;
    const size_t snapshots = t.snapshotTimes.size();
    // The size is tested between snapshots only, so a snapshot is never split and `out` may end up
    // longer than `bytes`.
    while (snapshot_ < snapshots && out.size() < bytes) {
        // This relies on names sorted by snapshot. With entries for one slot at snapshots 0 and 5,
        // rows of snapshots 0 to 4 carry the first name and rows from 5 on the second.
        while (nameCursor_ < t.names.size() && t.names[nameCursor_].snapshot <= snapshot_) {
            const kettlewick::TrackName& entry = t.names[nameCursor_++];
            names_[static_cast<uint8_t>(entry.slot)] = &entry.name;
        }
        // The last snapshot has no successor to mark its end, so its samples run to the end of the
        // track.
        const size_t end =
            snapshot_ + 1 < snapshots ? t.snapshotFirstSample[snapshot_ + 1] : t.size();
        for (size_t i = t.snapshotFirstSample[snapshot_]; i < end; ++i) {
            AppendNumber(out, t.snapshotTimes[snapshot_]);
            out += ',';
            AppendNumber(out, t.clientNum[i]);
            out += ',';
            AppendNumber(out, t.slot[i]);
            out += ',';
            const std::string* name = names_[t.slot[i]];
            if (name != nullptr) out += CsvTextCell(*name);
            out += ',';
            AppendNumber(out, t.team[i]);
            for (const float value : {t.x[i], t.y[i], t.z[i], t.yaw[i], t.pitch[i]}) {
                out += ',';
                AppendFloat(out, value);
            }
            out += ',';
            AppendNumber(out, t.dead[i]);
            out += ',';
            AppendNumber(out, t.weapon[i]);
            out += "\r\n";
        }
        ++snapshot_;
    }
    // False can come together with the last rows, so the caller must still use `out` then.
    return snapshot_ < snapshots;
}

std::string TrackCsv(const kettlewick::Track& track) {
    std::string text = kTrackCsvHeader;
    TrackCsvWriter writer(track);
    while (writer.Next(text, SIZE_MAX)) {
    }
    return text;
}

}  // namespace kwstats
