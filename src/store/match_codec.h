// What the archive keeps of a played (or failed) demo beyond its sums: the engine's
// outcome in a compact binary form, from which the writers draw the match's JSON
// document and its page exactly as from the file (floats keep their bits). Of the hit
// log only the first and the last hit in time are kept: what a page draws of hits is
// their span, and the whole log would be most of the archive's size.

#ifndef KETTLEWICK_STORE_MATCH_CODEC_H_
#define KETTLEWICK_STORE_MATCH_CODEC_H_

#include <kettlewick.h>

#include <string>
#include <string_view>

namespace kwstore {

// The outcome's bytes (the hit log cut to its span, see KeepSpanOfHits), in a form that
// later versions extend without making them unreadable here (match_codec.cpp has the
// layout).
std::string EncodeOutcome(const kettlewick::Outcome& outcome);

// The outcome of bytes EncodeOutcome wrote, in this version or in an earlier or a later
// one: fields a later version added are skipped, fields an earlier one did not write keep
// the engine's defaults. Throws StoreError ("damaged") for bytes it cannot read, never
// reading outside `bytes` or allocating more than they could hold.
kettlewick::Outcome DecodeOutcome(std::string_view bytes);

// Keeps the first and the last hit in time (in the order they were attributed).
void KeepSpanOfHits(std::vector<kettlewick::Hit>& hits);

}  // namespace kwstore

#endif  // KETTLEWICK_STORE_MATCH_CODEC_H_
