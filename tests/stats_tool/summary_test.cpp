// `kettlewick-stats summary` and `merge`: totals per player over a tree of demos, the
// same bytes for any number of threads, summaries of parts that merge into the summary of
// the whole, damaged demos listed without stopping the batch, and the command line.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "batch/demo_paths.h"
#include "match_generator.h"
#include "stats_tool/demo_set.h"
#include "support/run_demo.h"
#include "writers/summary_format.h"

namespace kwstats::test {
namespace {

using kw::test::RunResult;
using nlohmann::json;

// Extra arguments that pick an output form, appended to a command with Concat. The empty entry
// leaves the default table. The thread and merge tests below loop over this list, so a form added
// here is held to byte equality in both.
const std::vector<std::vector<std::string>> kFormats = {
    {}, {"--csv"}, {"--json"}, {"--weapons"}, {"--weapons", "--csv"}};

// Fields of RFC 4180 records: quoted fields may hold commas, doubled quotes and line ends.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    // Parsing starts inside an open record with one empty field, so records.back().back() exists
    // from the first character on. Empty text therefore gives one record with one empty field, not
    // zero records.
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Taken afresh for each character, because adding a field or record below may move the
        // storage this reference points into.
        std::string& field = records.back().back();
        if (quoted) {
            // The doubled quote has to be tested before the closing quote. Inside quotes, "" adds
            // one quote and skips its second half; tested the other way round, the first half
            // would end the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty()) {
            // A quote opens a quoted field only at the start of the field. Later in an unquoted
            // field it falls through to the last branch and is reported there.
            quoted = true;
        } else if (c == ',') {
            records.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            // A new record begins only if text follows the line end, so the final CR LF adds none:
            // "a,b\r\nc,d\r\n" gives two records. The tests rely on this when they count rows as
            // the number of records less the header.
            if (i + 1 < text.size()) records.emplace_back(1);
        } else {
            // These checks don't stop the parse: the character is reported, then kept in the
            // field, so the caller still gets records to compare.
            EXPECT_NE(c, '"') << "a quote inside an unquoted field";
            EXPECT_NE(c, '\n') << "a line end other than CR LF";
            field += c;
        }
    }
    return records;
}

TEST(DemoFileNames, DemoExtensionsInAnyCase) {
    // The extension must end the name, and after "dm_" there must be at least one digit and
    // nothing but digits. "dem" without a dot is a bare name, not an extension.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"match.dem", true},        {"MATCH.DEM", true},   {"cup.dm_84", true},
        {"cup.DM_1", true},         {"cup.dm_", false},    {"cup.dm_8a", false},
        {"notes.txt", false},       {"match.demo", false}, {"dem", false},
        {"match.dm_84.txt", false},
    };
    for (const auto& [name, isDemo] : cases)
        EXPECT_EQ(IsDemoFileName(name), isDemo) << name;
}

TEST(Summary, DirectoriesAreSearchedForDemoFilesOnly) {
    const DemoSet& set = TheDemoSet();
    const RunResult result = RunStats({"summary", "--json", set.root});
    const json summary = json::parse(result.output);
    EXPECT_EQ(summary["demosPlayed"], set.played.size());
    // Fatal on a wrong count, since the next lines index both entries and reading past the end of
    // a const JSON array is undefined. The order is fixed too: the damaged demo comes before the
    // unsupported one.
    ASSERT_EQ(summary["failures"].size(), 2u);
    EXPECT_EQ(summary["failures"][0]["file"], set.damaged);
    EXPECT_EQ(summary["failures"][1]["file"], set.unsupported);
}

TEST(Summary, SameBytesForAnyNumberOfThreads) {
    const DemoSet& set = TheDemoSet();
    for (const std::vector<std::string>& format : kFormats) {
        // The run with one thread is the reference. Standard error is compared as well as output,
        // so the order in which failures are reported must not depend on which thread finishes
        // first.
        const RunResult one = RunStats(Concat({"summary", "-j", "1", set.root}, format));
        // The tree holds demos that fail, so the batch finishes with status 1 even though its
        // output is complete.
        EXPECT_EQ(one.status, 1);
        for (const char* jobs : {"2", "7"}) {
            const RunResult many = RunStats(Concat({"summary", "-j", jobs, set.root}, format));
            EXPECT_EQ(many.output, one.output) << jobs << " threads";
            EXPECT_EQ(many.errors, one.errors) << jobs << " threads";
            EXPECT_EQ(many.status, one.status);
        }
    }
}

// Adds an integer to a sum that starts as null.
void AddTo(json& sum, const json& value) {
    // The first value replaces the null, even when it is 0. A figure that is zero in every demo
    // thus ends as 0 and not null, which would differ from the summary's number. Adding 3 and then
    // 4 goes null, 3, 7.
    sum = sum.is_null() ? value.get<int64_t>() : sum.get<int64_t>() + value.get<int64_t>();
}

TEST(Summary, TotalsAreTheSumsOfEveryDemosFigures) {
    const DemoSet& set = TheDemoSet();
    // Keyed by player name and built from separate runs of the json command on one demo at a time,
    // so the summary's own adding is checked against sums made here.
    std::map<std::string, json> expected;
    for (const std::string& demo : set.played) {
        const json document = json::parse(RunStats({"json", demo}).output);
        // Reset for each demo. If a name stands twice in one demo's player list, the first entry
        // adds 1 to "demos" and the second adds 0, while the figures of both entries are summed.
        std::map<std::string, bool> seen;
        for (const json& player : document["players"]) {
            const std::string name = player["name"];
            json& totals = expected[name];
            AddTo(totals["demos"], seen[name] ? 0 : 1);
            seen[name] = true;
            for (const char* count : {"kills", "deaths", "selfkills"})
                AddTo(totals[count], player[count]);
            // The situations are taken from the document instead of being listed here, so one
            // added to the program later is summed without changing this test.
            for (const auto& [situation, pair] : player["damage"].items()) {
                for (const char* side : {"given", "received"})
                    AddTo(totals["damage"][situation][side], pair[side]);
            }
            for (const auto& [window, figures] : player["accuracy"].items()) {
                for (const char* count : {"shots", "hits", "headshots", "firingTimeMs", "damage"})
                    AddTo(totals["accuracy"][window][count], figures[count]);
            }
        }
    }
    const json summary = json::parse(RunStats({"summary", "--json", set.root}).output);
    // Equal counts reveal a player missing from the summary; at() below throws for a name that no
    // demo had.
    ASSERT_EQ(summary["players"].size(), expected.size());
    for (const json& player : summary["players"]) {
        SCOPED_TRACE(player["name"].get<std::string>());
        const json& want = expected.at(player["name"]);
        for (const char* count : {"demos", "kills", "deaths", "selfkills"})
            EXPECT_EQ(player[count], want[count]) << count;
        // Whole objects are compared, so a key present on one side only fails as well. A figure
        // added to the summary's accuracy windows must also be added to the list summed above.
        EXPECT_EQ(player["damage"], want["damage"]);
        EXPECT_EQ(player["accuracy"], want["accuracy"]);
    }
}

TEST(Summary, WeaponRowsAreTheSumsOfEveryDemosWeaponRows) {
    const DemoSet& set = TheDemoSet();
    std::map<std::string, std::map<int, json>> expected;
    for (const std::string& demo : set.played) {
        const json document = json::parse(RunStats({"json", demo}).output);
        for (const json& player : document["players"]) {
            for (const json& row : player["weapons"]) {
                // Indexing creates the player and weapon on first use as null, which AddTo then
                // fills. Rows of the same weapon from several demos meet in one entry.
                json& sums = expected[player["name"]][row["weapon"].get<int>()];
                for (const char* count : {"shots", "hits", "headshots", "activeTimeMs", "damage"})
                    AddTo(sums[count], row[count]);
            }
        }
    }
    const json summary = json::parse(RunStats({"summary", "--json", set.root}).output);
    size_t rows = 0;
    for (const json& player : summary["players"]) {
        SCOPED_TRACE(player["name"].get<std::string>());
        for (const json& row : player["weapons"]) {
            // A row with no counterpart in the demos gets a null entry here, and reading a figure
            // from that fails the test.
            const json& want = expected[player["name"]][row["weapon"].get<int>()];
            for (const char* count : {"shots", "hits", "headshots", "activeTimeMs", "damage"})
                EXPECT_EQ(row[count], want[count]) << count;
            ++rows;
        }
    }
    size_t expectedRows = 0;
    for (const auto& [name, weapons] : expected)
        expectedRows += weapons.size();
    // The loop above checks only rows the summary has; this count catches rows it lacks. The check
    // after it keeps the test from passing on a demo set without weapon rows.
    EXPECT_EQ(rows, expectedRows);
    EXPECT_GT(rows, 0u);

    // One table and CSV row per player and weapon, each naming its weapon.
    const auto csv = ParseCsv(RunStats({"summary", "--weapons", "--csv", set.root}).output);
    // One more than the rows counted in the JSON, for the header.
    ASSERT_EQ(csv.size(), rows + 1);
    EXPECT_EQ(csv[0][1], "weapon");
    EXPECT_EQ(csv[0][2], "weaponKey");
    const std::vector<std::string> table =
        Lines(RunStats({"summary", "--weapons", set.root}).output);
    EXPECT_EQ(table.size(), rows + 3);  // the demos line, a blank line, the header
}

// Names chosen to run as formulas in a spreadsheet, and one too long for a terminal.
TEST(Summary, FormulaNamesAreGuardedInCsvAndLongNamesCutInTheTable) {
    const std::string longName(60, 'L');
    const std::vector<std::string> names = {"=cmd|' /C calc'!A0", "-tab", "+1", "@SUM(A1)",
                                            longName, "Plain", "Spare"};
    kw::gen::MatchOptions options;
    options.seed = 31;
    options.seconds = 60;
    // As many players as names, so that the generator has a player for each name in the list.
    options.players = static_cast<int32_t>(names.size());
    const std::vector<uint8_t> bytes = kw::gen::GenerateMatch(options, names);
    const std::string demo = kw::test::WriteTempFile("formula_names.dem", bytes);

    // JSON keeps the names exactly as they are.
    const json summary = json::parse(RunStats({"summary", "--json", demo}).output);
    std::set<std::string> played, guarded;
    for (const json& player : summary["players"]) {
        const std::string name = player["name"];
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        played.insert(name);
        // Builds the name cell expected in CSV: a leading =, +, - or @ gets an apostrophe in
        // front, so "+1" becomes "'+1" while "Plain" stays as it is.
        guarded.insert(std::string("=+-@").find(name[0]) != std::string::npos ? "'" + name : name);
    }
    // Without these names among the players, the comparison of guarded names below could pass with
    // nothing guarded.
    for (const char* hostile : {"=cmd|' /C calc'!A0", "-tab", "+1", "@SUM(A1)"})
        EXPECT_EQ(played.count(hostile), 1u) << hostile;

    for (const std::vector<std::string>& format : {std::vector<std::string>{"--csv"},
                                                   std::vector<std::string>{"--weapons", "--csv"}}) {
        SCOPED_TRACE(::testing::PrintToString(format));
        const auto records = ParseCsv(RunStats(Concat(Concat({"summary"}, format), {demo})).output);
        std::set<std::string> names0;
        bool negativeNumber = false;
        // Starts at 1 to pass over the header. With --weapons a player has a row per weapon, and
        // the set folds these into one name.
        for (size_t row = 1; row < records.size(); ++row) {
            names0.insert(records[row][0]);
            for (size_t column = 1; column < records[row].size(); ++column) {
                // Figures are never guarded, negative ones included.
                const std::string& cell = records[row][column];
                if (cell.empty()) continue;
                EXPECT_NE(cell[0], '\'') << cell;
                // A lone "-" is not counted as a negative number; a digit or more has to follow.
                negativeNumber = negativeNumber || (cell.size() > 1 && cell[0] == '-');
            }
        }
        EXPECT_EQ(names0, guarded);
        // Only the CSV of player totals must contain a negative figure, which proves that the
        // apostrophe check above met one. The weapon rows need not have any.
        if (format.size() == 1) {
            EXPECT_TRUE(negativeNumber) << "no negative figure to check";
        }
    }

    for (const char* weapons : {"", "--weapons"}) {
        std::vector<std::string> arguments = {"summary", demo};
        // The option is put between the command and the demo. The empty string means no option at
        // all, and is not passed on as an empty argument.
        if (*weapons != '\0') arguments.insert(arguments.begin() + 1, weapons);
        const std::vector<std::string> lines = Lines(RunStats(arguments).output);
        // 23 letters and an ellipsis, which is three bytes but one column, make 24 columns from a
        // name of 60.
        const std::string cut = std::string(23, 'L') + "\xE2\x80\xA6";
        bool found = false;
        // Skips the demos line and the blank line; the header is still measured for width.
        for (size_t i = 2; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].find(longName), std::string::npos);
            found = found || lines[i].rfind(cut, 0) == 0;
            EXPECT_LE(DisplayWidth(lines[i]), 130u) << lines[i];
        }
        EXPECT_TRUE(found) << weapons;
    }
}

TEST(TableText, WidthsAreDisplayColumnsOfUtf8) {
    struct Case {
        const char* text;
        size_t width;
        const char* fitted;  // to 5 columns
    };
    // Zoëller is 7 columns because the combining mark takes none; cut to 5 it keeps four letters
    // and the ellipsis. Each wide character takes 2, so two of them and the ellipsis fill 5. A
    // text of exactly 5 columns is left whole. The literals with \xFF are split because the hex
    // escape would otherwise swallow the letters c to f.
    const Case cases[] = {
        {"Fox", 3, "Fox"},
        {"Caf\xC3\xA9s", 5, "Caf\xC3\xA9s"},
        {"Zoe\xCC\x88ller", 7, "Zoe\xCC\x88l\xE2\x80\xA6"},    // e and a combining diaeresis
        {"\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2", 6, "\xE6\xBC\xA2\xE5\xAD\x97\xE2\x80\xA6"},
        {"ab\xFF" "cdef", 7, "ab\xFF" "c\xE2\x80\xA6"},          // a byte that is not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DisplayWidth(c.text), c.width);
        EXPECT_EQ(FitToColumns(c.text, 5), c.fitted);
    }

    // Accented and wide names keep the columns of the table aligned.
    Summary summary;
    for (const char* name : {"Ren\xC3\xA9", "\xE6\xBC\xA2\xE5\xAD\x97", "Plain"})
        summary.players[name].demos = 1;
    const std::vector<std::string> lines = Lines(FormatTable(summary));
    // The demos line, a blank line, the header and three players. The header at index 2 is the
    // width the player lines must match.
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 3; i < lines.size(); ++i)
        EXPECT_EQ(DisplayWidth(lines[i]), DisplayWidth(lines[2])) << lines[i];
}

TEST(Merge, SummariesOfTwoHalvesMergeIntoTheSummaryOfTheWhole) {
    const DemoSet& set = TheDemoSet();
    // With an odd number of demos the second part gets the extra one.
    const size_t half = set.allDemos.size() / 2;
    const std::vector<std::string> first(set.allDemos.begin(), set.allDemos.begin() + half);
    const std::vector<std::string> second(set.allDemos.begin() + half, set.allDemos.end());
    std::vector<std::string> files;
    for (const std::vector<std::string>* part : {&first, &second}) {
        const std::string text = RunStats(Concat({"summary", "--json"}, *part)).output;
        // The size is read before the new path is added, so the files are half0.json and
        // half1.json.
        files.push_back(kw::test::WriteTempFile("half" + std::to_string(files.size()) + ".json",
                                                std::vector<uint8_t>(text.begin(), text.end())));
    }
    for (const std::vector<std::string>& format : kFormats) {
        const RunResult whole = RunStats(Concat({"summary", set.root}, format));
        // Both orders must give the same bytes, so merging may not depend on which part is named
        // first. Errors and status must match too, which means the failures have to travel inside
        // the JSON of the parts.
        for (const auto& order : {files, std::vector{files[1], files[0]}}) {
            const RunResult merged = RunStats(Concat(Concat({"merge"}, order), format));
            EXPECT_EQ(merged.output, whole.output);
            EXPECT_EQ(merged.errors, whole.errors);
            EXPECT_EQ(merged.status, whole.status);
        }
    }
}

// Summaries written before the per-weapon sums existed still merge: as having none.
TEST(Merge, SummariesWithoutWeaponSumsStillMerge) {
    json summary = json::parse(RunStats({"summary", "--json", TheDemoSet().root}).output);
    for (json& player : summary["players"]) {
        player.erase("weapons");
        player.erase("meansOfDeath");
    }
    const std::string text = summary.dump();
    const std::string file = kw::test::WriteTempFile(
        "old_summary.json", std::vector<uint8_t>(text.begin(), text.end()));
    const RunResult merged = RunStats({"merge", "--json", file});
    EXPECT_EQ(merged.status, 1) << "the demo set's failures are kept: " << merged.errors;
    // Taken after the erasing, so the only difference allowed is the two empty arrays; all else in
    // the summary, the failures included, must come through the merge unchanged.
    json expected = summary;
    for (json& player : expected["players"]) {
        player["weapons"] = json::array();
        player["meansOfDeath"] = json::array();
    }
    EXPECT_EQ(json::parse(merged.output), expected);
}

TEST(Summary, DamagedDemosAreListedAndTheOthersCounted) {
    const DemoSet& set = TheDemoSet();
    const RunResult result = RunStats({"summary", "--json", set.root});
    EXPECT_EQ(result.status, 1);
    const json summary = json::parse(result.output);
    const std::vector<std::string> errors = Lines(result.errors);
    ASSERT_EQ(errors.size(), 2u) << result.errors;
    for (size_t i = 0; i < 2; ++i) {
        const json& failure = summary["failures"][i];
        // Each line on standard error repeats the failure at the same index in the JSON, as
        // program name, file and message joined by ": ".
        EXPECT_EQ(errors[i], "kettlewick-stats: " + failure["file"].get<std::string>() + ": " +
                                 failure["error"].get<std::string>());
        EXPECT_FALSE(failure["error"].get<std::string>().empty());
    }

    const RunResult clean = RunStats(Concat({"summary"}, set.played));
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.errors, "") << "no progress line when standard error is no terminal";
}

TEST(Summary, AwkwardNamesInCsvAndJson) {
    const DemoSet& set = TheDemoSet();
    const RunResult csv = RunStats({"summary", "--csv", set.names});
    ASSERT_EQ(csv.status, 0);
    const auto records = ParseCsv(csv.output);
    ASSERT_EQ(records.size(), 4u);
    // A comma left unquoted in a name would split it and give that record one field more than the
    // header.
    for (const auto& record : records)
        EXPECT_EQ(record.size(), records.front().size());
    EXPECT_EQ(records[1][0].rfind("Caf", 0), 0u);
    EXPECT_EQ(records[2][0], "RedFox");
    EXPECT_EQ(records[3][0], "Say \"hi\", ok");
    // Checks the raw bytes, which the parsed records no longer show: the name opens its record, is
    // enclosed in quotes and has its inner quotes doubled.
    EXPECT_NE(csv.output.find("\r\n\"Say \"\"hi\"\", ok\","), std::string::npos);

    const json summary = json::parse(RunStats({"summary", "--json", set.names}).output);
    // Index 2 here is record 3 of the CSV, which counts its header: both forms list the players in
    // the same order.
    EXPECT_EQ(summary["players"][2]["name"], "Say \"hi\", ok");
}

TEST(CommandLine, UsageAndInputErrorsExitWithTwo) {
    // Valid JSON that lacks what a summary holds; the next file is not JSON at all. Both must be
    // refused by merge.
    const std::string notASummary = kw::test::WriteTempFile("not_a_summary.json", {'{', '}'});
    const std::string notJson = kw::test::WriteTempFile("not_json.json", {'x'});
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"summary"},
        {"summary", "/nonexistent/kettlewick"},
        {"summary", "--csv", "--json", TheDemoSet().root},
        {"summary", "-j", "0", TheDemoSet().root},
        {"merge", notASummary},
        {"merge", notJson},
        {"merge", "/nonexistent/summary.json"},
        // Standard input can be read once.
        {"json", "-", "-"},
        {"html", "-o", "-", "-", "-"},
        {"merge", "-", "-"},
    };
    for (const auto& arguments : cases) {
        // Status 2 sets these apart from a batch with damaged demos, which exits with 1 and still
        // prints its summary. Here standard output must stay empty and the reason must go to
        // standard error.
        const RunResult result = RunStats(arguments);
        EXPECT_EQ(result.status, 2) << ::testing::PrintToString(arguments);
        EXPECT_EQ(result.output, "") << ::testing::PrintToString(arguments);
        EXPECT_NE(result.errors, "") << ::testing::PrintToString(arguments);
    }
    EXPECT_EQ(RunStats({"--version"}).output, "kettlewick-stats 1.1\n");
    for (const char* command : {"json", "summary", "merge"}) {
        const RunResult help = RunStats({command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.output.find("Exit status"), std::string::npos);
    }
}

}  // namespace
}  // namespace kwstats::test
