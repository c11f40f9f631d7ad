// Gamestates end to end: the config string store and its limits, the hand-over to mod
// detection and the registry, and the baselines.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/gamestate.h"
#include "match/players.h"
#include "support/demo_writer.h"
#include "support/match_fixtures.h"
#include "support/report_text.h"
#include "support/run_demo.h"

namespace kw::test {
namespace {

// The builder comes by value, so a caller can pass a temporary or keep using its own. No end
// opcode is added here: a complete message needs End() first, and the cut-short case below relies
// on that.
std::vector<uint8_t> OneBlockDemo(MessageBuilder message) {
    DemoBuilder demo;
    demo.Block(1, Padded(message));
    return demo.bytes();
}

const std::string kEtproHead = ReportHead(kEtproHost, "etpro", kEtproVersion);

// An info string holding the etpro gamename, padded to exactly `length` characters.
std::string PaddedEtproInfo(size_t length) {
    // The length must be at least the size of this prefix, since a smaller one would wrap the
    // unsigned subtraction and make append throw. The terminator is not counted: a length of 7999
    // takes 8000 bytes in the store.
    std::string text = std::string(kEtproInfo) + "\\pad\\";
    text.append(length - text.size(), 'x');
    return text;
}

// The client number is the config string index minus 689, so Ann is client 0 and Ben client 1.
// Both are reported although the demo holds no snapshot.
TEST(Gamestate, EtproWithTwoPlayersReportsBothFromZero) {
    MatchEncoder match;
    match.Gamestate({{0, kEtproInfo}, {689, PlayerInfo("Ann", 1)}, {690, PlayerInfo("Ben", 2)}});
    const RunResult result = RunDemoInProcess(match.bytes());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, WithBanner("etpro demo loaded.\n" + kEtproHead +
                                        NoDamageBlock(0, 0, "Ann") + NoDamageBlock(1, 1, "Ben")));
}

// The player range 689 to 752 is tested at both edges and one step outside each. Rows fill in
// order of arrival while the client number comes from the index: 752 gives client 63 but takes row
// 1.
TEST(Gamestate, OnlyPlayerIndexesReachTheRegistry) {
    MessageBuilder message;
    message.GamestateBegin(0)
        .ConfigString(0, kEtproInfo)
        .ConfigString(688, PlayerInfo("Below", 1))
        .ConfigString(689, PlayerInfo("First", 1))
        .ConfigString(752, PlayerInfo("Last", 2))
        .ConfigString(753, PlayerInfo("Above", 2))
        .GamestateEnd()
        .End();
    const RunResult result = RunDemoInProcess(OneBlockDemo(message));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output,
              WithBanner("etpro demo loaded.\n" + kEtproHead + NoDamageBlock(0, 0, "First") +
                         NoDamageBlock(1, 63, "Last")));
}

TEST(Gamestate, MissingGamenameStopsBeforeLaterConfigStrings) {
    // An absent gamename and an empty one are refused alike. The first text has 18 characters, so
    // the store holds 19 bytes when the run stops; Ann's text would have raised that count.
    for (const char* info : {"\\sv_hostname\\Arena", "\\sv_hostname\\Arena\\gamename\\"}) {
        SCOPED_TRACE(info);
        MessageBuilder message;
        message.GamestateBegin(0)
            .ConfigString(0, info)
            .ConfigString(689, PlayerInfo("Ann", 1))
            .GamestateEnd()
            .End();
        const RunResult result = RunDemoInProcess(OneBlockDemo(message));
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.output, WithBanner(ErrorText("!mod not supported!")));
        // The first text was stored before the check; the player one never arrived.
        EXPECT_EQ(LastReplay().client.configStore.textUsed, static_cast<int32_t>(std::strlen(info)) + 1);
        EXPECT_EQ(LastReplay().registry.playersInitialised, 0);
    }
}

TEST(Gamestate, ConfigStringIndexMustLieIn0To1023) {
    struct Case {
        int index;
        bool accepted;
    };
    // Config string 0 is valid in each case and comes first, so the mod line is printed even when
    // the index after it is refused.
    for (const Case c : {Case{1023, true}, Case{1024, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.index);
        MessageBuilder message;
        message.GamestateBegin(0)
            .ConfigString(0, kEtproInfo)
            .ConfigString(c.index, "")
            .GamestateEnd()
            .End();
        const RunResult result = RunDemoInProcess(OneBlockDemo(message));
        if (c.accepted) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.output, WithBanner("etpro demo loaded.\n" + kEtproHead));
            // An empty text takes its terminator alone.
            const auto first = static_cast<int32_t>(std::strlen(kEtproInfo)) + 1;
            // Texts are packed back to back, so the new text's offset equals the bytes used before
            // it.
            EXPECT_EQ(LastReplay().client.configStore.textOffsets[1023], first);
            EXPECT_EQ(LastReplay().client.configStore.textUsed, first + 1);
        } else {
            EXPECT_EQ(result.status, 255);
            EXPECT_EQ(result.output, WithBanner("etpro demo loaded.\n" +
                                                ErrorText("configstring > MAX_CONFIGSTRINGS")));
        }
    }
}

TEST(Gamestate, TextStoreHoldsExactly16000Bytes) {
    // With its terminator each text takes 8000 bytes, so the two fill 16000 exactly. The first
    // must carry a gamename because it goes in at index 0, which mod detection reads.
    const std::string first = PaddedEtproInfo(7999);
    const std::string second(7999, 'y');

    MessageBuilder full;
    full.GamestateBegin(0).ConfigString(0, first).ConfigString(1, second).GamestateEnd().End();
    RunResult result = RunDemoInProcess(OneBlockDemo(full));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(LastReplay().client.configStore.textUsed, 16000);

    // The store is full after the second text, so even an empty third one fails: its terminator
    // would be byte 16001.
    MessageBuilder overfull;
    overfull.GamestateBegin(0)
        .ConfigString(0, first)
        .ConfigString(1, second)
        .ConfigString(2, "")
        .GamestateEnd()
        .End();
    result = RunDemoInProcess(OneBlockDemo(overfull));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output,
              WithBanner("etpro demo loaded.\n" + ErrorText("MAX_GAMESTATE_CHARS exceeded")));

    // The limit counts every gamestate of the demo.
    DemoBuilder twoGamestates;
    twoGamestates.Block(
        1, Ended(MessageBuilder().GamestateBegin(0).ConfigString(0, first).GamestateEnd()));
    // These 8000 characters need 8001 bytes on top of the 8000 already used, which makes 16001.
    // The text names no mod, yet the size error is the one expected.
    twoGamestates.Block(2, Ended(MessageBuilder()
                                     .GamestateBegin(0)
                                     .ConfigString(0, std::string(8000, 'z'))
                                     .GamestateEnd()));
    result = RunDemoInProcess(twoGamestates.bytes());
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output,
              WithBanner("etpro demo loaded.\n" + ErrorText("MAX_GAMESTATE_CHARS exceeded")));
}

TEST(Gamestate, SecondGamestateAppendsAndKeepsTheFirstDecision) {
    // If detection ran again, this different gamename would show in the output.
    const std::string otherInfo = "\\sv_hostname\\Other\\gamename\\nq\\mod_version\\9";
    DemoBuilder demo;
    demo.Block(1, Ended(MessageBuilder()
                            .GamestateBegin(3)
                            .ConfigString(0, kEtproInfo)
                            .ConfigString(689, PlayerInfo("Ann", 1))
                            .GamestateEnd()));
    demo.Block(2, Ended(MessageBuilder()
                            .GamestateBegin(5)
                            .ConfigString(0, otherInfo)
                            .ConfigString(690, PlayerInfo("Ben", 2))
                            .GamestateEnd()));
    const RunResult result = RunDemoInProcess(demo.bytes());
    EXPECT_EQ(result.status, 0);
    // Detection speaks once; the report reads the text stored first.
    EXPECT_EQ(result.output, WithBanner("etpro demo loaded.\n" + kEtproHead +
                                        NoDamageBlock(0, 0, "Ann") + NoDamageBlock(1, 1, "Ben")));
    const auto firstLength = static_cast<int32_t>(std::strlen(kEtproInfo)) + 1;
    // The entry for index 0 now points past both texts of the first gamestate, each counted with
    // its terminator. The older text keeps its place at the front of the store.
    EXPECT_EQ(LastReplay().client.configStore.textOffsets[0],
              firstLength + static_cast<int32_t>(PlayerInfo("Ann", 1).size()) + 1);
    EXPECT_STREQ(LastReplay().client.configStore.textData.data() + LastReplay().client.configStore.textOffsets[0], otherInfo.c_str());
    EXPECT_EQ(LastReplay().client.lastCommandSequence, 5);
}

TEST(Gamestate, UnknownOpcodeInsideIsABadCommandByte) {
    // A server command is accepted after a gamestate but not before its end, so it fails with the
    // same error as a message that runs out there.
    MessageBuilder serverCommandInside;
    serverCommandInside.GamestateBegin(0).ConfigString(0, kEtproInfo).ServerCommand(1, "x").End();
    // Cut short: the opcode after the last config string reads as -1.
    MessageBuilder cutShort;
    cutShort.GamestateBegin(0).ConfigString(0, kEtproInfo);
    for (const MessageBuilder* message : {&serverCommandInside, &cutShort}) {
        const RunResult result = RunDemoInProcess(OneBlockDemo(*message));
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.output, WithBanner("etpro demo loaded.\n" +
                                            ErrorText("CL_ParseGamestate: bad command byte\n")));
    }
}

TEST(Gamestate, BaselinesAreDecodedAndARemovedOneIsZeroed) {
    EntityState baseline{};
    baseline.eType = 7;
    baseline.weapon = 3;
    baseline.pos.trBase = {12.0f, -4.5f, 300.0f};
    MessageBuilder message;
    message.GamestateBegin(0).ConfigString(0, kEtproInfo).Baseline(40, baseline);
    // Baseline 41 carries the removal bit.
    message.Op(4);
    // The entity number takes ten bits, and the set bit after it marks the removal, so no field
    // data follows.
    message.writer().Bits(41, 10);
    message.writer().RawBit(1);
    message.GamestateEnd().End();

    // The number is set only now because the encoder was given 40 separately. The decoded state
    // carries it, and memcmp compares the whole struct, so fields that were not set must come back
    // as zero.
    baseline.number = 40;
    EntityState removed{};
    removed.number = NO_ENTITY;
    const RunResult result = RunDemoInProcess(OneBlockDemo(message));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(std::memcmp(&LastReplay().client.baselineStates[40], &baseline, sizeof(EntityState)), 0);
    EXPECT_EQ(std::memcmp(&LastReplay().client.baselineStates[41], &removed, sizeof(EntityState)), 0);
}

}  // namespace
}  // namespace kw::test
