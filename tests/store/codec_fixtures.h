// The stored outcomes kept in tests/store/codec_fixtures: blobs as some version of
// EncodeOutcome wrote them, each beside the JSON document the writers draw from it. Every
// later version must read every blob there to the same document, so a set, once written,
// is never written again: a version that writes something new (another form, a new
// field) adds a set of its own (write_codec_fixtures.cpp writes one).
//
//   SET-CASE.bin   the stored bytes
//   SET-CASE.json  the document, with its events, of the outcome decoded from them

#ifndef KETTLEWICK_TESTS_STORE_CODEC_FIXTURES_H_
#define KETTLEWICK_TESTS_STORE_CODEC_FIXTURES_H_

#include <kettlewick.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "writers/match_json.h"

namespace kwstore::test {

inline const std::filesystem::path kCodecFixtureDir =
    std::filesystem::path(KW_SOURCE_DIR) / "tests" / "store" / "codec_fixtures";

// The text of SET-CASE.json for an outcome decoded from SET-CASE.bin: the document of the
// file "SET-CASE.dem", events included, indented as kettlewick-stats json --pretty prints it.
inline std::string FixtureDocument(std::string_view stem, const kettlewick::Outcome& outcome) {
    return kwstats::DumpJson(kwstats::MatchDocument(std::string(stem) + ".dem", outcome, true), 2) +
           "\n";
}

}  // namespace kwstore::test

#endif  // KETTLEWICK_TESTS_STORE_CODEC_FIXTURES_H_
