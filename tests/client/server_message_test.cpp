// The dispatcher end to end: which opcodes are followed, skipped or refused, and where a
// message that runs out is caught.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/demo_writer.h"
#include "support/match_fixtures.h"
#include "support/report_text.h"
#include "support/run_demo.h"

namespace kw::test {
namespace {

// The bytes go into the block exactly as given, so an empty vector makes a block of length 0. The
// malformed cases below depend on this.
std::vector<uint8_t> OneBlockDemo(const std::vector<uint8_t>& message) {
    DemoBuilder demo;
    demo.Block(1, message);
    return demo.bytes();
}

// Pads the message first and then hands its bytes to the overload above.
std::vector<uint8_t> OneBlockDemo(MessageBuilder message) {
    return OneBlockDemo(Padded(message).bytes());
}

TEST(ServerMessage, AcknowledgeAndEndOnlyChangesNothing) {
    // The bytes after the end opcode would be fatal if they were read.
    const RunResult result = RunDemoInProcess(OneBlockDemo(MessageBuilder(77).End().Op(0).Op(3)));
    EXPECT_EQ(result.status, 0);
    // Without a gamestate there is no mod to refuse, so the run succeeds and the report head has
    // three empty fields.
    EXPECT_EQ(result.output, WithBanner(ReportHead("", "", "")));
}

TEST(ServerMessage, NopAndIgnoredOpcodesReadNothingAfterThem) {
    MessageBuilder message;
    message.GamestateBegin(0).ConfigString(0, kEtproInfo).GamestateEnd();
    // The server command is the probe: if a no-op or opcode 6 took any bits after itself, the
    // command would be misread and Ann would be missing from the report.
    message.Nop().Op(6).Op(6).ServerCommand(1, "cs 689 \"" + PlayerInfo("Ann", 1) + "\"").Nop();
    message.End();
    const RunResult result = RunDemoInProcess(OneBlockDemo(message));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output,
              WithBanner("etpro demo loaded.\n" + ReportHead(kEtproHost, "etpro", kEtproVersion) +
                         NoDamageBlock(0, 0, "Ann")));
}

// Each case does its own padding, which lets one of them hold no bytes at all.
struct IllegibleCase {
    const char* label;
    std::vector<uint8_t> message;
    std::string expected;  // after the banner
};

TEST(ServerMessage, MalformedMessagesStopWithoutReport) {
    // A message holding only its acknowledge number: the opcode read runs past the end and
    // reads as -1.
    MessageBuilder ackOnly;

    MessageBuilder afterGamestate;
    afterGamestate.GamestateBegin(0).ConfigString(0, kEtproInfo).GamestateEnd().Op(4);

    // Running out of data shows in two ways. When the opcode itself is missing it reads as -1 and
    // is reported as illegible, while a known opcode with missing contents gives the read-past-end
    // error. Opcode 255 must stay 255 and not turn into -1. Opcodes 3 and 4 are valid only inside
    // a gamestate.
    const std::vector<IllegibleCase> cases = {
        {"opcode 0", Padded(MessageBuilder().Op(0)).bytes(),
         ErrorText("Illegible server message 0\n")},
        {"config string outside a gamestate",
         Padded(MessageBuilder().ConfigString(0, kEtproInfo)).bytes(),
         ErrorText("Illegible server message 3\n")},
        {"baseline outside a gamestate", Padded(afterGamestate).bytes(),
         "etpro demo loaded.\n" + ErrorText("Illegible server message 4\n")},
        {"opcode 9", Padded(MessageBuilder().Nop().Op(9).End()).bytes(),
         ErrorText("Illegible server message 9\n")},
        {"opcode 255", Padded(MessageBuilder().Op(255)).bytes(),
         ErrorText("Illegible server message 255\n")},
        {"opcode past the end", Padded(ackOnly).bytes(),
         ErrorText("Illegible server message -1\n")},
        {"server command cut short", Padded(MessageBuilder().Op(5)).bytes(),
         ErrorText("CL_ParseServerMessage: read past end of server message\n")},
        {"empty message",
         {},
         ErrorText("CL_ParseServerMessage: read past end of server message\n")},
    };
    for (const IllegibleCase& c : cases) {
        SCOPED_TRACE(c.label);
        const RunResult result = RunDemoInProcess(OneBlockDemo(c.message));
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.output, WithBanner(c.expected));
    }
}

// The two obituaries name the same players in opposite roles, so each one adds to a different
// count for Ann and for Ben. Scanning both gives 1 and 1 for each player; if one snapshot were
// skipped, each would have a 1 and a 0.
TEST(ServerMessage, EachOfTwoSnapshotsInOneMessageIsScanned) {
    const std::map<int32_t, EntityState> noBaselines;
    MessageBuilder message;
    message.GamestateBegin(0)
        .ConfigString(0, kEtproInfo)
        .ConfigString(689, PlayerInfo("Ann", 1))
        .ConfigString(690, PlayerInfo("Ben", 2))
        .GamestateEnd();
    SnapshotFrame first;
    first.serverTime = 1000;
    first.entities = {EtproObituary(100, 0, 1)};
    SnapshotFrame second;
    second.serverTime = 1050;
    second.entities = {EtproObituary(101, 1, 0)};
    message.Snapshot(first, nullptr, 0, noBaselines).Snapshot(second, nullptr, 0, noBaselines);
    message.End();

    const RunResult result = RunDemoInProcess(OneBlockDemo(message));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output,
              WithBanner("etpro demo loaded.\n" + ReportHead(kEtproHost, "etpro", kEtproVersion) +
                         NoDamageBlock(0, 0, "Ann", 1, 1) + NoDamageBlock(1, 1, "Ben", 1, 1)));
}

}  // namespace
}  // namespace kw::test
