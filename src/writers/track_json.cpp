/*
 * Writes a track as one JSON document, regrouping samples stored by snapshot into columns per
 * slot. The constructor prepares the opening fields and sorts sample indices by slot; Next then
 * moves through the stages, appending the times, one whole player per pass and the closing
 * brackets. Only small parts go through the JSON library, while the long arrays are appended as
 * text directly. The writer refers to the outcome's track, so the outcome must outlive it.
 */
#include "writers/track_json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "writers/match_json.h"
#include "writers/track_csv.h"

namespace kwstats {

namespace {

using json = nlohmann::ordered_json;

constexpr size_t kSlots = 256;

template <typename T>
void AppendNumber(std::string& out, T value) {
    std::array<char, 24> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    out.append(text.data(), result.ptr);
}

void AppendFloat(std::string& out, float value) {
    // JSON has no spelling for NaN or the infinities, so they are caught before ShortestFloat
    // would print them as words.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    out += ShortestFloat(value);
}

// The columns of a player, in the order the document lists them.
constexpr std::array<const char*, 10> kColumnNames = {"snapshot", "client", "team",  "dead",
                                                      "weapon",   "x",      "y",     "z",
                                                      "yaw",      "pitch"};

}  // namespace

TrackJsonWriter::TrackJsonWriter(std::string_view file, const kettlewick::Outcome& outcome,
                                 Naming naming)
    : track_(outcome.match.track) {
    const kettlewick::Track& t = track_;
    json head = json::object();
    head["file"] = FileName(file, naming);
    head["error"] = outcome.ok() ? json(nullptr) : json(ErrorText(outcome.error, file, naming));
    head["complete"] = t.complete;
    head_ = DumpJson(head);
    head_.pop_back();  // the closing brace: the columns follow

    // Indices are added in track order, so each player's samples stay in time order. If samples 0,
    // 1 and 2 have slots 3, 1 and 3, slots_ becomes {1, 3} and samplesOf_ {{1}, {0, 2}}.
    std::vector<std::vector<uint32_t>> bySlot(kSlots);
    for (size_t i = 0; i < t.size(); ++i) bySlot[t.slot[i]].push_back(static_cast<uint32_t>(i));
    for (size_t slot = 0; slot < kSlots; ++slot) {
        if (bySlot[slot].empty()) continue;
        // slots_ and samplesOf_ grow together, because player_ indexes both.
        slots_.push_back(static_cast<uint8_t>(slot));
        samplesOf_.push_back(std::move(bySlot[slot]));
    }
}

void TrackJsonWriter::Column(std::string& out, size_t column) const {
    const kettlewick::Track& t = track_;
    const std::vector<uint32_t>& samples = samplesOf_[player_];
    out += '"';
    out += kColumnNames[column];
    out += "\":[";
    bool first = true;
    for (const uint32_t i : samples) {
        if (!first) out += ',';
        first = false;
        // The case numbers are positions in kColumnNames, so a change to the order or number of
        // names must be made here too; the default is the last one, pitch.
        switch (column) {
            case 0: AppendNumber(out, t.SnapshotOf(i)); break;
            case 1: AppendNumber(out, t.clientNum[i]); break;
            case 2: AppendNumber(out, t.team[i]); break;
            case 3: AppendNumber(out, t.dead[i]); break;
            case 4: AppendNumber(out, t.weapon[i]); break;
            case 5: AppendFloat(out, t.x[i]); break;
            case 6: AppendFloat(out, t.y[i]); break;
            case 7: AppendFloat(out, t.z[i]); break;
            case 8: AppendFloat(out, t.yaw[i]); break;
            default: AppendFloat(out, t.pitch[i]); break;
        }
    }
    out += ']';
}

bool TrackJsonWriter::Next(std::string& out, size_t bytes) {
    const kettlewick::Track& t = track_;
    // Once the document is closed, further calls append nothing.
    if (stage_ == 2) return false;
    // The size is tested between parts only: the head with all its times, or one player with all
    // his columns, goes out whole even when that exceeds `bytes`.
    while (out.size() < bytes) {
        if (stage_ == 0) {
            out += head_;
            out += ",\"times\":[";
            for (size_t s = 0; s < t.snapshotTimes.size(); ++s) {
                if (s != 0) out += ',';
                AppendNumber(out, t.snapshotTimes[s]);
            }
            out += "],\"players\":[";
            stage_ = 1;
            continue;
        }
        // If the last player fills `out`, the loop ends first and Next returns true; the closing
        // brackets then come with the following call. A track without samples gets here straight
        // after the head and yields an empty players array.
        if (player_ == slots_.size()) {
            out += "]}\n";
            stage_ = 2;
            return false;
        }
        const uint8_t slot = slots_[player_];
        json names = json::array();
        // The whole name list is searched for each player, and a slot without an entry gets an
        // empty array.
        for (const kettlewick::TrackName& entry : t.names) {
            if (entry.slot != slot) continue;
            names.push_back({{"snapshot", entry.snapshot},
                             {"name", entry.name},
                             {"nameAsSent", entry.nameAsSent}});
        }
        if (player_ != 0) out += ',';
        out += "{\"slot\":";
        AppendNumber(out, slot);
        out += ",\"names\":";
        out += DumpJson(names);
        for (size_t column = 0; column < kColumnNames.size(); ++column) {
            out += ',';
            Column(out, column);
        }
        out += '}';
        ++player_;
    }
    return true;
}

std::string TrackJson(std::string_view file, const kettlewick::Outcome& outcome, Naming naming) {
    std::string text;
    TrackJsonWriter writer(file, outcome, naming);
    // No string reaches SIZE_MAX bytes, so a single call writes everything and returns false.
    while (writer.Next(text, SIZE_MAX)) {
    }
    return text;
}

}  // namespace kwstats
