// The report: server and mod lines from the first config string, block headers, and the
// layout of the damage and accuracy rows. Layouts that a demo reaches only with a long
// match are checked by filling the tables directly and capturing the output.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kettlewick.h"
#include "report/report.h"
#include "support/demo_writer.h"
#include "support/match_fixtures.h"
#include "support/report_text.h"
#include "support/run_demo.h"

namespace kw::test {
namespace {

using kettlewick::AccuracyWindow;
using kettlewick::DamagePair;

// Prints a match filled in by hand, so a test can set any figure without a demo that produces it.
std::string ReportOf(const kettlewick::Match& match) {
    std::string output;
    Report_Print(output, match);
    return output;
}

// An empty demo is no error: the run ends with status 0 and both labels are printed without a
// value.
TEST(Report, NoConfigStringGivesEmptyServerAndModLines) {
    const RunResult result = RunDemoInProcess({});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, WithBanner("\nServer: \nMod:     \n"));
}

// The host name loses its colour codes and the tab inside it, so "^1Red ^7Ho\tst" becomes "Red
// Host". The mod line joins gamename and mod_version with a space and leaves "^3" in place.
TEST(Report, HostNameLosesColoursButModTextsKeepThem) {
    MatchEncoder match;
    match.Gamestate({{0, "\\sv_hostname\\^1Red ^7Ho\tst\\gamename\\etpro\\mod_version\\^33.2"}});
    const RunResult result = RunDemoInProcess(match.bytes());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output,
              WithBanner("etpro demo loaded.\n\nServer: Red Host\nMod:    etpro ^33.2\n"));
}

// Config string 689 + n describes client n, so 696 is client 7. Bob is the fourth player on a team
// and gets slot 3, which gives "id:3-7". Onlooker has team 0 and gets no block, hence no "id:4".
TEST(Report, HeadersOfPresentAndLeftPlayers) {
    MatchEncoder match;
    match.Gamestate({{0, kEtproInfo},
                     {689, PlayerInfo("Ann", 1)},
                     {690, PlayerInfo("Ben", 2)},
                     {691, PlayerInfo("Cat", 1)},
                     {696, PlayerInfo("Bob", 2)},
                     {697, PlayerInfo("Onlooker", 0)}});
    const std::string present = "--- id:3-7 Bob -----------------" + std::string(47, '-');
    const std::string left = "--- id:3 Bob --------------------" + std::string(46, '-');
    ASSERT_EQ(present.size(), 79u);
    ASSERT_EQ(left.size(), 79u);

    RunResult result = RunDemoInProcess(match.bytes());
    EXPECT_EQ(result.status, 0);
    // The blank lines around the header and the TYPE that follows tie the match to a complete
    // header line.
    EXPECT_NE(result.output.find("\n\n" + present + "\n\nTYPE"), std::string::npos);
    EXPECT_EQ(result.output.find("Onlooker"), std::string::npos);
    EXPECT_EQ(result.output.find("id:4"), std::string::npos);

    // Clearing the config string makes Bob leave. His block stays, but the header loses the client
    // number and gains a dash, so it is still 79 characters long. The second run plays the whole
    // demo again from its start.
    match.ServerCommand("cs 696 \"\"");
    result = RunDemoInProcess(match.bytes());
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("\n\n" + left + "\n\nTYPE"), std::string::npos);
    EXPECT_EQ(result.output.find(present), std::string::npos);
}

// The fixed parts of this header take 32 characters. A name of 46 gives 78 and one dash of
// padding, 47 gives exactly 79, and longer names push the line past 79 without being cut.
TEST(Report, LongHeadersArePrintedWhole) {
    for (const size_t length : {46u, 47u, 100u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        kettlewick::Match match;
        kettlewick::Player& row = match.players.emplace_back();
        row.slot = 123;
        row.name = name;
        row.clientNum = 45;
        row.team = 1;
        std::string expected = "--- id:123-45 " + name + " -----------------";
        if (expected.size() < 79) expected.append(79 - expected.size(), '-');
        const std::string output = ReportOf(match);
        // The names consist of the letter n, so the first TYPE is the table heading and the text
        // before it is the complete head and header.
        EXPECT_EQ(output.substr(0, output.find("TYPE")),
                  ReportHead("", "", "") + "\n" + expected + "\n\n");
    }
}

// The total is the sum of 1on1, back/side and crossfire: 300 + 100 + 600 = 1000 given and 200 + 0
// + 600 = 800 received. The 2vs1, 1vs2 and under fire rows are outside that sum and have no skill
// factor.
TEST(Report, WholeBlockWithFigures) {
    kettlewick::Match match;
    kettlewick::Player& row = match.players.emplace_back();
    row.slot = 0;
    row.name = "A";
    row.clientNum = 2;
    row.team = 2;
    kettlewick::DamageBySituation& d = row.damage;
    d.oneOnOne = {300, 200};
    d.backSide = {100, 0};
    d.crossfire = {600, 600};
    d.twoVsOne = {50, 100};
    d.oneVsTwo = {0, 30};
    d.total = {1000, 800};
    d.underFire = {10, 20};
    // The values are shots, hits, headshots, milliseconds and damage. 250 damage in 1800 ms prints
    // as 138.9 HP/sec, and the seconds are truncated to 1. Headshot accuracy is taken over shots,
    // so 1 of 10 gives 10.0%. The under fire window stays zero, so its row is just the label.
    row.accuracy.overall = {10, 4, 1, 1800.0f, 250};
    row.accuracy.oneOnOne = {5, 2, 0, 900.0f, 100};
    row.kills = 3;
    row.deaths = 2;
    row.selfkills = 1;

    const std::string expected =
        "\nServer: \nMod:     \n"
        "\n--- id:0-2 A " +
        std::string(66, '-') + "\n\n" +
        "TYPE          \tGIVEN\tRCVD\tGV/RCV\t% TOT.\tSKILL FACTOR\n"
        "1on1:         \t300\t200\t150%\t 30%,  25%\t+1.2\n"
        "back/side:    \t100\t0\t\t 10%,   0%\t+0.0\n"
        "crossfire:    \t600\t600\t100%\t 60%,  75%\t+0.0\n"
        "  2vs1:       \t50\t100\t50%\t  5%,  12%\t\n"
        "  1vs2:       \t0\t30\t0%\t  0%,   3%\t\n"
        "\ntotal damage: \t1000\t800\t125%\t100%, 100%\t+0.6\n"
        "under fire:   \t10\t20\t50%\t  1%,   2%\t\n"
        "\n"
        "              \tacc\theadacc\thits/hs\tHP/sec\tseconds\tshoots\thits\theads\n"
        "overall acc.: \t40.0%\t10.0%\t4.0\t138.9\t1s.\t10\t4\t1\n"
        "1on1 acc.:    \t40.0%\t0.0%\t\t111.1\t0s.\t5\t2\t0\n"
        "underfire acc:\n"
        "\nKills: 3\nDeaths: 2\nSelfkills: 1\n";
    EXPECT_EQ(ReportOf(match), expected);
}

// Damage received of 0 leaves the ratio empty, and damage given of 0 makes the skill factor -inf.
// Columns without a value keep their tabs, so later ones stay in place. Percentages are cut, not
// rounded: 2 of 3 prints as 66%.
TEST(Report, DamageRowColumns) {
    struct Case {
        DamagePair pair;
        DamagePair total;
        int32_t noSkill;
        std::string expected;  // after the label
    };
    const std::vector<Case> cases = {
        {{0, 0}, {0, 0}, 0, "\t0\t0\t\t\t\n"},
        {{300, 200}, {1000, 800}, 0, "\t300\t200\t150%\t 30%,  25%\t+1.2\n"},
        {{300, 200}, {1000, 800}, 1, "\t300\t200\t150%\t 30%,  25%\t\n"},
        {{120, 0}, {1000, 800}, 0, "\t120\t0\t\t 12%,   0%\t+0.0\n"},
        {{0, 50}, {1000, 800}, 0, "\t0\t50\t0%\t  0%,   6%\t-inf\n"},
        {{100, 400}, {1000, 800}, 0, "\t100\t400\t25%\t 10%,  50%\t-4.0\n"},
        {{2, 3}, {3, 9}, 0, "\t2\t3\t66%\t 66%,  33%\t-1.2\n"},  // truncated percentages
        // A zero total empties both columns, also in a row with a skill factor.
        {{0, 50}, {0, 800}, 0, "\t0\t50\t0%\t\t\n"},
        {{120, 0}, {1000, 0}, 0, "\t120\t0\t\t\t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::string output;
        Report_PrintDamageRow(output, "back/side:    ", c.pair, c.total, c.noSkill);
        EXPECT_EQ(output, "back/side:    " + c.expected);
    }
}

// No shots leave just the label. Without headshots the hits/hs column is empty, and without firing
// time the HP/sec column is, which avoids both divisions by zero. 300 damage in 2999.9 ms prints
// as 100.0 HP/sec, but the seconds show 2.
TEST(Report, AccuracyRowColumns) {
    struct Case {
        AccuracyWindow tally;
        std::string expected;  // after the label
    };
    const std::vector<Case> cases = {
        {{0, 0, 0, 0.0f, 0}, "\n"},
        {{10, 4, 1, 1800.0f, 250}, "\t40.0%\t10.0%\t4.0\t138.9\t1s.\t10\t4\t1\n"},
        {{10, 4, 0, 1800.0f, 250}, "\t40.0%\t0.0%\t\t138.9\t1s.\t10\t4\t0\n"},
        {{10, 4, 1, 0.0f, 250}, "\t40.0%\t10.0%\t4.0\t\t0s.\t10\t4\t1\n"},
        {{3, 1, 1, 2999.9f, 300}, "\t33.3%\t33.3%\t1.0\t100.0\t2s.\t3\t1\t1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        std::string output;
        Report_PrintAccuracyRow(output, "1on1 acc.:    ", c.tally);
        EXPECT_EQ(output, "1on1 acc.:    " + c.expected);
    }
}

// The factor is 2 * log2(given / received): 1 against 4 gives 2 * -2 = -4. Nothing received gives
// 0 whatever was dealt, so 0 against 0 is not NaN. Nothing given against some received is negative
// infinity, which the last two checks establish together.
TEST(Report, SkillFactorIsTwiceTheBinaryLogarithm) {
    EXPECT_NEAR(Report_SkillFactor(2, 1), 2.0f, 1e-5f);
    EXPECT_NEAR(Report_SkillFactor(1, 4), -4.0f, 1e-5f);
    EXPECT_NEAR(Report_SkillFactor(300, 200), 1.169925f, 1e-5f);
    EXPECT_EQ(Report_SkillFactor(120, 0), 0.0f);
    EXPECT_EQ(Report_SkillFactor(0, 0), 0.0f);
    EXPECT_TRUE(std::isinf(Report_SkillFactor(0, 50)));
    EXPECT_LT(Report_SkillFactor(0, 50), 0.0f);
}

}  // namespace
}  // namespace kw::test
