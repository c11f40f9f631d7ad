// What the archive keeps of a match (store/match_codec.h): blobs of every version read to
// the documents they were stored with.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/codec_fixtures.h"
#include "store/database.h"
#include "store/match_codec.h"

namespace kwstore::test {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stems of the fixtures (SET-CASE), in order.
std::vector<std::string> FixtureStems() {
    std::vector<std::string> stems;
    for (const fs::directory_entry& entry : fs::directory_iterator(kCodecFixtureDir))
        if (entry.path().extension() == ".bin") stems.push_back(entry.path().stem().string());
    std::sort(stems.begin(), stems.end());
    return stems;
}

TEST(MatchCodec, StoredBlobsOfEveryVersionReadToTheirDocuments) {
    const std::vector<std::string> stems = FixtureStems();
    for (const char* expected : {"kwo1-played-events", "kwo1-failed"})
        EXPECT_NE(std::find(stems.begin(), stems.end(), expected), stems.end()) << expected;
    for (const std::string& stem : stems) {
        SCOPED_TRACE(stem);
        const kettlewick::Outcome outcome = DecodeOutcome(ReadAll(kCodecFixtureDir / (stem + ".bin")));
        EXPECT_EQ(FixtureDocument(stem, outcome), ReadAll(kCodecFixtureDir / (stem + ".json")));
        // What the documents do not show: the match's identity for its recordings.
        if (stem.ends_with("played-events")) {
            EXPECT_EQ(outcome.match.serverId, 4242);
            ASSERT_TRUE(outcome.match.serverTimeSpan.has_value());
            EXPECT_LT(outcome.match.serverTimeSpan->first, outcome.match.serverTimeSpan->last);
        }
    }
}

}  // namespace
}  // namespace kwstore::test
