/*
 * Encodes demo content by comparing two states and writing what differs, row by row from the net
 * field tables. The Write functions put deltas into a BitWriter, MessageBuilder sets an opcode
 * before each command, and DemoBuilder frames finished messages as sequence, length and bytes.
 * MatchEncoder drives them: it numbers messages and commands and keeps the baselines and the last
 * snapshot as the states to compare with. A snapshot's delta number is counted from the block
 * sequence its message will get, so Send must follow AppendSnapshot with no other message sent
 * between.
 */
#include "support/demo_writer.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace kw::test {

namespace {

// The highest number 10 bits can hold. It closes the entity list, so no entity in a frame may
// carry it.
constexpr int kNoEntity = 1023;

// Returns one past the index of the last differing row, which is the row count to send, or 0 when
// the records match: if rows 0 and 5 differ, the result is 6. Words are compared as raw bits, so
// 0.0 and -0.0 count as different.
template <typename Record, size_t N>
int LastChangedRow(const std::array<NetField, N>& fields, const Record& from, const Record& to) {
    int last = 0;
    for (size_t i = 0; i < N; ++i) {
        if (Record_GetWord(from, fields[i].offset) != Record_GetWord(to, fields[i].offset)) {
            last = static_cast<int>(i) + 1;
        }
    }
    return last;
}

template <size_t N>
bool SameValues(const std::array<int32_t, N>& a, const std::array<int32_t, N>& b, size_t first,
                size_t count) {
    for (size_t i = first; i < first + count; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Sends a 16-bit mask, then the changed values in rising order. Changes at first + 0 and first + 3
// give mask 9 and two values. Without longValues only the low 16 bits of a value are kept. The
// array must reach at least first + 16.
template <size_t N>
void WriteMasked(BitWriter& w, const std::array<int32_t, N>& from, const std::array<int32_t, N>& to,
                 size_t first, bool longValues) {
    uint32_t mask = 0;
    for (size_t i = 0; i < 16; ++i) {
        if (from[first + i] != to[first + i]) mask |= 1u << i;
    }
    w.Short(static_cast<int>(mask));
    for (size_t i = 0; i < 16; ++i) {
        if ((mask & (1u << i)) == 0) continue;
        if (longValues) {
            w.Long(to[first + i]);
        } else {
            w.Short(to[first + i]);
        }
    }
}

template <size_t N>
void WriteOptionalArray(BitWriter& w, const std::array<int32_t, N>& from,
                        const std::array<int32_t, N>& to, bool longValues) {
    const bool changed = !SameValues(from, to, 0, 16);
    w.RawBit(changed ? 1 : 0);
    if (changed) WriteMasked(w, from, to, 0, longValues);
}

// Each block of 16 has its own change bit, and its mask counts from the block's start: a change at
// index 20 alone writes bits 0, 1, 0, 0, with mask 16 and the value following the 1.
void WriteSlotBlocks(BitWriter& w, const std::array<int32_t, 64>& from,
                     const std::array<int32_t, 64>& to) {
    for (size_t block = 0; block < 4; ++block) {
        const bool changed = !SameValues(from, to, block * 16, 16);
        w.RawBit(changed ? 1 : 0);
        if (changed) WriteMasked(w, from, to, block * 16, false);
    }
}

// A changed row's value: the float encoding, or the row's width of plain value bits.
void WriteFieldValue(BitWriter& w, const NetField& field, uint32_t value) {
    if (field.bits == 0) {
        WriteDeltaFloat(w, value);
    } else {
        w.Bits(value, field.bits);
    }
}

// An entity without a baseline is coded against an all-zero state. That state is static because
// the caller receives a reference.
const EntityState& BaselineOf(const std::map<int32_t, EntityState>& baselines, int32_t number) {
    static const EntityState zero{};
    const auto it = baselines.find(number);
    return it != baselines.end() ? it->second : zero;
}

}  // namespace

void WriteDeltaFloat(BitWriter& w, uint32_t bits) {
    const float value = std::bit_cast<float>(bits);
    // Whole numbers from -4096 to 4095 fit 13 bits once 4096 is added: 100.0 goes out as 4196,
    // -4096.0 as 0. Negative zero takes the 32-bit form, since the integer form would lose its
    // sign, and so do fractions, infinities and NaN.
    const bool whole = std::isfinite(value) && value == std::trunc(value) && value >= -4096.0f &&
                       value <= 4095.0f && !(value == 0.0f && std::signbit(value));
    if (whole) {
        w.RawBit(0);
        w.Bits(static_cast<uint32_t>(static_cast<int32_t>(value) + 4096), 13);
    } else {
        w.RawBit(1);
        w.Bits(bits, 32);
    }
}

void WriteDeltaEntity(BitWriter& w, const EntityState& from, const EntityState* to) {
    if (to == nullptr) {
        w.RawBit(1);
        return;
    }
    w.RawBit(0);
    // Rows after the last changed one are not sent at all; rows before it cost one bit each when
    // unchanged.
    const int count = LastChangedRow(entityStateFields, from, *to);
    if (count == 0) {
        w.RawBit(0);
        return;
    }
    w.RawBit(1);
    w.Byte(count);
    for (int i = 0; i < count; ++i) {
        const NetField& field = entityStateFields[static_cast<size_t>(i)];
        const uint32_t value = Record_GetWord(*to, field.offset);
        if (Record_GetWord(from, field.offset) == value) {
            w.RawBit(0);
            continue;
        }
        w.RawBit(1);
        // A row that changed to zero ends here, after the bits 1 and 0, with no value. Player
        // state rows have no such zero bit, so the two row loops are not interchangeable.
        if (value == 0) {
            w.RawBit(0);
            continue;
        }
        w.RawBit(1);
        WriteFieldValue(w, field, value);
    }
}

void WriteDeltaPlayerState(BitWriter& w, const PlayerState* from, const PlayerState& to) {
    const PlayerState zero{};
    const PlayerState& base = from != nullptr ? *from : zero;
    const int count = LastChangedRow(playerStateFields, base, to);
    w.Byte(count);
    for (int i = 0; i < count; ++i) {
        const NetField& field = playerStateFields[static_cast<size_t>(i)];
        const uint32_t value = Record_GetWord(to, field.offset);
        if (Record_GetWord(base, field.offset) == value) {
            w.RawBit(0);
            continue;
        }
        w.RawBit(1);
        WriteFieldValue(w, field, value);
    }

    // One bit covers all four arrays. When it is set, each array still sends its own change bit,
    // even if only one of them differs.
    const bool group =
        !(base.statusValues == to.statusValues && base.extraValues == to.extraValues &&
          base.extraValues2 == to.extraValues2 && base.powerupValues == to.powerupValues);
    w.RawBit(group ? 1 : 0);
    if (group) {
        WriteOptionalArray(w, base.statusValues, to.statusValues, false);
        WriteOptionalArray(w, base.extraValues, to.extraValues, false);
        WriteOptionalArray(w, base.extraValues2, to.extraValues2, false);
        WriteOptionalArray(w, base.powerupValues, to.powerupValues, true);
    }
    const bool slots = base.slotValues != to.slotValues;
    w.RawBit(slots ? 1 : 0);
    if (slots) WriteSlotBlocks(w, base.slotValues, to.slotValues);
    // Unlike slotValues, this array has no bit in front of its blocks, so its four block bits are
    // written even when nothing changed.
    WriteSlotBlocks(w, base.slotValues2, to.slotValues2);
}

// Walks both lists in step, so each must be sorted by rising entity number. With old entities 3
// and 7 and new ones 3 and 9, entity 3 is delta-coded if it changed, 7 is written as removed, and
// 9 is coded from its baseline.
void WritePacketEntities(BitWriter& w, const SnapshotFrame* from, const SnapshotFrame& to,
                         const std::map<int32_t, EntityState>& baselines) {
    static const std::vector<EntityState> none;
    const std::vector<EntityState>& old = from != nullptr ? from->entities : none;
    size_t i = 0;
    size_t j = 0;
    while (i < old.size() || j < to.entities.size()) {
        // 99999 stands for an exhausted list. It lies above every 10-bit number, so what remains
        // of the other list is still handled in order.
        const int32_t oldNum = i < old.size() ? old[i].number : 99999;
        const int32_t newNum = j < to.entities.size() ? to.entities[j].number : 99999;
        if (oldNum == newNum) {
            // An unchanged entity is left out entirely, number included.
            if (LastChangedRow(entityStateFields, old[i], to.entities[j]) != 0) {
                w.Bits(static_cast<uint32_t>(newNum), 10);
                WriteDeltaEntity(w, old[i], &to.entities[j]);
            }
            ++i;
            ++j;
        } else if (newNum < oldNum) {
            // A new entity is written even when it equals its baseline, because its number is what
            // announces it.
            w.Bits(static_cast<uint32_t>(newNum), 10);
            WriteDeltaEntity(w, BaselineOf(baselines, newNum), &to.entities[j]);
            ++j;
        } else {
            w.Bits(static_cast<uint32_t>(oldNum), 10);
            WriteDeltaEntity(w, old[i], nullptr);
            ++i;
        }
    }
    w.Bits(kNoEntity, 10);
}

MessageBuilder& MessageBuilder::GamestateBegin(int32_t commandSequence) {
    Op(2);
    w_.Long(commandSequence);
    return *this;
}

MessageBuilder& MessageBuilder::ConfigString(int index, std::string_view text) {
    Op(3);
    w_.Short(index);
    w_.String(text);
    return *this;
}

// Baselines are themselves deltas, taken from an all-zero state.
MessageBuilder& MessageBuilder::Baseline(int number, const EntityState& state) {
    Op(4);
    w_.Bits(static_cast<uint32_t>(number), 10);
    WriteDeltaEntity(w_, EntityState{}, &state);
    return *this;
}

MessageBuilder& MessageBuilder::GamestateEnd(int32_t clientNum) {
    // The same opcode closes a whole message, so a gamestate sent through MatchEncoder holds it
    // twice: here, and again from Send.
    Op(8);
    w_.Long(clientNum);
    w_.Long(0);
    return *this;
}

MessageBuilder& MessageBuilder::ServerCommand(int32_t sequence, std::string_view text) {
    Op(5);
    w_.Long(sequence);
    w_.String(text);
    return *this;
}

// The caller must keep `base` and `deltaNum` in step, as neither is checked against the other. The
// area mask goes out as its length, then that many bytes with every bit set.
MessageBuilder& MessageBuilder::Snapshot(const SnapshotFrame& frame, const SnapshotFrame* base,
                                         int deltaNum,
                                         const std::map<int32_t, EntityState>& baselines,
                                         int areamaskBytes) {
    Op(7);
    w_.Long(frame.serverTime);
    w_.Byte(deltaNum);
    w_.Byte(0);
    w_.Byte(areamaskBytes);
    for (int i = 0; i < areamaskBytes; ++i)
        w_.Byte(0xFF);
    WriteDeltaPlayerState(w_, base != nullptr ? &base->playerState : nullptr, frame.playerState);
    WritePacketEntities(w_, base, frame, baselines);
    return *this;
}

// Goes out lowest byte first, whatever the host's byte order: 258 becomes 2, 1, 0, 0.
DemoBuilder& DemoBuilder::Int32(int32_t value) {
    const auto word = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        bytes_.push_back(static_cast<uint8_t>(word >> shift));
    return *this;
}

DemoBuilder& DemoBuilder::Header(int32_t sequence, int32_t length) {
    Int32(sequence);
    return Int32(length);
}

DemoBuilder& DemoBuilder::Block(int32_t sequence, const std::vector<uint8_t>& message) {
    Header(sequence, static_cast<int32_t>(message.size()));
    return Raw(message);
}

DemoBuilder& DemoBuilder::Raw(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

bool DemoBuilder::WriteFile(const std::string& path) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes_.data(), 1, bytes_.size(), file) == bytes_.size();
    // fclose comes first in the test so that the file is closed after a short write too; its own
    // result counts because buffered bytes may fail to reach the disk only then.
    return std::fclose(file) == 0 && written;
}

void MatchEncoder::Send(MessageBuilder& message) {
    message.End();
    // A reader counts the byte after the last bit read as read, so a message whose last
    // bit ends a byte would read as running past its end: a real server's message always
    // holds one byte more than its whole bytes of bits.
    if (message.writer().bitCount() % 8 == 0) message.writer().RawBit(0);
    demo_.Block(nextSequence_++, message);
}

void MatchEncoder::Gamestate(const std::map<int, std::string>& configStrings,
                             const std::map<int32_t, EntityState>& baselines, int32_t clientNum) {
    MessageBuilder message;
    // Carries the number of the last command sent, 0 if there was none; the next command gets the
    // number after it.
    message.GamestateBegin(commandSequence_);
    for (const auto& [index, text] : configStrings)
        message.ConfigString(index, text);
    for (const auto& [number, state] : baselines) {
        message.Baseline(number, state);
        baselines_[number] = state;
    }
    message.GamestateEnd(clientNum);
    Send(message);
    // Snapshots from before a gamestate are no base for later ones, so the next snapshot goes out
    // in full.
    haveLast_ = false;
}

void MatchEncoder::ServerCommand(std::string_view text) {
    MessageBuilder message;
    message.ServerCommand(++commandSequence_, text);
    Send(message);
}

// Uses the last snapshot as base only if it was sent fewer than 32 messages ago. If that was
// message 5 and this will be message 7, the delta number is 2; otherwise it is 0 with no base.
void MatchEncoder::AppendSnapshot(MessageBuilder& message, const SnapshotFrame& frame, bool full) {
    const int32_t sequence = nextSequence_;
    const bool delta = haveLast_ && !full && sequence - lastSequence_ < 32;
    message.Snapshot(frame, delta ? &last_ : nullptr, delta ? sequence - lastSequence_ : 0,
                     baselines_);
    haveLast_ = true;
    lastSequence_ = sequence;
    // Replaced only after the message is written, since the delta above reads last_ through a
    // pointer.
    last_ = frame;
}

void MatchEncoder::Snapshot(const SnapshotFrame& frame, bool full) {
    MessageBuilder message;
    AppendSnapshot(message, frame, full);
    Send(message);
}

void MatchEncoder::SnapshotWithCommands(const std::vector<std::string>& commands,
                                        const SnapshotFrame& frame) {
    MessageBuilder message;
    // Each command takes its own command number, while the whole message uses up one block
    // sequence.
    for (const std::string& text : commands)
        message.ServerCommand(++commandSequence_, text);
    AppendSnapshot(message, frame, false);
    Send(message);
}

// The name is inserted as it stands: "Ash" and team 1 give \n\Ash\t\1.
std::string PlayerInfo(std::string_view name, int team) {
    std::string info = "\\n\\";
    info.append(name);
    info.append("\\t\\");
    info.append(std::to_string(team));
    return info;
}

// The client number doubles as the entity number, so a frame's players must be added in client
// order to stay sorted. Fields not set here remain zero.
EntityState PlayerEntity(int32_t clientNum, Vec3 position, Vec3 angles, int32_t weapon, bool dead) {
    EntityState e{};
    e.number = clientNum;
    e.eType = 1;
    e.clientNum = clientNum;
    e.pos.trBase = position;
    e.apos.trBase = angles;
    e.weapon = weapon;
    e.eFlags = dead ? 1 : 0;
    return e;
}

}  // namespace kw::test
