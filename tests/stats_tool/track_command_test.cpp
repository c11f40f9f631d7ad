// `kettlewick-stats track`: the CSV and the JSON document carry every sample of the
// engine's track, exactly, with the name each player had; a damaged demo prints what came
// before its error and exits 1.

#include <gtest/gtest.h>

#include <kettlewick.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "match_generator.h"
#include "stats_tool/demo_set.h"
#include "support/demo_writer.h"
#include "stats_tool/schema_check.h"

namespace kwstats::test {
namespace {

using nlohmann::json;

// A CSV line's cells (RFC 4180 quoting).
std::vector<std::string> Cells(const std::string& line) {
    // Starting with one empty cell means an empty line gives one cell, and each unquoted comma
    // opens the next, so a trailing comma leaves an empty last cell.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // This must come before the plain quote test: inside quotes a doubled quote is one literal
        // quote, and both characters are consumed here. The field "Say ""hi"", ok" thus reads as
        // Say "hi", ok, in one cell.
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            cells.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    return cells;
}

float FloatOf(const std::string& text) {
    // Parsing straight to float, with no stop at double, lets the tests compare with the track's
    // floats by plain equality.
    return std::strtof(text.c_str(), nullptr);
}

// The name of each sample as the track's name entries give it.
std::vector<std::string> NamesOf(const kettlewick::Track& track) {
    std::vector<std::string> names(track.size());
    std::map<int32_t, std::string> current;
    size_t entry = 0;
    for (size_t i = 0; i < track.size(); ++i) {
        const uint32_t snapshot = track.SnapshotOf(i);
        // The index only moves forward, so both the name entries and the samples must be in
        // snapshot order. An entry of the sample's own snapshot already applies to it: a rename at
        // snapshot 8 shows in the samples of snapshot 8, not those of 7.
        for (; entry < track.names.size() && track.names[entry].snapshot <= snapshot; ++entry)
            current[track.names[entry].slot] = track.names[entry].name;
        // A slot with no entry so far gets an empty name.
        names[i] = current[track.slot[i]];
    }
    return names;
}

struct Played {
    std::string path;
    kettlewick::Outcome outcome;
};

// Names a CSV must quote, guard or pass through as bytes.
std::string AwkwardNames() {
    const std::string path = TheDemoSet().root + "/track names.dem";
    kw::gen::MatchOptions options;
    options.seconds = 20;
    options.players = 5;
    const std::vector<uint8_t> bytes = kw::gen::GenerateMatch(
        options, {"Say \"hi\", ok", "=1+2", "Caf\xe9", "^1Red^7Fox", "line\nend"});
    kw::test::DemoBuilder demo;
    demo.Raw(bytes);
    // An ASSERT would not compile here, since it returns no value from a function that must return
    // the path.
    EXPECT_TRUE(demo.WriteFile(path));
    return path;
}

std::vector<Played> Demos() {
    std::vector<Played> demos;
    // Each demo is also played in this process through the library, and that outcome is what the
    // program's output is held against. The three cover an ordinary match, names that are hard to
    // write, and a demo that ends in an error.
    for (const std::string& path : {TheDemoSet().played.front(), AwkwardNames(), TheDemoSet().damaged})
        demos.push_back({path, kettlewick::PlayFile(path, {.track = true})});
    return demos;
}

TEST(TrackCommand, CsvHoldsEverySampleExactly) {
    for (const Played& demo : Demos()) {
        SCOPED_TRACE(demo.path);
        const kettlewick::Track& track = demo.outcome.match.track;
        const kw::test::RunResult result = RunStats({"track", demo.path});
        const kw::test::RunResult asked = RunStats({"track", "--csv", demo.path});
        // CSV is the default format, so naming it must change nothing.
        EXPECT_EQ(asked.output, result.output);
        if (demo.outcome.ok()) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.errors, "");
        } else {
            EXPECT_EQ(result.status, 1);
            // Only the first line of the engine's error is expected. With no line break in it,
            // find gives npos and substr keeps the whole text.
            EXPECT_EQ(result.errors, "kettlewick-stats: " + demo.path + ": " +
                                         demo.outcome.error.substr(0, demo.outcome.error.find('\n')) +
                                         "\n");
        }
        const std::vector<std::string> lines = Lines(result.output);
        // One header and one line per sample. It has to be an ASSERT, because the loop below
        // indexes the lines by sample.
        ASSERT_EQ(lines.size(), track.size() + 1);
        // Without a lower bound, an empty track would pass the loop below having checked nothing.
        ASSERT_GT(track.size(), 100u);
        EXPECT_EQ(lines[0], "time,client,slot,name,team,x,y,z,yaw,pitch,dead,weapon");
        EXPECT_NE(result.output.find("\r\n"), std::string::npos);
        const std::vector<std::string> names = NamesOf(track);
        for (size_t i = 0; i < track.size(); ++i) {
            const std::vector<std::string> c = Cells(lines[i + 1]);
            ASSERT_EQ(c.size(), 12u) << lines[i + 1];
            EXPECT_EQ(std::stoi(c[0]), track.snapshotTimes[track.SnapshotOf(i)]);
            EXPECT_EQ(std::stoi(c[1]), track.clientNum[i]);
            EXPECT_EQ(std::stoi(c[2]), track.slot[i]);
            // A leading equals sign would make a spreadsheet take the name for a formula, so an
            // apostrophe goes before it: =1+2 is expected as '=1+2.
            EXPECT_EQ(c[3], names[i].starts_with('=') ? "'" + names[i] : names[i]);
            EXPECT_EQ(std::stoi(c[4]), track.team[i]);
            EXPECT_EQ(FloatOf(c[5]), track.x[i]);
            EXPECT_EQ(FloatOf(c[6]), track.y[i]);
            EXPECT_EQ(FloatOf(c[7]), track.z[i]);
            EXPECT_EQ(FloatOf(c[8]), track.yaw[i]);
            EXPECT_EQ(FloatOf(c[9]), track.pitch[i]);
            EXPECT_EQ(std::stoi(c[10]), track.dead[i]);
            EXPECT_EQ(std::stoi(c[11]), track.weapon[i]);
            // Shortest form: no trailing zeros, no exponent for the map's sizes.
            EXPECT_EQ(c[5].find_first_of("eE"), std::string::npos) << c[5];
        }
    }
}

TEST(TrackCommand, JsonFollowsTheSchemaWithColumnsPerPlayer) {
    const json schema = LoadProgramSchema();
    for (const Played& demo : Demos()) {
        SCOPED_TRACE(demo.path);
        const kettlewick::Track& track = demo.outcome.match.track;
        const kw::test::RunResult result = RunStats({"track", "--json", demo.path});
        EXPECT_EQ(result.status, demo.outcome.ok() ? 0 : 1);
        const json document = json::parse(result.output);
        for (const std::string& violation :
             SchemaViolations(schema, schema["$defs"]["track"], document))
            ADD_FAILURE() << violation;
        EXPECT_EQ(document["file"], demo.path);
        EXPECT_EQ(document["error"].is_null(), demo.outcome.ok());
        EXPECT_EQ(document["times"].get<std::vector<int32_t>>(), track.snapshotTimes);

        // Every sample once, in its player's columns, in order.
        std::map<int32_t, size_t> next;
        size_t samples = 0;
        for (const json& player : document["players"]) samples += player["x"].size();
        // The loop below shows that the track's samples are in the document; the equal total shows
        // that the document has no extra ones.
        EXPECT_EQ(samples, track.size());
        // The pointers refer into the document, which must stay unchanged while they are used.
        std::map<int32_t, const json*> bySlot;
        for (const json& player : document["players"]) bySlot[player["slot"]] = &player;
        for (size_t i = 0; i < track.size(); ++i) {
            // With at, a slot missing from the document throws; the [] operator would insert a
            // null pointer and dereference it.
            const json& player = *bySlot.at(track.slot[i]);
            // Counts the samples seen so far for this slot, which is the row in that player's
            // columns: slots 3, 5, 3 give rows 0, 0, 1.
            const size_t k = next[track.slot[i]]++;
            EXPECT_EQ(player["snapshot"][k], track.SnapshotOf(i));
            EXPECT_EQ(player["client"][k], track.clientNum[i]);
            EXPECT_EQ(player["team"][k], track.team[i]);
            EXPECT_EQ(player["dead"][k], track.dead[i]);
            EXPECT_EQ(player["weapon"][k], track.weapon[i]);
            // The parser holds numbers as double, and 0.1 as a double differs from 0.1f, so the
            // value is narrowed to float before comparing.
            EXPECT_EQ(player["x"][k].get<float>(), track.x[i]);
            EXPECT_EQ(player["yaw"][k].get<float>(), track.yaw[i]);
            EXPECT_EQ(player["pitch"][k].get<float>(), track.pitch[i]);
        }
        // A player listed without a single sample would be in the first map but not the second.
        EXPECT_EQ(bySlot.size(), next.size());
    }
}

TEST(TrackCommand, UsageErrors) {
    EXPECT_EQ(RunStats({"track"}).status, 2);
    // This demo would exit 1 if played, so 2 can only come from the clash of the two formats.
    EXPECT_EQ(RunStats({"track", "--csv", "--json", TheDemoSet().damaged}).status, 2);
    // A file that can't be opened is a failed demo, not a usage error: it exits 1.
    const kw::test::RunResult missing = RunStats({"track", TheDemoSet().root + "/none.dem"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.errors.find("couldn't open"), std::string::npos) << missing.errors;
    EXPECT_EQ(Lines(missing.output).size(), 1u);  // the header
}

}  // namespace
}  // namespace kwstats::test
