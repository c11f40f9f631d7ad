// Snapshots end to end: the merge of a base's entities with the message's deltas, the
// checks of the delta base, the areamask and the ring slots of skipped messages. The
// rings keep their contents after a run, so the tests look at them directly.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/snapshot.h"
#include "support/demo_writer.h"
#include "support/match_fixtures.h"
#include "support/report_text.h"
#include "support/run_demo.h"

namespace kw::test {
namespace {

// Bound by reference as the default argument of SnapshotMessage; at namespace scope it outlives
// every message written with it.
const std::map<int32_t, EntityState> kNoBaselines;
// The report head expected after the banner when a run succeeds and its demo carried no config
// strings. The areamask test also compares against it to tell the passing case from the failing
// ones.
const std::string kEmptyHead = ReportHead("", "", "");

// The state is value-initialised before three fields are set, so two Things can differ in number,
// type and weapon alone, which are the fields CurrentEntities prints.
EntityState Thing(int32_t number, int32_t eType, int32_t weapon) {
    EntityState e{};
    e.number = number;
    e.eType = eType;
    e.weapon = weapon;
    return e;
}

SnapshotFrame Frame(int32_t serverTime, std::vector<EntityState> entities = {}) {
    SnapshotFrame frame;
    frame.serverTime = serverTime;
    frame.entities = std::move(entities);
    return frame;
}

// Encodes the frame against base and stores delta as a distance in messages: sent as message n, it
// names message n - delta. The two arguments are independent, so for the entities to decode
// correctly the caller must pass the frame which that message really carried. A null base with
// delta 0 is a full snapshot.
MessageBuilder SnapshotMessage(const SnapshotFrame& frame, const SnapshotFrame* base, int delta,
                               const std::map<int32_t, EntityState>& baselines = kNoBaselines) {
    MessageBuilder message;
    message.Snapshot(frame, base, delta, baselines);
    return Ended(message);
}

// Numbers, types and weapons of the current snapshot's entities, as "n:type:weapon".
std::vector<std::string> CurrentEntities() {
    std::vector<std::string> listed;
    // Reads the state left by the latest RunDemoInProcess, so the list must be taken before
    // another demo is run.
    for (int32_t k = 0; k < LastReplay().client.currentSnapshot.entityCount; ++k) {
        const EntityState& e = CurrentEntity(LastReplay().client, k);
        listed.push_back(std::to_string(e.number) + ":" + std::to_string(e.eType) + ":" +
                         std::to_string(e.weapon));
    }
    return listed;
}

TEST(Snapshot, DeltaCarriesChangesAddsAndRemovesEntities) {
    // Entity 25 is absent from the first frame and enters the second with the baseline's type 9
    // but weapon 6 instead of 4.
    const std::map<int32_t, EntityState> baselines = {{25, Thing(25, 9, 4)}};
    SnapshotFrame first =
        Frame(1000, {Thing(10, 2, 1), Thing(20, 3, 1), Thing(30, 4, 1), Thing(40, 5, 1)});
    first.playerState.clientNum = 3;
    first.playerState.weapon = 5;
    // 10 and 40 carried over, 20 changed, 25 new from its baseline, 30 removed, 50 new
    // without a baseline.
    SnapshotFrame second = Frame(1050, {Thing(10, 2, 1), Thing(20, 3, 7), Thing(25, 9, 6),
                                        Thing(40, 5, 1), Thing(50, 0, 0)});
    second.playerState = first.playerState;
    second.playerState.weapon = 6;

    DemoBuilder demo;
    // The reader must know the baseline before the snapshot that adds entity 25. The writer gets
    // the same map through SnapshotMessage; if the two differed, fields left out of the delta
    // would decode to wrong values.
    demo.Block(1, Ended(MessageBuilder()
                            .GamestateBegin(0)
                            .ConfigString(0, kEtproInfo)
                            .Baseline(25, baselines.at(25))
                            .GamestateEnd()));
    demo.Block(2, SnapshotMessage(first, nullptr, 0, baselines));
    demo.Block(3, SnapshotMessage(second, &first, 1, baselines));
    RunResult result = RunDemoInProcess(demo.bytes());
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(LastReplay().client.currentSnapshot.snapTime, 1050);
    EXPECT_EQ(LastReplay().client.currentSnapshot.messageSeq, 3);
    EXPECT_EQ(LastReplay().client.currentSnapshot.deltaSeq, 2);
    // Running indexes count the entities of all snapshots: message 2 took 0 to 3, so message 3
    // starts at 4, and its five entities take 4 to 8, leaving 9 as the next.
    EXPECT_EQ(LastReplay().client.currentSnapshot.parseEntitiesNum, 4);
    EXPECT_EQ(LastReplay().client.parseEntitiesNext, 9);
    EXPECT_EQ(LastReplay().client.currentSnapshot.playerState.clientNum, 3);
    EXPECT_EQ(LastReplay().client.currentSnapshot.playerState.weapon, 6);
    EXPECT_EQ(CurrentEntities(),
              (std::vector<std::string>{"10:2:1", "20:3:7", "25:9:6", "40:5:1", "50:0:0"}));

    // An entity list holding only its end marker copies the base's states.
    SnapshotFrame third = second;
    third.serverTime = 1100;
    // The demo grows by one message and is replayed from its start, so the checks below see the
    // state after all four messages.
    demo.Block(4, SnapshotMessage(third, &second, 1, baselines));
    result = RunDemoInProcess(demo.bytes());
    ASSERT_EQ(result.status, 0) << result.output;
    // The third snapshot starts where the second ended, 4 + 5 = 9: a snapshot made up of carried
    // entities still takes running indexes of its own.
    EXPECT_EQ(LastReplay().client.currentSnapshot.parseEntitiesNum, 9);
    EXPECT_EQ(LastReplay().client.currentSnapshot.playerState.weapon, 6);
    EXPECT_EQ(CurrentEntities(),
              (std::vector<std::string>{"10:2:1", "20:3:7", "25:9:6", "40:5:1", "50:0:0"}));
}

TEST(Snapshot, DeltaReachingBeforeTheFirstMessageHasNoBase) {
    DemoBuilder demo;
    // Message 3 deltas from "message 0": no ring slot is consulted.
    demo.Block(3, SnapshotMessage(Frame(500, {Thing(7, 1, 2)}), nullptr, 3));
    const RunResult result = RunDemoInProcess(demo.bytes());
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(LastReplay().client.currentSnapshot.deltaSeq, 0);
    EXPECT_EQ(CurrentEntities(), std::vector<std::string>{"7:1:2"});
}

// A base is looked up in the slot given by its message number & 31. That slot may hold no valid
// snapshot or one from a newer message, and each condition ends the run with its own error.
TEST(Snapshot, BadDeltaBasesStopInOrder) {
    const SnapshotFrame empty = Frame(1000);
    struct Case {
        const char* label;
        DemoBuilder demo;
        std::string expected;
    };
    std::vector<Case> cases;

    // Message 3 brought no snapshot.
    cases.push_back(
        {"base never received", {}, "Delta from invalid frame (not supposed to happen!).\n"});
    cases.back().demo.Block(2, SnapshotMessage(empty, nullptr, 0));
    // 4 - 1 = 3 names message 3, whose slot 3 was never filled; message 2 sits in slot 2.
    cases.back().demo.Block(4, SnapshotMessage(empty, &empty, 1));

    // Slot 1 holds message 33, not message 1.
    cases.push_back({"slot holds a later message", {}, "Delta frame too old.\n"});
    cases.back().demo.Block(33, SnapshotMessage(empty, nullptr, 0));
    // 34 - 33 = 1 names message 1, but 33 & 31 is also 1. The slot is valid, so only the message
    // number stored in it shows that the base is gone.
    cases.back().demo.Block(34, SnapshotMessage(empty, &empty, 33));

    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        const RunResult result = RunDemoInProcess(c.demo.bytes());
        EXPECT_EQ(result.status, 255);
        EXPECT_EQ(result.output, WithBanner(ErrorText(c.expected)));
    }
}

TEST(Snapshot, BaseEntitiesMayBeAtMost1920StatesOld) {
    std::vector<EntityState> thousand;
    for (int32_t n = 0; n < 1000; ++n)
        thousand.push_back(Thing(n, 0, 0));
    // Message 2 has no entities and starts at running index 0. Message 3 adds 1000 and message 4
    // adds 920 or 921, so when message 5 deltas from message 2 the index has moved on by 1920,
    // still accepted, or 1921, refused. The age counts even though the base has no entities to
    // lose.
    for (const int32_t later : {920, 921}) {
        SCOPED_TRACE(later);
        const SnapshotFrame base = Frame(1000);
        const std::vector<EntityState> more(thousand.begin(), thousand.begin() + later);
        DemoBuilder demo;
        demo.Block(2, SnapshotMessage(base, nullptr, 0));
        demo.Block(3, SnapshotMessage(Frame(1050, thousand), nullptr, 0));
        demo.Block(4, SnapshotMessage(Frame(1100, more), nullptr, 0));
        demo.Block(5, SnapshotMessage(Frame(1150), &base, 3));
        const RunResult result = RunDemoInProcess(demo.bytes());
        if (later == 920) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.output, WithBanner(kEmptyHead));
            EXPECT_EQ(LastReplay().client.currentSnapshot.deltaSeq, 2);
        } else {
            EXPECT_EQ(result.status, 255);
            EXPECT_EQ(result.output, WithBanner(ErrorText("Delta parseEntitiesNum too old.\n")));
        }
    }
}

TEST(Snapshot, OldestBaseKeepsItsEntitiesWhileTheRingGrows) {
    // The ring's slots in use double as the snapshots between a base and its delta hold
    // more entities. Sixty-four one-entity snapshots first put the base's states at
    // running indexes that change slots when the ring grows; a delta from the oldest
    // snapshot of the ring must still find them, and a delta from the newest the latest.
    const SnapshotFrame base = Frame(5000, {Thing(5, 1, 11), Thing(6, 2, 12), Thing(7, 3, 13)});
    // With n entities in each of the 30 snapshots between, the base starts 3 + 30 * n states
    // before message 97. For 60 that is 1803, inside the limit of 1920; with 64 it would be 1923
    // and the run would stop at the age check instead.
    for (const int32_t between : {0, 1, 3, 17, 40, 60}) {
        SCOPED_TRACE(between);
        DemoBuilder demo;
        // These 64 messages take running indexes 0 to 63, so the base's three states start at 64.
        for (int32_t seq = 2; seq <= 65; ++seq)
            demo.Block(seq, SnapshotMessage(Frame(50 * seq, {Thing(300, 0, seq)}), nullptr, 0));
        demo.Block(66, SnapshotMessage(base, nullptr, 0));
        SnapshotFrame last = base;
        for (int32_t seq = 67; seq <= 96; ++seq) {
            std::vector<EntityState> entities;
            // The type records the message number, so a state left over from another message would
            // show a type other than the expected one.
            for (int32_t n = 0; n < between; ++n)
                entities.push_back(Thing(100 + n, seq, n));
            last = Frame(50 * seq + 5000, entities);
            demo.Block(seq, SnapshotMessage(last, nullptr, 0));
        }
        // 97 - 31 = 66, the oldest message a ring of 32 still holds once 97 has arrived. The list
        // equals the base's, so its states have to come from the base and not from the message.
        demo.Block(97, SnapshotMessage(Frame(20000, base.entities), &base, 31));
        RunResult result = RunDemoInProcess(demo.bytes());
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(LastReplay().client.currentSnapshot.deltaSeq, 66);
        EXPECT_EQ(CurrentEntities(), (std::vector<std::string>{"5:1:11", "6:2:12", "7:3:13"}));

        // 98 - 2 = 96, the last of the snapshots between. When between is 0 that frame has no
        // entities, and the expected list is empty too.
        demo.Block(98, SnapshotMessage(Frame(20050, last.entities), &last, 2));
        result = RunDemoInProcess(demo.bytes());
        ASSERT_EQ(result.status, 0) << result.output;
        std::vector<std::string> latest;
        for (const EntityState& e : last.entities)
            latest.push_back(std::to_string(e.number) + ":96:" + std::to_string(e.weapon));
        EXPECT_EQ(CurrentEntities(), latest);
    }
}

TEST(Snapshot, CarriedEntitiesKeepTheirStatesAcrossRingWraps) {
    // Entities carried unchanged share the state their base holds. Over 300 deltas, each
    // from the snapshot before (or two before), the ring wraps many times while entity 5
    // never changes, entity 9 changes at every delta and entity 12 is removed, added back
    // and delta-coded in turns: every snapshot must read exactly what it was sent.
    SnapshotFrame base = Frame(1000, {Thing(5, 1, 7), Thing(9, 2, 0), Thing(12, 3, 0)});
    for (int32_t n = 0; n < 17; ++n)
        base.entities.push_back(Thing(200 + n, 4, n));
    DemoBuilder demo;
    demo.Block(2, SnapshotMessage(base, nullptr, 0));
    std::vector<SnapshotFrame> sent = {base};
    for (int32_t seq = 3; seq <= 302; ++seq) {
        const int32_t delta = seq % 7 == 0 ? 2 : 1;
        // sent[i] is message i + 2. At message 7 the delta is 2 and sent holds messages 2 to 6, so
        // index 5 - 2 = 3 gives message 5. The reference must not be used after the push_back
        // below, which may move the elements.
        const SnapshotFrame& from = sent[sent.size() - static_cast<size_t>(delta)];
        // The base is one or two messages back, a difference that is never a multiple of 251, so
        // entity 9's weapon changes at every delta.
        SnapshotFrame next = Frame(50 * seq, {Thing(5, 1, 7), Thing(9, 2, seq % 251)});
        // Entity 12 is left out of every third message and has a nonzero weapon in some multiples
        // of 5. Message 5 sends weapon 5, message 6 drops the entity, and message 7, a delta from
        // message 5, sets the weapon back to 0.
        if (seq % 3 != 0) next.entities.push_back(Thing(12, 3, seq % 5 == 0 ? seq % 200 : 0));
        for (int32_t n = 0; n < 17; ++n) next.entities.push_back(Thing(200 + n, 4, n));
        demo.Block(seq, SnapshotMessage(next, &from, delta));
        sent.push_back(next);
    }
    const RunResult result = RunDemoInProcess(demo.bytes());
    ASSERT_EQ(result.status, 0) << result.output;
    // The current snapshot is now message 302: 5:1:7, 9:2:51, 12:3:0, then the 17 constant
    // entities. Its states come down the whole chain of deltas, so a carried state overwritten on
    // the way would show here.
    std::vector<std::string> expected;
    for (const EntityState& e : sent.back().entities)
        expected.push_back(std::to_string(e.number) + ":" + std::to_string(e.eType) + ":" +
                           std::to_string(e.weapon));
    EXPECT_EQ(CurrentEntities(), expected);
}

TEST(Snapshot, AreamaskHoldsAtMost32Bytes) {
    struct Case {
        MessageBuilder message;
        std::string expected;
    };
    std::vector<Case> cases;
    cases.push_back({MessageBuilder(), kEmptyHead});
    // The last argument is the areamask length: 32 is the largest accepted, and 33 in the next
    // case is the first refused.
    cases.back().message.Snapshot(Frame(1000), nullptr, 0, kNoBaselines, 32).End();
    cases.push_back(
        {MessageBuilder(), ErrorText("CL_ParseSnapshot: Invalid size 33 for areamask.")});
    cases.back().message.Snapshot(Frame(1000), nullptr, 0, kNoBaselines, 33).End();
    // The message ends before the length byte.
    cases.push_back(
        {MessageBuilder(), ErrorText("CL_ParseSnapshot: Invalid size -1 for areamask.")});
    // Written by hand up to the flags: server time, delta and flags, with no areamask length after
    // them. Reading past the end yields -1, which the same size check must refuse.
    cases.back().message.Op(7).writer().Long(1000);
    cases.back().message.writer().Byte(0);
    cases.back().message.writer().Byte(0);

    for (Case& c : cases) {
        SCOPED_TRACE(c.expected);
        DemoBuilder demo;
        demo.Block(1, Padded(c.message));
        const RunResult result = RunDemoInProcess(demo.bytes());
        // The expected text doubles as the case's kind: the empty head means success, anything
        // else a fatal error.
        EXPECT_EQ(result.status, c.expected == kEmptyHead ? 0 : 255);
        EXPECT_EQ(result.output, WithBanner(c.expected));
    }
}

TEST(Snapshot, SkippedMessagesLoseTheirRingSlots) {
    struct Case {
        int32_t next;
        std::vector<int> invalidSlots;
    };
    std::vector<int> allButSlot4;
    for (int slot = 0; slot < SNAPSHOT_RING_SIZE; ++slot) {
        if (slot != 4) allButSlot4.push_back(slot);
    }
    // After message 10, message 14 skips 11 to 13 and clears just those slots. Message 100 lands
    // in slot 100 & 31 = 4, and the 89 messages it skips cover all the other slots, the one of
    // message 10 included.
    for (const Case& c : {Case{14, {11, 12, 13}}, Case{100, allButSlot4}}) {
        SCOPED_TRACE(c.next);
        DemoBuilder demo;
        // Messages 42 to 73 fill every slot; then the demo goes back to message 10.
        for (int32_t seq = 42; seq <= 73; ++seq)
            demo.Block(seq, SnapshotMessage(Frame(seq * 50), nullptr, 0));
        // The step back from 73 to 10 clears nothing: in the first case the slots outside 11 to 13
        // are still valid at the end.
        demo.Block(10, SnapshotMessage(Frame(5000), nullptr, 0));
        demo.Block(c.next, SnapshotMessage(Frame(6000), nullptr, 0));
        const RunResult result = RunDemoInProcess(demo.bytes());
        ASSERT_EQ(result.status, 0);

        std::vector<int> invalid;
        for (int slot = 0; slot < SNAPSHOT_RING_SIZE; ++slot) {
            if (LastReplay().client.snapshotRing[static_cast<size_t>(slot)].isValid == 0) invalid.push_back(slot);
        }
        EXPECT_EQ(invalid, c.invalidSlots);
        EXPECT_EQ(LastReplay().client.snapshotRing[static_cast<size_t>(c.next & SNAPSHOT_RING_MASK)].messageSeq,
                  c.next);
    }

    // A cleared slot can no longer serve as a base.
    DemoBuilder demo;
    // Slot 13 is filled first; then 10 followed by 14 skips message 13 and clears it. Message 15
    // names 15 - 2 = 13, whose number would still match the slot, so the cleared flag is what
    // refuses it.
    demo.Block(13, SnapshotMessage(Frame(1000), nullptr, 0));
    demo.Block(10, SnapshotMessage(Frame(1050), nullptr, 0));
    demo.Block(14, SnapshotMessage(Frame(1100), nullptr, 0));
    demo.Block(15, SnapshotMessage(Frame(1150), nullptr, 2));
    const RunResult result = RunDemoInProcess(demo.bytes());
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output,
              WithBanner(ErrorText("Delta from invalid frame (not supposed to happen!).\n")));
}

TEST(Snapshot, MessageEndingInsideTheEntityListIsFatal) {
    MessageBuilder message;
    message.Op(7);
    // The fields are written one by one so that the message can stop after an entity, without the
    // marker that closes the list.
    BitWriter& w = message.writer();
    w.Long(1000);
    w.Byte(0);  // no delta
    w.Byte(0);  // flags
    w.Byte(0);  // areamask length
    WriteDeltaPlayerState(w, nullptr, PlayerState{});
    // The entity number takes ten bits and its delta follows. Entity 5 is complete, so the reader
    // fails when it looks for the next number, not in the middle of a state.
    w.Bits(5, 10);
    const EntityState five = Thing(5, 3, 2);
    WriteDeltaEntity(w, EntityState{}, &five);
    DemoBuilder demo;
    demo.Block(1, Padded(message));
    const RunResult result = RunDemoInProcess(demo.bytes());
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, WithBanner(ErrorText("CL_ParsePacketEntities: end of message\n")));
}

}  // namespace
}  // namespace kw::test
