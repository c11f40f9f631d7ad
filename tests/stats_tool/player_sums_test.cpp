// The table of player sums is what it says: every row reads the field its column names,
// and the Python stubs and TypeScript declarations declare every sum it lists.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "batch/player_sums.h"

namespace kwstats::test {
namespace {

// A player whose every summed field holds a different number.
kettlewick::Player NumberedPlayer() {
    // Fields not set here keep their defaults. The numbers must stay distinct, because the tests
    // tell a row that reads the wrong field by the value it returns.
    kettlewick::Player player;
    player.kills = 1;
    player.deaths = 2;
    player.selfkills = 3;
    player.timeInPlayMs = 600000;
    // Numbering starts above the three counts, and the time in play is set far above it.
    // Situations take two numbers and windows five, in table order, so the first situation gets
    // 100 and 101 and the second 102 and 103.
    int32_t next = 100;
    for (const SituationField& situation : kSituations) {
        (player.damage.*situation.member).given = next++;
        (player.damage.*situation.member).received = next++;
    }
    for (const WindowField& window : kWindows) {
        kettlewick::AccuracyWindow& w = player.accuracy.*window.member;
        w.shots = next++;
        w.hits = next++;
        w.headshots = next++;
        // Small whole numbers are exact in a float, so casting this back to an integer later loses
        // nothing.
        w.activeTimeMs = static_cast<float>(next++);
        w.damage = next++;
    }
    return player;
}

// Declared ahead because the first test uses it before its definition.
std::string SnakeCase(const std::string& name);

TEST(PlayerSums, EveryRowReadsTheFieldItsColumnNames) {
    const kettlewick::Player player = NumberedPlayer();
    std::set<std::string> columns;
    std::set<int64_t> values;
    for (const PlayerSumField& field : kPlayerSums) {
        EXPECT_TRUE(columns.insert(field.column).second) << field.column;
        // The time group repeats the damage and kills of a player whose time is known.
        if (field.group != SumGroup::Time) {
            // Two rows that read the same field return the same number, and the second insert then
            // fails. Time rows are left out because their 1 for the player and 1 for the kills
            // would collide with the kills row.
            EXPECT_TRUE(values.insert(PlayerSum(player, field)).second) << field.column;
        }
        switch (field.group) {
            case SumGroup::Counts:
                EXPECT_EQ(std::string(field.column), field.key);
                break;
            case SumGroup::Damage: {
                // In this group the row's part is an index into kSituations; in the accuracy group
                // it is an index into kWindows.
                const kettlewick::DamagePair& pair = player.damage.*kSituations[field.part].member;
                EXPECT_EQ(std::string(field.column),
                          std::string("damage_") + kSituations[field.part].key + "_" + field.key);
                // Distinct values alone would not notice given and received swapped within a
                // situation, so the row is also compared with the field read directly. A key other
                // than "given" is held to the received side.
                EXPECT_EQ(PlayerSum(player, field),
                          std::string(field.key) == "given" ? pair.given : pair.received);
                break;
            }
            case SumGroup::Accuracy:
                EXPECT_EQ(std::string(field.column),
                          std::string("accuracy_") + kWindows[field.part].key + "_" + field.key);
                break;
            case SumGroup::Time:
                EXPECT_EQ(std::string(field.column), SnakeCase(field.key));
                break;
        }
    }
    // Over a player's time in play, or nothing when it is not known.
    const int64_t timed[] = {1, *player.timeInPlayMs, player.damage.total.given, player.kills};
    // The copy keeps its kills and damage, so the zeros expected below can come only from the
    // missing time.
    kettlewick::Player untimed = player;
    untimed.timeInPlayMs.reset();
    // Relies on the four time rows standing together from timed_demos on, in the order of the
    // array above: one per timed player, the time, the damage given and the kills. The numbered
    // player gives 1, 600000, its total damage given and 1.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(PlayerSum(player, kPlayerSums[SumIndex("timed_demos") + i]), timed[i]);
        EXPECT_EQ(PlayerSum(untimed, kPlayerSums[SumIndex("timed_demos") + i]), 0);
    }
    EXPECT_EQ(PlayerSum(player, kPlayerSums[kKillsSum]), 1);
    // DamageSum gives the first row of a situation, and the row after it is the damage received.
    // This ties situation 1 to the back side, whose received damage is 103 here.
    EXPECT_EQ(PlayerSum(player, kPlayerSums[DamageSum(1) + 1]), player.damage.backSide.received);
    for (size_t window = 0; window < kWindows.size(); ++window) {
        const kettlewick::AccuracyWindow& w = player.accuracy.*kWindows[window].member;
        // The order of this list is the order a window's rows must have from WindowSum on. A swap
        // of hits and headshots, say, would pass the uniqueness check above but fail here.
        const int64_t expected[kSumsPerWindow] = {w.shots, w.hits, w.headshots,
                                                  static_cast<int64_t>(w.activeTimeMs), w.damage};
        for (size_t i = 0; i < kSumsPerWindow; ++i)
            EXPECT_EQ(PlayerSum(player, kPlayerSums[WindowSum(window) + i]), expected[i]);
    }
    // Every situation and window has all its sums.
    EXPECT_EQ(kPlayerSums.size(),
              3 + 2 * kSituations.size() + kSumsPerWindow * kWindows.size() + 4);
}

// Reads a file by its path from the source root. A file that cannot be opened gives an empty
// string rather than an error, so callers have to check for that.
std::string ReadSource(const std::string& path) {
    std::ifstream in(std::string(KW_SOURCE_DIR) + "/" + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The body of a Python class or a TypeScript interface.
std::string Block(const std::string& text, const std::string& opening, const std::string& end) {
    const size_t start = text.find(opening);
    // With an empty block the searches made in it find nothing, so a renamed class shows up as
    // failed expectations.
    if (start == std::string::npos) return "";
    // The result starts with the opening and stops before the end mark. If there is no end mark,
    // as for the last class of a file, the length is larger than what remains and substr stops at
    // the end of the text.
    return text.substr(start, text.find(end, start + opening.size()) - start);
}

// Puts an underscore before each capital and lowers it, so "activeTimeMs" becomes
// "active_time_ms". Other characters pass unchanged, and a run of capitals would be split letter
// by letter.
std::string SnakeCase(const std::string& name) {
    std::string snake;
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z') {
            snake += '_';
            snake += static_cast<char>(c - 'A' + 'a');
        } else {
            snake += c;
        }
    }
    return snake;
}

TEST(PlayerSums, StubsAndDeclarationsDeclareEverySum) {
    const std::string stubs = ReadSource("bindings/python/kettlewick/__init__.pyi");
    const std::string declarations = ReadSource("bindings/js/kettlewick.d.ts");
    // Stops here when a file could not be read; otherwise every sum below would be reported as
    // undeclared.
    ASSERT_FALSE(stubs.empty());
    ASSERT_FALSE(declarations.empty());
    // Python mirrors the engine's objects; TypeScript the JSON documents.
    const auto pythonClass = [&](SumGroup group) {
        // Counts and times are both attributes of the player, so they share a class. The block
        // ends where the next class starts at the beginning of a line.
        return Block(stubs,
                     group == SumGroup::Counts || group == SumGroup::Time ? "class Player:"
                     : group == SumGroup::Damage ? "class DamagePair:"
                                                 : "class AccuracyWindow:",
                     "\nclass ");
    };
    const auto typescriptInterface = [&](SumGroup group) {
        // The end mark is a brace at the start of a line, so the indented braces of nested objects
        // do not cut the interface short.
        return Block(declarations,
                     group == SumGroup::Counts || group == SumGroup::Time ? "export interface Player {"
                     : group == SumGroup::Damage ? "export interface Damage {"
                                                 : "export interface AccuracyWindow {",
                     "\n}");
    };
    for (const PlayerSumField& field : kPlayerSums) {
        // Of the time group, the engine's player and the document have the time in play;
        // the rest are what summaries add up.
        if (field.group == SumGroup::Time && field.source != SumSource::TimeInPlayMs) continue;
        // The engine keeps firing time as activeTimeMs; the sums keep whole milliseconds.
        const std::string engineName =
            field.source == SumSource::FiringTimeMs ? "activeTimeMs" : field.key;
        // The indent and the colon make the search match a whole name: "    kills: " is not found
        // in "    selfkills: ".
        EXPECT_NE(pythonClass(field.group).find("    " + SnakeCase(engineName) + ": "),
                  std::string::npos)
            << field.column;
        // The document uses the row's own key, neither turned to snake case nor replaced by the
        // engine's name.
        EXPECT_NE(typescriptInterface(field.group).find("  " + std::string(field.key) + ": "),
                  std::string::npos)
            << field.column;
    }
    for (const SituationField& situation : kSituations) {
        EXPECT_NE(Block(stubs, "class DamageBySituation:", "\nclass ")
                      .find("    " + SnakeCase(situation.key) + ": DamagePair"),
                  std::string::npos);
        // In TypeScript the situations are looked for as quoted names within the player's
        // interface, not as members of an interface of their own.
        EXPECT_NE(
            typescriptInterface(SumGroup::Counts).find("\"" + std::string(situation.key) + "\""),
            std::string::npos);
    }
    // As for the situations. The colon in "class Accuracy:" keeps the search from stopping at the
    // AccuracyWindow class.
    for (const WindowField& window : kWindows) {
        EXPECT_NE(Block(stubs, "class Accuracy:", "\nclass ")
                      .find("    " + SnakeCase(window.key) + ": AccuracyWindow"),
                  std::string::npos);
        EXPECT_NE(typescriptInterface(SumGroup::Counts).find("\"" + std::string(window.key) + "\""),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace kwstats::test
