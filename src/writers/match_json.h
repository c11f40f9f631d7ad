// One demo as a JSON document: what playing it gave (the match or the error), every
// player with every figure of the report as numbers, and the event log when asked for.
// docs/kettlewick-stats.schema.json describes the document field by field.

#ifndef KETTLEWICK_WRITERS_MATCH_JSON_H_
#define KETTLEWICK_WRITERS_MATCH_JSON_H_

#include <kettlewick.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "batch/summary.h"  // ErrorMessage
#include "writers/naming.h"

namespace kwstats {

// The document for the demo at `file`, named in "file" and in the error as `naming` says.
// With `withEvents` it holds "events": the event log, or null when the engine kept none.
nlohmann::ordered_json MatchDocument(std::string_view file, const kettlewick::Outcome& outcome,
                                     bool withEvents, Naming naming = Naming::AsGiven);

// JSON text of a value on one line (indent < 0) or indented. Bytes that are not UTF-8
// become U+FFFD instead of failing.
std::string DumpJson(const nlohmann::ordered_json& value, int indent = -1);

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_MATCH_JSON_H_
