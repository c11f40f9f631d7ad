// Writes a set of stored-outcome fixtures (codec_fixtures.h) with today's EncodeOutcome:
// generated demos played as the archive plays them, each stored and decoded again.
//
//   build/default/tests/store/kw_write_codec_fixtures SET [DIR]
//
// writes DIR/SET-CASE.bin and DIR/SET-CASE.json (DIR: tests/store/codec_fixtures) for the
// cases below, and refuses to replace a file that exists: a set stays as its version wrote
// it. SET names what wrote the blobs: "kwo1" and "kwo2" for the first and the tagged form
// as first written, "kwo2-1.2" for blobs of version 1.2 if it adds a field.

#include <kettlewick.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "match_generator.h"
#include "store/codec_fixtures.h"
#include "store/match_codec.h"

namespace {

namespace fs = std::filesystem;

struct FixtureCase {
    const char* name;
    kettlewick::Outcome outcome;
};

kw::gen::MatchOptions Options(kw::gen::Modification mod, int32_t seconds) {
    kw::gen::MatchOptions options;
    options.mod = mod;
    options.seed = 11;
    options.seconds = seconds;
    options.players = 4;
    options.serverId = 4242;
    return options;
}

kettlewick::Outcome Play(const std::vector<uint8_t>& demo, bool eventLog) {
    kettlewick::Options options;
    options.eventLog = eventLog;
    return kettlewick::PlayMemory(demo.data(), demo.size(), "fixture.dem", options);
}

std::vector<FixtureCase> Cases() {
    std::vector<FixtureCase> cases;
    // A match as the archive plays it: obituaries with positions, hits (kept as their span),
    // names with colour codes and characters a document escapes.
    const std::vector<std::string> names = {"^1Ash^7fall", "Br\"indle", "^4D\xc3\xbcnmore"};
    cases.push_back({"played-events",
                     Play(kw::gen::GenerateMatch(Options(kw::gen::Modification::Etpub, 60), names),
                          true)});
    // Played without the event log: its events are null.
    cases.push_back(
        {"played-no-log", Play(kw::gen::GenerateMatch(Options(kw::gen::Modification::Etpro, 5)), false)});
    // What an optional value or a flag may be that the matches above do not show: an
    // unknown server id and span, a player who left, a kill by the world, marked hits.
    kettlewick::Outcome edges = cases.front().outcome;
    kettlewick::Match& match = edges.match;
    match.serverId.reset();
    match.serverTimeSpan.reset();
    match.players.back().clientNum = kettlewick::kClientLeft;
    match.obituaries.front().attackerSlot = kettlewick::kWorld;
    match.obituaries.front().attackerPosition.reset();
    match.obituaries.back().victimPosition.reset();
    match.hits.back().teamHit = true;
    match.hits.back().corpseHit = true;
    match.hits.back().situations = kettlewick::kHitCrossfire | kettlewick::kHitUnderFire;
    cases.push_back({"played-edges", std::move(edges)});
    // A demo cut short: the outcome holds the error and what was read before it.
    std::vector<uint8_t> cut = kw::gen::GenerateMatch(Options(kw::gen::Modification::Jaymod, 10));
    cut.resize(cut.size() / 2);
    cases.push_back({"failed", Play(cut, true)});
    return cases;
}

bool Write(const fs::path& path, const std::string& bytes) {
    if (fs::exists(path)) {
        std::fprintf(stderr, "kw_write_codec_fixtures: %s exists; a set is written once\n",
                     path.c_str());
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: kw_write_codec_fixtures SET [DIR]\n");
        return 2;
    }
    const std::string set = argv[1];
    const fs::path dir = argc == 3 ? fs::path(argv[2]) : kwstore::test::kCodecFixtureDir;
    for (const FixtureCase& fixture : Cases()) {
        const std::string stem = set + "-" + fixture.name;
        const std::string blob = kwstore::EncodeOutcome(fixture.outcome);
        const kettlewick::Outcome decoded = kwstore::DecodeOutcome(blob);
        // What the archive keeps: every figure, and of the hits their span.
        kettlewick::Outcome kept = fixture.outcome;
        kwstore::KeepSpanOfHits(kept.match.hits);
        const std::string document = kwstore::test::FixtureDocument(stem, decoded);
        if (document != kwstore::test::FixtureDocument(stem, kept)) {
            std::fprintf(stderr, "kw_write_codec_fixtures: %s does not read back\n", stem.c_str());
            return 1;
        }
        if (!Write(dir / (stem + ".bin"), blob) || !Write(dir / (stem + ".json"), document))
            return 1;
        std::printf("%s: %zu bytes, %s\n", stem.c_str(), blob.size(),
                    decoded.ok() ? "played" : decoded.error.c_str());
    }
    return 0;
}
