// Mod detection end to end: the gamename of the first config string decides, prints its
// lines and lets the run go on or stops it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "match/mod_detect.h"
#include "support/demo_writer.h"
#include "support/match_fixtures.h"
#include "support/report_text.h"
#include "support/run_demo.h"

namespace kw::test {
namespace {

// Follows the loaded line of Jaymod and Silent; etpub has its remark on the line itself.
constexpr const char* kPartial =
    "(Partially supported, all shots treated as bodyshots in damage stats,\n"
    "headshots are counted only for players you follow in the demo)\n";

// Config string 1 is a decoy: it names etpub, a supported mod, so code that looked there too could
// accept a name such as MyMod that has to end the run.
RunResult RunWithGamename(const std::string& gamename) {
    DemoBuilder demo;
    demo.Block(1, Ended(MessageBuilder()
                            .GamestateBegin(0)
                            .ConfigString(0, "\\gamename\\" + gamename)
                            .ConfigString(1, "\\gamename\\etpub")
                            .GamestateEnd()));
    return RunDemoInProcess(demo.bytes());
}

TEST(ModDetect, GamenameDecidesTheModification) {
    struct Case {
        std::string gamename;
        ModKind mod;
        std::string lines;
        bool supported;
    };
    // Seven characters more than the 1023 the message is expected to show.
    const std::string longName = std::string(1030, 'q');
    // Letter case is ignored, but the whole name has to match: etpro2, etp, a leading blank and a
    // colour code all fail. nq is recognised and has its own ModKind, yet stops the run like an
    // unknown name.
    const std::vector<Case> cases = {
        {"etpro", ModKind_Etpro, "etpro demo loaded.\n", true},
        {"ETPRO", ModKind_Etpro, "etpro demo loaded.\n", true},
        {"EtPro", ModKind_Etpro, "etpro demo loaded.\n", true},
        {"jaymod", ModKind_Jaymod, std::string("Jaymod demo loaded.\n") + kPartial, true},
        {"silent", ModKind_Silent, std::string("Silent mod demo loaded.\n") + kPartial, true},
        {"etpub", ModKind_Etpub, "Etpub demo loaded. (all shots treated as bodyshots)\n", true},
        {"nq", ModKind_NoQuarter, "noquarter mod not supported!\n", false},
        {"MyMod", ModKind_None, "unsupported mod: MyMod\n", false},
        {"etpro2", ModKind_None, "unsupported mod: etpro2\n", false},
        {" etpro", ModKind_None, "unsupported mod:  etpro\n", false},
        {"etp", ModKind_None, "unsupported mod: etp\n", false},
        {"^1etpro", ModKind_None, "unsupported mod: ^1etpro\n", false},
        {longName, ModKind_None, "unsupported mod: " + longName.substr(0, 1023) + "\n", false},
    };
    for (const Case& c : cases) {
        // Keeps the trace short for the 1030-character name.
        SCOPED_TRACE(c.gamename.substr(0, 20));
        const RunResult result = RunWithGamename(c.gamename);
        EXPECT_EQ(LastReplay().modDetection.currentMod, c.mod);
        // Decided means that a gamename was judged, not that it was accepted, so it is 1 for MyMod
        // as well.
        EXPECT_EQ(LastReplay().modDetection.modDecided, 1);
        if (c.supported) {
            // The second config string's gamename is never looked at.
            EXPECT_EQ(result.status, 0);
            // The report head repeats the gamename as sent: ETPRO stays in capitals although it is
            // detected as etpro.
            EXPECT_EQ(result.output, WithBanner(c.lines + ReportHead("", c.gamename, "")));
        } else {
            EXPECT_EQ(result.status, 255);
            EXPECT_EQ(result.output, WithBanner(c.lines + ErrorText("!mod not supported!")));
        }
    }
}

// Unlike an unknown name, this prints no "unsupported mod" line and leaves modDecided at 0; the
// run still ends with the same error and status 255.
TEST(ModDetect, MissingGamenameLeavesItUndecided) {
    const RunResult result = RunWithGamename("");
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, WithBanner(ErrorText("!mod not supported!")));
    EXPECT_EQ(LastReplay().modDetection.modDecided, 0);
    EXPECT_EQ(LastReplay().modDetection.currentMod, ModKind_None);
}

}  // namespace
}  // namespace kw::test
