// `kettlewick-stats json`: one document per demo that follows the schema file and carries
// the same figures as the text report of the kettlewick program for the same demo.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "match_generator.h"
#include "stats_tool/demo_set.h"
#include "stats_tool/schema_check.h"

namespace kwstats::test {
namespace {

using nlohmann::json;

// Each line has to be a complete JSON text by itself. json::parse throws on anything else, and the
// exception fails the calling test, so the result holds one document for each line that Lines
// returns, in output order.
std::vector<json> Documents(const std::string& output) {
    std::vector<json> documents;
    for (const std::string& line : Lines(output))
        documents.push_back(json::parse(line));
    return documents;
}

// ---- the text report, cut into player blocks of tab-separated rows --------------------

struct ReportBlock {
    int slot = 0;
    std::string clientNum;  // "" after the player left
    std::string name;
    // Keys keep their leading spaces, so "  2vs1" is looked up with both of them. A row whose
    // label stands alone is stored with an empty list, which is how ExpectSameFigures recognises a
    // window without shots.
    std::map<std::string, std::vector<std::string>> rows;  // by label, label removed
};

struct Report {
    std::string server;
    std::string mod;
    std::vector<ReportBlock> blocks;
};

// Empty fields are kept so that columns stay at fixed positions: "a", tab, tab, "b" gives {"a",
// "", "b"}. The piece after the last tab is always added before returning, so even an empty line
// yields one field and callers may use front() without a check.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// Reads the report line by line. Lines before the first "--- id:" header can only set the server
// and the mod; once a block is open, each later non-empty line that is not a header becomes a row
// of the newest block. If a label appears twice in one block, the later row replaces the earlier
// one.
Report ParseReport(const std::string& output) {
    Report report;
    for (const std::string& line : Lines(output)) {
        // The value starts at offset 8 in both cases, because "Mod:" is padded with four spaces to
        // the width of "Server: ".
        if (line.rfind("Server: ", 0) == 0) report.server = line.substr(8);
        if (line.rfind("Mod:    ", 0) == 0) report.mod = line.substr(8);
        if (line.rfind("--- id:", 0) == 0) {
            ReportBlock block;
            // The id runs from offset 7, the length of "--- id:", to the next space. For "---
            // id:3-7 RedFox ---" it is "3-7", giving slot 3, clientNum "7" and a name that starts
            // at 7 + 3 + 1 = 11. Without a dash the whole id is the slot and clientNum stays "".
            const std::string id = line.substr(7, line.find(' ', 7) - 7);
            const size_t dash = id.find('-');
            block.slot = std::atoi(id.substr(0, dash).c_str());
            if (dash != std::string::npos) block.clientNum = id.substr(dash + 1);
            const size_t nameStart = 7 + id.size() + 1;
            block.name = line.substr(nameStart, line.find(" ---", nameStart) - nameStart);
            report.blocks.push_back(block);
        } else if (!report.blocks.empty() && !line.empty()) {
            std::vector<std::string> fields = SplitTabs(line);
            const size_t separator = line.find(": ");
            // A line with no tab that ends in a space, such as "overall acc.: ", must not be taken
            // as a label with a value. It falls through to the code below, which stores no fields
            // for it; here it would store one empty field.
            if (fields.size() == 1 && separator != std::string::npos && line.back() != ' ') {
                // "Kills: 3"
                report.blocks.back().rows[line.substr(0, separator)] = {line.substr(separator + 2)};
                continue;
            }
            const std::string label = fields.front();
            fields.erase(fields.begin());
            // Cuts the label at its first colon. When there is none, find gives npos and substr
            // keeps the whole label.
            const size_t colon = label.find(':');
            report.blocks.back().rows[label.substr(0, colon)] = fields;
        }
    }
    return report;
}

// The report prints a figure rounded to one decimal from single precision; the document
// holds it in double precision.
void ExpectRounded(const json& figure, const std::string& printed, const std::string& what) {
    SCOPED_TRACE(what + " printed as \"" + printed + "\"");
    // The assertion leaves only this helper, so the caller goes on with its next figure. It has to
    // come first because get<double> throws on null or text.
    ASSERT_TRUE(figure.is_number());
    // Rounding to one decimal moves a value by at most 0.05, as when 12.25 is printed as 12.3; the
    // extra 0.001 covers the gap between single and double precision. strtod also accepts the
    // leading plus sign that skill factors can carry.
    EXPECT_NEAR(figure.get<double>(), std::strtod(printed.c_str(), nullptr), 0.05 + 1e-3);
}

// The report's percentages are truncated to whole numbers.
void ExpectTruncatedPercent(const json& figure, const std::string& printed,
                            const std::string& what) {
    SCOPED_TRACE(what + " printed as \"" + printed + "\"");
    ASSERT_TRUE(figure.is_number());
    // Both sides are whole numbers, so the match is exact: 66.67 becomes 66 and has to meet a
    // printed 66, not 67. strtol stops at the first character that is not a digit, so text after
    // the number does no harm.
    EXPECT_EQ(static_cast<long>(std::trunc(figure.get<double>())),
              std::strtol(printed.c_str(), nullptr, 10));
}

// Ties a report row to its JSON member. The label must match the key that ParseReport stores,
// spaces and dots included, since it is looked up with at(), which throws when the row is absent.
struct RowKey {
    const char* label;
    const char* key;
    // False for rows whose fifth column is not compared with skillFactor; the column itself must
    // still be there.
    bool showsSkill;
};
constexpr RowKey kDamageRows[] = {
    {"1on1", "oneOnOne", true},         {"back/side", "backSide", true},
    {"crossfire", "crossfire", true},   {"  2vs1", "twoVsOne", false},
    {"  1vs2", "oneVsTwo", false},      {"total damage", "total", true},
    {"under fire", "underFire", false},
};
constexpr RowKey kAccuracyRows[] = {
    {"overall acc.", "overall", false},
    {"1on1 acc.", "oneOnOne", false},
    {"underfire acc", "underFire", false},
};

// Compares one player of the document with the block of the same player in the text report.
// Numbers are taken from the text by column position, so a change to the report's column order has
// to be repeated here.
void ExpectSameFigures(const ReportBlock& block, const json& player) {
    SCOPED_TRACE("player " + block.name);
    EXPECT_EQ(player["slot"], block.slot);
    // An id without a dash leaves clientNum empty in ParseReport, and the document has to say null
    // for it, not 0, which would read as a real client number.
    if (block.clientNum.empty()) {
        EXPECT_TRUE(player["clientNum"].is_null());
    } else {
        EXPECT_EQ(player["clientNum"], std::atoi(block.clientNum.c_str()));
    }
    EXPECT_EQ(player["name"], block.name);
    const json& total = player["damage"]["total"];
    // The share and skill columns are compared only if the player both gave and received damage.
    // With 120 given and 0 received, each row is checked for its first three columns and the loop
    // moves on.
    const bool bothTotals = total["given"] != 0 && total["received"] != 0;
    for (const RowKey& row : kDamageRows) {
        const std::vector<std::string>& fields = block.rows.at(row.label);
        const json& pair = player["damage"][row.key];
        // Guards the indexing below. This works because SplitTabs keeps blank columns, so a row
        // with an empty ratio still counts five fields.
        ASSERT_EQ(fields.size(), 5u) << row.label;
        EXPECT_EQ(pair["given"], std::atoi(fields[0].c_str())) << row.label;
        EXPECT_EQ(pair["received"], std::atoi(fields[1].c_str())) << row.label;
        if (fields[2].empty()) {
            EXPECT_TRUE(pair["givenPerReceivedPercent"].is_null()) << row.label;
        } else {
            ExpectTruncatedPercent(pair["givenPerReceivedPercent"], fields[2], row.label);
        }
        if (!bothTotals) continue;
        // One column holds both shares, given before the comma and received after it: "40,25" is
        // checked as 40 and 25.
        const size_t comma = fields[3].find(',');
        ExpectTruncatedPercent(pair["shareOfTotalGivenPercent"], fields[3].substr(0, comma),
                               row.label);
        ExpectTruncatedPercent(pair["shareOfTotalReceivedPercent"], fields[3].substr(comma + 1),
                               row.label);
        if (!row.showsSkill) continue;
        // The report shows -inf when nothing was given and +0.0 when nothing was received.
        if (pair["skillFactor"].is_null()) {
            EXPECT_TRUE(fields[4] == "-inf" || fields[4] == "+0.0") << row.label << fields[4];
        } else {
            ExpectRounded(pair["skillFactor"], fields[4], row.label);
        }
    }
    for (const RowKey& row : kAccuracyRows) {
        const std::vector<std::string>& fields = block.rows.at(row.label);
        const json& window = player["accuracy"][row.key];
        // A window without shots has only its label in the report, and the document marks the
        // undefined percentage with null. The continue is needed because there are no columns to
        // index.
        if (window["shots"] == 0) {
            EXPECT_TRUE(fields.empty()) << row.label;
            EXPECT_TRUE(window["accuracyPercent"].is_null());
            continue;
        }
        ASSERT_EQ(fields.size(), 8u) << row.label;
        ExpectRounded(window["accuracyPercent"], fields[0], row.label);
        ExpectRounded(window["headshotPercent"], fields[1], row.label);
        // A blank column stands for a ratio that has no value, so the document must hold null
        // there; the same goes for the hit points per second below.
        if (fields[2].empty()) {
            EXPECT_TRUE(window["hitsPerHeadshot"].is_null());
        } else {
            ExpectRounded(window["hitsPerHeadshot"], fields[2], row.label);
        }
        if (fields[3].empty()) {
            EXPECT_TRUE(window["hpPerSecond"].is_null());
        } else {
            ExpectRounded(window["hpPerSecond"], fields[3], row.label);
        }
        // The report shows whole seconds and the document milliseconds. Integer division drops the
        // remainder, so 12999 ms has to match a printed 12.
        EXPECT_EQ(window["firingTimeMs"].get<long>() / 1000, std::atol(fields[4].c_str()));
        EXPECT_EQ(window["shots"], std::atoi(fields[5].c_str()));
        EXPECT_EQ(window["hits"], std::atoi(fields[6].c_str()));
        EXPECT_EQ(window["headshots"], std::atoi(fields[7].c_str()));
    }
    EXPECT_EQ(player["kills"], std::atoi(block.rows.at("Kills").at(0).c_str()));
    EXPECT_EQ(player["deaths"], std::atoi(block.rows.at("Deaths").at(0).c_str()));
    EXPECT_EQ(player["selfkills"], std::atoi(block.rows.at("Selfkills").at(0).c_str()));
}

TEST(JsonDocuments, OneLinePerDemoInArgumentOrderFollowingTheSchema) {
    const DemoSet& set = TheDemoSet();
    std::vector<std::string> arguments = {"json", "--events"};
    // Reversed, so that argument order differs from path order.
    arguments.insert(arguments.end(), set.allDemos.rbegin(), set.allDemos.rend());
    const kw::test::RunResult result = RunStats(arguments);
    // A failing demo makes the exit status 1 but must not stop the run: the checks below still
    // expect a document for every demo, the failed ones included.
    EXPECT_EQ(result.status, 1) << "two demos fail";

    const json schema = LoadProgramSchema();
    const std::vector<json> documents = Documents(result.output);
    ASSERT_EQ(documents.size(), set.allDemos.size());
    for (size_t i = 0; i < documents.size(); ++i) {
        const json& document = documents[i];
        // The first two arguments are the command and the option, so document i belongs to
        // argument i + 2.
        EXPECT_EQ(document["file"], arguments[i + 2]);
        const bool fails = document["file"] == set.damaged || document["file"] == set.unsupported;
        EXPECT_EQ(document["outcome"], fails ? "error" : "played") << document["file"];
        for (const std::string& violation : SchemaViolations(schema, schema, document))
            ADD_FAILURE() << document["file"] << ": " << violation;
    }
}

TEST(JsonDocuments, SummaryFollowsItsSchema) {
    // The whole output is parsed as one value, so anything printed after the summary would make
    // json::parse throw. The schema root is still passed first, while the second argument narrows
    // the check to the summary definition.
    const kw::test::RunResult result = RunStats({"summary", "--json", TheDemoSet().root});
    const json schema = LoadProgramSchema();
    for (const std::string& violation :
         SchemaViolations(schema, schema["$defs"]["summary"], json::parse(result.output)))
        ADD_FAILURE() << violation;
}

TEST(JsonDocuments, SchemaCheckRejectsOutputThatDrifted) {
    const kw::test::RunResult result = RunStats({"json", TheDemoSet().played.front()});
    const json schema = LoadProgramSchema();
    const json good = json::parse(result.output);
    // Without a clean starting point the test would prove nothing, because a document that already
    // breaks the schema would be rejected whatever the drift.
    ASSERT_TRUE(SchemaViolations(schema, schema, good).empty());

    const std::vector<std::pair<std::string, json::json_pointer>> drifts = {
        {"missing kills", json::json_pointer("/players/0/kills")},
        {"missing map", json::json_pointer("/map")},
        {"unknown figure", json::json_pointer("/players/0/damage/total/ratio")},
        {"hits as text", json::json_pointer("/players/0/accuracy/overall/hits")},
        {"unknown outcome", json::json_pointer("/outcome")},
        {"figure as text", json::json_pointer("/players/0/damage/total/skillFactor")},
    };
    for (const auto& [what, pointer] : drifts) {
        // Every drift starts from a fresh copy, so each rejection comes from a single change.
        json drifted = good;
        if (what == "missing kills") {
            drifted["players"][0].erase("kills");
        } else if (what == "missing map") {
            drifted.erase("map");
        } else if (what == "unknown outcome") {
            drifted[pointer] = "done";
        } else if (what == "unknown figure") {
            // Assigning through a pointer to a member that does not exist creates it, which is how
            // the extra "ratio" gets into the document.
            drifted[pointer] = 1.5;
        } else {
            // Covers both figures written as text. "12" would pass as a number if the check
            // converted strings, so the type itself has to be tested.
            drifted[pointer] = "12";
        }
        EXPECT_FALSE(SchemaViolations(schema, schema, drifted).empty()) << what;
    }
}

TEST(JsonDocuments, FiguresEqualTheTextReport) {
    for (const std::string& demo : TheDemoSet().played) {
        SCOPED_TRACE(demo);
        const kw::test::RunResult text = kw::test::RunBinary(KW_BINARY_PATH, {demo});
        ASSERT_EQ(text.status, 0);
        const Report report = ParseReport(text.output);
        const kw::test::RunResult result = RunStats({"json", demo});
        ASSERT_EQ(result.status, 0) << result.errors;
        const json document = json::parse(result.output);
        EXPECT_EQ(document["server"], report.server);
        EXPECT_EQ(document["mod"], report.mod);
        // Blocks and players are paired by index, so the two programs must list players in the
        // same order and number. The minimum of two keeps the loop from passing with nothing to
        // compare if ParseReport finds no blocks.
        ASSERT_EQ(document["players"].size(), report.blocks.size());
        ASSERT_GE(report.blocks.size(), 2u);
        for (size_t i = 0; i < report.blocks.size(); ++i)
            ExpectSameFigures(report.blocks[i], document["players"][i]);
    }
}

// The map as the server info names it: colour codes kept, bytes that are not UTF-8
// replaced as in every other text, "" when the server names none.
TEST(JsonDocuments, MapIsTheServerInfosMapnameAsSent) {
    // Each pair is the name sent and the name expected after parsing. The lone byte E9 is not
    // valid UTF-8 and turns into EF BF BD, the encoding of the replacement character U+FFFD; the
    // quotes must survive escaping and parsing unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"oasis", "oasis"},
        {"^1Oa^7sis \"x\"", "^1Oa^7sis \"x\""},
        {"Caf\xe9", "Caf\xEF\xBF\xBD"},
        {"", ""},
    };
    const json schema = LoadProgramSchema();
    for (const auto& [sent, written] : cases) {
        SCOPED_TRACE(sent);
        kw::gen::MatchOptions options;
        options.seconds = 2;
        options.players = 4;
        options.map = sent;
        const std::string demo =
            kw::test::WriteTempFile("map.dem", kw::gen::GenerateMatch(options));
        const kw::test::RunResult result = RunStats({"json", demo});
        ASSERT_EQ(result.status, 0) << result.errors;
        const json document = json::parse(result.output);
        EXPECT_EQ(document["map"], written);
        for (const std::string& violation : SchemaViolations(schema, schema, document))
            ADD_FAILURE() << violation;
    }
}

TEST(JsonDocuments, FailuresCarryTheMessageOfTheProgram) {
    const DemoSet& set = TheDemoSet();
    for (const std::string& demo : {set.damaged, set.unsupported}) {
        SCOPED_TRACE(demo);
        const kw::test::RunResult text = kw::test::RunBinary(KW_BINARY_PATH, {demo});
        const size_t error = text.output.find("ERROR: ");
        // Must stop the test here: npos + 7 would wrap around to 6 and cut a message out of
        // unrelated text.
        ASSERT_NE(error, std::string::npos);
        // Skips the 7 characters of "ERROR: " and takes the rest of the output, so the message has
        // to be the last thing printed. Trailing newlines are removed because the JSON member
        // carries none.
        std::string message = text.output.substr(error + 7);
        while (!message.empty() && message.back() == '\n')
            message.pop_back();

        const kw::test::RunResult result = RunStats({"json", demo});
        EXPECT_EQ(result.status, 1);
        const json document = json::parse(result.output);
        EXPECT_EQ(document["outcome"], "error");
        EXPECT_EQ(document["error"], message);
        // Compares the whole error stream, so one line per failed demo is all that may appear
        // there.
        EXPECT_EQ(result.errors, "kettlewick-stats: " + demo + ": " + message + "\n");
    }
}

TEST(JsonDocuments, AwkwardNamesComeOutAsValidJson) {
    const kw::test::RunResult result = RunStats({"json", TheDemoSet().names});
    ASSERT_EQ(result.status, 0);
    // The parser rejects anything but UTF-8.
    const json document = json::parse(result.output);
    ASSERT_EQ(document["players"].size(), 3u);
    EXPECT_EQ(document["server"], "Odd Names");
    EXPECT_EQ(document["players"][0]["name"], "RedFox");
    EXPECT_EQ(document["players"][1]["name"], "Say \"hi\", ok");
    // Only the start of this name is fixed; rfind with position 0 matches at the beginning alone
    // and leaves the following characters open.
    EXPECT_EQ(document["players"][2]["name"].get<std::string>().rfind("Caf", 0), 0u);
}

}  // namespace
}  // namespace kwstats::test
