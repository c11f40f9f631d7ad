// Writers for everything a demo holds, driven by the same net field tables as the reader:
// entity and player state deltas, server messages, demo blocks, and a small "server"
// (MatchEncoder) that keeps baselines and earlier snapshots to delta-code against.
//
//   DemoBuilder demo;
//   demo.Block(1, MessageBuilder()
//                     .GamestateBegin(0)
//                     .ConfigString(0, "\\gamename\\etpro")
//                     .GamestateEnd()
//                     .End());
//   RunResult result = RunDemoInProcess(demo.bytes());

#ifndef KETTLEWICK_TESTS_SUPPORT_DEMO_WRITER_H_
#define KETTLEWICK_TESTS_SUPPORT_DEMO_WRITER_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "msg/entity_state.h"
#include "msg/player_state.h"
#include "support/bit_writer.h"

namespace kw::test {

// Entity delta body (everything after the entity number): the removal bit, the change
// bit, the row count and the changed rows. `to` null writes a removal.
void WriteDeltaEntity(BitWriter& w, const EntityState& from, const EntityState* to);

// Player state delta from `from` (null: all zero) to `to`, arrays included.
void WriteDeltaPlayerState(BitWriter& w, const PlayerState* from, const PlayerState& to);

// One float row's payload after its leading bit(s): form bit and value.
void WriteDeltaFloat(BitWriter& w, uint32_t bits);

// What a snapshot holds, entities sorted by number.
struct SnapshotFrame {
    int32_t serverTime = 0;
    PlayerState playerState{};
    std::vector<EntityState> entities;
};

// Writes the packet entities of `to` against `from` (null: nothing) and the baselines.
void WritePacketEntities(BitWriter& w, const SnapshotFrame* from, const SnapshotFrame& to,
                         const std::map<int32_t, EntityState>& baselines);

// A server message, command by command. Nothing is checked: malformed messages are
// as easy to write as good ones.
class MessageBuilder {
  public:
    explicit MessageBuilder(int32_t acknowledge = 0) { w_.Long(acknowledge); }

    MessageBuilder& Op(int opcode) { return w_.Byte(opcode), *this; }
    MessageBuilder& Nop() { return Op(1); }
    MessageBuilder& End() { return Op(8); }

    MessageBuilder& GamestateBegin(int32_t commandSequence);
    MessageBuilder& ConfigString(int index, std::string_view text);
    MessageBuilder& Baseline(int number, const EntityState& state);
    // The end of a gamestate: the recording client's number and the checksum feed (0).
    MessageBuilder& GamestateEnd(int32_t clientNum = 0);

    MessageBuilder& ServerCommand(int32_t sequence, std::string_view text);

    // Snapshot opcode and body. deltaNum 0 means no base; `base` must then be null.
    MessageBuilder& Snapshot(const SnapshotFrame& frame, const SnapshotFrame* base, int deltaNum,
                             const std::map<int32_t, EntityState>& baselines,
                             int areamaskBytes = 1);

    BitWriter& writer() { return w_; }
    const std::vector<uint8_t>& bytes() const { return w_.bytes(); }

  private:
    BitWriter w_;
};

// A demo file: blocks of sequence, length and message bytes.
class DemoBuilder {
  public:
    DemoBuilder& Block(int32_t sequence, const std::vector<uint8_t>& message);
    DemoBuilder& Block(int32_t sequence, const MessageBuilder& message) {
        return Block(sequence, message.bytes());
    }
    // A header whose length field does not match what follows.
    DemoBuilder& Header(int32_t sequence, int32_t length);
    DemoBuilder& Raw(const std::vector<uint8_t>& bytes);
    DemoBuilder& Int32(int32_t value);
    DemoBuilder& EndMarker() { return Int32(-1); }

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    bool WriteFile(const std::string& path) const;

  private:
    std::vector<uint8_t> bytes_;
};

// Plays the server: numbers the messages, remembers baselines and sent snapshots, and
// delta-codes each snapshot against the last one sent.
class MatchEncoder {
  public:
    // Every message carries one block sequence number, counting from `firstSequence`.
    explicit MatchEncoder(int32_t firstSequence = 1) : nextSequence_(firstSequence) {}

    // A gamestate holding these config strings (in index order) and baselines, for the
    // client `clientNum`.
    void Gamestate(const std::map<int, std::string>& configStrings,
                   const std::map<int32_t, EntityState>& baselines = {}, int32_t clientNum = 0);
    void ServerCommand(std::string_view text);
    // A snapshot, delta-coded against the previous snapshot unless `full` or none exists.
    void Snapshot(const SnapshotFrame& frame, bool full = false);
    // A snapshot preceded by server commands in the same message.
    void SnapshotWithCommands(const std::vector<std::string>& commands, const SnapshotFrame& frame);

    DemoBuilder& demo() { return demo_; }
    const std::vector<uint8_t>& bytes() const { return demo_.bytes(); }
    int32_t nextSequence() const { return nextSequence_; }

  private:
    void Send(MessageBuilder& message);
    void AppendSnapshot(MessageBuilder& message, const SnapshotFrame& frame, bool full);

    DemoBuilder demo_;
    int32_t nextSequence_;
    int32_t commandSequence_ = 0;
    std::map<int32_t, EntityState> baselines_;
    bool haveLast_ = false;
    int32_t lastSequence_ = 0;
    SnapshotFrame last_;
};

// Player config string text.
std::string PlayerInfo(std::string_view name, int team);

// A player entity of the snapshot.
EntityState PlayerEntity(int32_t clientNum, Vec3 position, Vec3 angles, int32_t weapon,
                         bool dead = false);

}  // namespace kw::test

#endif  // KETTLEWICK_TESTS_SUPPORT_DEMO_WRITER_H_
