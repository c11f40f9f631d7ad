// The track of a demo as one JSON document, written in pieces: the snapshots' server
// times, then per player record the columns of his samples. docs/kettlewick-stats.schema.json
// ("track") describes it field by field.

#ifndef KETTLEWICK_WRITERS_TRACK_JSON_H_
#define KETTLEWICK_WRITERS_TRACK_JSON_H_

#include <kettlewick.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "writers/naming.h"

namespace kwstats {

// {"file", "error" (null when the demo played to its end), "complete" (false when the
// track was cut at kTrackMaxSamples), "times": server time per snapshot, "players": per
// record that has samples, by slot: {"slot", "names": [{"snapshot", "name",
// "nameAsSent"}], "snapshot": index into times per sample, "client", "team", "dead",
// "weapon", "x", "y", "z", "yaw", "pitch"}}. Floats are the shortest decimals that read
// back as the same single-precision value; one that is not a number is null.
class TrackJsonWriter {
  public:
    TrackJsonWriter(std::string_view file, const kettlewick::Outcome& outcome, Naming naming);
    // Appends the next part of the document to `out` until it holds at least `bytes` bytes
    // or the document ends (with a newline); false once all of it was written.
    bool Next(std::string& out, size_t bytes);

  private:
    void Column(std::string& out, size_t column) const;

    const kettlewick::Track& track_;
    std::string head_;
    std::vector<std::vector<uint32_t>> samplesOf_;  // per slot in order, its samples
    std::vector<uint8_t> slots_;                    // the slots with samples, in order
    int stage_ = 0;  // 0: the head and times next, 1: players next, 2: written
    size_t player_ = 0;
};

// The whole document as one string.
std::string TrackJson(std::string_view file, const kettlewick::Outcome& outcome, Naming naming);

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_TRACK_JSON_H_
