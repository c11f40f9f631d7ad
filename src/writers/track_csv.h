// The track of a demo as CSV: a header and one row per sample, snapshot after snapshot.
// No dependency beyond the engine's header: the 32-bit build's track printer compiles it,
// so that both builds are compared through the same writer.

#ifndef KETTLEWICK_WRITERS_TRACK_CSV_H_
#define KETTLEWICK_WRITERS_TRACK_CSV_H_

#include <kettlewick.h>

#include <cstddef>
#include <string>

namespace kwstats {

// "time,client,slot,name,team,x,y,z,yaw,pitch,dead,weapon" and CR LF.
extern const char* const kTrackCsvHeader;

// The shortest decimal that reads back as the same float ("nan", "inf" and "-inf" for
// the values that are not numbers).
std::string ShortestFloat(float value);

// Walks a track's samples in order with the name each had then; rows go out in pieces,
// so that a long match is never one string.
class TrackCsvWriter {
  public:
    explicit TrackCsvWriter(const kettlewick::Track& track);
    // Appends the rows of the next snapshots to `out` until it holds at least `bytes`
    // bytes or the track ends; false once every row was written.
    bool Next(std::string& out, size_t bytes);

  private:
    const kettlewick::Track& track_;
    size_t snapshot_ = 0;
    size_t nameCursor_ = 0;
    const std::string* names_[256] = {};
};

// The whole CSV, header included, as one string (for short tracks and tests).
std::string TrackCsv(const kettlewick::Track& track);

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_TRACK_CSV_H_
