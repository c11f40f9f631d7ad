// Layout of a stored outcome. Blobs written by every version stay in archives, so a
// version reads the blobs of earlier and later ones alike.
//
// "KWO2" (written now): the magic, the outcome's record as a varint length and its bytes,
// and nothing after them, so that a blob cut short anywhere is damage. A record is a run
// of fields, each a key and a value:
//
//   key    varint: tag * 4 + kind
//   kind 0 varint: an integer (zigzag for a signed one: 0, -1, 1, ... as 0, 1, 2, ...),
//          a flag (0 or 1) or a modification's number
//   kind 1 four bytes, little-endian: a float's bits
//   kind 2 a varint length, then that many bytes: text, or a record of its own
//
// A varint holds seven bits a byte, low bits first, the high bit set on every byte but
// the last. The tags of each record are the rows of its Fields() below. A list is its
// field repeated, once per item in order; an optional value is its field, or no field
// when absent. Every other field is written once, in the order of the rows (a reader
// takes them in any order; of a field found twice, the last). Of the hits only the first
// and the last in time are written (KeepSpanOfHits).
//
// How the form grows: a new figure is a new row with the next unused tag of its record.
// Tags are never renumbered or reused and a field's kind never changes; a field that is
// no longer written keeps its tag, unused. Kinds are never added. So a reader skips a
// field whose tag it does not know (a later version's: records grow longer), and a field
// it knows but does not find (an earlier version's blob) keeps the engine's default. A
// known tag of another kind, a kind above 2, a tag 0, a varint past 64 bits, a value out
// of its range or a length past its record's end is damage.
//
// "KWO1" (versions before this form, read only): every field in the order of the engine's
// structures; integers as 4 little-endian bytes, floats as the 4 bytes of their bits,
// text and lists as a 4-byte count and their contents, optional values behind a flag
// byte; nothing may follow the last hit.

#include "store/match_codec.h"

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "store/database.h"

namespace kwstore {

namespace {

constexpr std::string_view kFirstMagic = "KWO1";
constexpr std::string_view kMagic = "KWO2";

enum Kind : uint32_t { kVarint = 0, kFour = 1, kBytes = 2 };

[[noreturn]] void Damaged() { throw StoreError("a match's stored figures are damaged"); }

// ---- The records' fields: one row per field, read and written by the same rows ----

// A record type, const when written and not when read.
template <class P, class T>
concept Of = std::same_as<std::remove_const_t<P>, T>;

void Fields(auto& f, Of<kettlewick::DamagePair> auto& pair) {
    f.Int(1, pair.given);
    f.Int(2, pair.received);
}

void Fields(auto& f, Of<kettlewick::AccuracyWindow> auto& window) {
    f.Int(1, window.shots);
    f.Int(2, window.hits);
    f.Int(3, window.headshots);
    f.Float(4, window.activeTimeMs);
    f.Int(5, window.damage);
}

void Fields(auto& f, Of<kettlewick::WeaponFigures> auto& row) {
    f.Int(1, row.weapon);
    f.Record(2, row.window);
}

void Fields(auto& f, Of<kettlewick::MeansOfDeathFigures> auto& row) {
    f.Int(1, row.meansOfDeath);
    f.Int(2, row.kills);
    f.Int(3, row.deaths);
    f.Int(4, row.selfkills);
}

void Fields(auto& f, Of<kettlewick::Player> auto& player) {
    f.Int(1, player.slot);
    f.Int(2, player.clientNum);
    f.Text(3, player.name);
    f.Text(4, player.nameAsSent);
    f.Int(5, player.team);
    f.Record(6, player.damage.oneOnOne);
    f.Record(7, player.damage.backSide);
    f.Record(8, player.damage.crossfire);
    f.Record(9, player.damage.twoVsOne);
    f.Record(10, player.damage.oneVsTwo);
    f.Record(11, player.damage.total);
    f.Record(12, player.damage.underFire);
    f.Record(13, player.accuracy.overall);
    f.Record(14, player.accuracy.oneOnOne);
    f.Record(15, player.accuracy.underFire);
    f.Int(16, player.kills);
    f.Int(17, player.deaths);
    f.Int(18, player.selfkills);
    f.List(19, player.weapons);
    f.List(20, player.meansOfDeath);
    f.Optional(21, player.timeInPlayMs);  // absent in matches kept before it was counted
}

void Fields(auto& f, Of<kettlewick::Position> auto& position) {
    f.Float(1, position.x);
    f.Float(2, position.y);
    f.Float(3, position.z);
}

void Fields(auto& f, Of<kettlewick::Obituary> auto& obituary) {
    f.Int(1, obituary.serverTime);
    f.Int(2, obituary.attackerSlot);
    f.Int(3, obituary.victimSlot);
    f.Int(4, obituary.meansOfDeath);
    f.Optional(5, obituary.attackerPosition);
    f.Optional(6, obituary.victimPosition);
}

void Fields(auto& f, Of<kettlewick::Hit> auto& hit) {
    f.Int(1, hit.serverTime);
    f.Int(2, hit.shooterSlot);
    f.Int(3, hit.targetSlot);
    f.Int(4, hit.damage);
    f.Unsigned(5, hit.situations);
    f.Flag(6, hit.headshot);
    f.Flag(7, hit.teamHit);
    f.Flag(8, hit.corpseHit);
}

void Fields(auto& f, Of<kettlewick::ServerTimeSpan> auto& span) {
    f.Int(1, span.first);
    f.Int(2, span.last);
}

// The outcome and its match in one record.
void Fields(auto& f, Of<kettlewick::Outcome> auto& outcome) {
    auto& match = outcome.match;
    f.Text(1, outcome.error);
    f.Modification(2, match.mod);
    f.Text(3, match.server);
    f.Text(4, match.gamename);
    f.Text(5, match.modVersion);
    f.Text(6, match.map);
    f.Optional(7, match.serverId);
    f.Optional(8, match.serverTimeSpan);
    f.Text(9, match.notices);
    f.List(10, match.players);
    f.Flag(11, match.hasEventLog);
    f.List(12, match.obituaries);
    f.SpanOfHits(13, match.hits);
}

// ---- Writing ----

class Writer {
  public:
    void Int(uint32_t tag, int32_t value) {
        Key(tag, kVarint);
        Varint((static_cast<uint32_t>(value) << 1) ^ static_cast<uint32_t>(value >> 31));
    }
    void Unsigned(uint32_t tag, uint32_t value) {
        Key(tag, kVarint);
        Varint(value);
    }
    void Flag(uint32_t tag, bool value) { Unsigned(tag, value ? 1 : 0); }
    void Modification(uint32_t tag, kettlewick::Modification mod) {
        Unsigned(tag, static_cast<uint32_t>(mod));
    }
    void Float(uint32_t tag, float value) {
        Key(tag, kFour);
        const uint32_t bits = std::bit_cast<uint32_t>(value);
        for (int byte = 0; byte < 4; ++byte)
            bytes_ += static_cast<char>(bits >> (8 * byte) & 0xff);
    }
    void Text(uint32_t tag, std::string_view text) {
        Key(tag, kBytes);
        Length(text.size());
        bytes_.append(text);
    }
    template <class T>
    void Record(uint32_t tag, const T& record) {
        Writer inner;
        Fields(inner, record);
        Text(tag, inner.bytes_);
    }
    void Optional(uint32_t tag, const std::optional<int32_t>& value) {
        if (value) Int(tag, *value);
    }
    void Optional(uint32_t tag, const std::optional<int64_t>& value) {
        if (!value) return;
        Key(tag, kVarint);
        Varint((static_cast<uint64_t>(*value) << 1) ^ static_cast<uint64_t>(*value >> 63));
    }
    template <class T>
    void Optional(uint32_t tag, const std::optional<T>& record) {
        if (record) Record(tag, *record);
    }
    template <class T>
    void List(uint32_t tag, const std::vector<T>& records) {
        for (const T& record : records)
            Record(tag, record);
    }
    void SpanOfHits(uint32_t tag, const std::vector<kettlewick::Hit>& hits) {
        if (hits.size() <= 2) return List(tag, hits);
        std::vector<kettlewick::Hit> span = hits;
        KeepSpanOfHits(span);
        List(tag, span);
    }

    void Raw(std::string_view bytes) { bytes_.append(bytes); }
    void Length(size_t size) { Varint(size); }
    std::string& bytes() { return bytes_; }

  private:
    void Key(uint32_t tag, Kind kind) { Varint(uint64_t{tag} << 2 | kind); }
    void Varint(uint64_t value) {
        for (; value >= 0x80; value >>= 7)
            bytes_ += static_cast<char>((value & 0x7f) | 0x80);
        bytes_ += static_cast<char>(value);
    }

    std::string bytes_;
};

// ---- Reading ----

// The bytes of one record, read front to back; nothing is read past their end.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool AtEnd() const { return at_ == bytes_.size(); }
    void End() const {
        if (!AtEnd()) Damaged();
    }
    void Expect(std::string_view text) {
        if (Take(text.size()) != text) Damaged();
    }
    std::string_view Take(uint64_t size) {
        if (size > bytes_.size() - at_) Damaged();
        const std::string_view taken = bytes_.substr(at_, static_cast<size_t>(size));
        at_ += size;
        return taken;
    }

    // Four bytes, little-endian.
    uint32_t U32() {
        const std::string_view four = Take(4);
        uint32_t value = 0;
        for (int byte = 0; byte < 4; ++byte)
            value |= static_cast<uint32_t>(static_cast<unsigned char>(four[byte])) << (8 * byte);
        return value;
    }
    // Of the first form.
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32() { return std::bit_cast<float>(U32()); }
    bool Flag() {
        const char value = Take(1)[0];
        if (value != 0 && value != 1) Damaged();
        return value == 1;
    }
    std::string Text() { return std::string(Take(U32())); }
    // A count of items of at least `itemBytes` each, checked against what is left.
    size_t Count(size_t itemBytes) {
        const uint32_t count = U32();
        if (static_cast<uint64_t>(count) * itemBytes > bytes_.size() - at_) Damaged();
        return count;
    }

    // Of the tagged form.
    uint64_t Varint() {
        uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(Take(1)[0]);
            // The tenth byte holds the 64th bit alone.
            if (shift == 63 && byte > 1) Damaged();
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) return value;
        }
    }

  private:
    std::string_view bytes_;
    size_t at_ = 0;
};

// One field as read: the row whose tag it carries takes its value.
struct Field {
    uint64_t tag = 0;
    uint32_t kind = kVarint;
    uint64_t number = 0;     // kVarint and kFour
    std::string_view bytes;  // kBytes
};

Field NextField(Reader& in) {
    Field field;
    const uint64_t key = in.Varint();
    field.tag = key >> 2;
    field.kind = static_cast<uint32_t>(key & 3);
    if (field.tag == 0) Damaged();
    switch (field.kind) {
    case kVarint:
        field.number = in.Varint();
        break;
    case kFour:
        field.number = in.U32();
        break;
    case kBytes:
        field.bytes = in.Take(in.Varint());
        break;
    default:
        Damaged();
    }
    return field;
}

template <class T>
void ReadRecord(std::string_view bytes, T& record);

// The rows of a record, offered one field: the row of its tag reads it, the others pass.
class FieldReader {
  public:
    explicit FieldReader(const Field& field) : field_(field) {}

    void Int(uint32_t tag, int32_t& value) {
        if (!Mine(tag, kVarint)) return;
        const uint32_t zigzag = Bits32();
        value = static_cast<int32_t>((zigzag >> 1) ^ (0u - (zigzag & 1)));
    }
    void Unsigned(uint32_t tag, uint32_t& value) {
        if (Mine(tag, kVarint)) value = Bits32();
    }
    void Flag(uint32_t tag, bool& value) {
        if (!Mine(tag, kVarint)) return;
        if (field_.number > 1) Damaged();
        value = field_.number == 1;
    }
    void Modification(uint32_t tag, kettlewick::Modification& mod) {
        if (!Mine(tag, kVarint)) return;
        if (field_.number > static_cast<uint64_t>(kettlewick::Modification::Etpub)) Damaged();
        mod = static_cast<kettlewick::Modification>(field_.number);
    }
    void Float(uint32_t tag, float& value) {
        if (Mine(tag, kFour)) value = std::bit_cast<float>(static_cast<uint32_t>(field_.number));
    }
    void Text(uint32_t tag, std::string& text) {
        if (Mine(tag, kBytes)) text = std::string(field_.bytes);
    }
    template <class T>
    void Record(uint32_t tag, T& record) {
        if (!Mine(tag, kBytes)) return;
        record = T{};
        ReadRecord(field_.bytes, record);
    }
    void Optional(uint32_t tag, std::optional<int32_t>& value) {
        if (tag == field_.tag) Int(tag, value.emplace());
    }
    void Optional(uint32_t tag, std::optional<int64_t>& value) {
        if (!Mine(tag, kVarint)) return;
        const uint64_t zigzag = field_.number;
        value = static_cast<int64_t>((zigzag >> 1) ^ (0 - (zigzag & 1)));
    }
    template <class T>
    void Optional(uint32_t tag, std::optional<T>& record) {
        if (tag == field_.tag) Record(tag, record.emplace());
    }
    // Each field of the tag is the next item.
    template <class T>
    void List(uint32_t tag, std::vector<T>& records) {
        if (tag == field_.tag) Record(tag, records.emplace_back());
    }
    void SpanOfHits(uint32_t tag, std::vector<kettlewick::Hit>& hits) { List(tag, hits); }

  private:
    bool Mine(uint32_t tag, Kind kind) {
        if (tag != field_.tag) return false;
        if (kind != field_.kind) Damaged();
        return true;
    }
    uint32_t Bits32() const {
        if (field_.number > UINT32_MAX) Damaged();
        return static_cast<uint32_t>(field_.number);
    }

    const Field& field_;
};

// A record's fields in whatever order they come; those of no row are a later version's,
// skipped. Each item of a list is a field of at least two bytes, so no list holds more
// items than its bytes could.
template <class T>
void ReadRecord(std::string_view bytes, T& record) {
    Reader in(bytes);
    while (!in.AtEnd()) {
        const Field field = NextField(in);
        FieldReader reader(field);
        Fields(reader, record);
    }
}

// ---- The first form ----

kettlewick::AccuracyWindow GetWindow(Reader& in) {
    kettlewick::AccuracyWindow window;
    window.shots = in.I32();
    window.hits = in.I32();
    window.headshots = in.I32();
    window.activeTimeMs = in.F32();
    window.damage = in.I32();
    return window;
}

std::optional<kettlewick::Position> GetPosition(Reader& in) {
    if (!in.Flag()) return std::nullopt;
    kettlewick::Position position;
    position.x = in.F32();
    position.y = in.F32();
    position.z = in.F32();
    return position;
}

kettlewick::Player GetPlayer(Reader& in) {
    kettlewick::Player player;
    player.slot = in.I32();
    player.clientNum = in.I32();
    player.name = in.Text();
    player.nameAsSent = in.Text();
    player.team = in.I32();
    for (kettlewick::DamagePair* pair :
         {&player.damage.oneOnOne, &player.damage.backSide, &player.damage.crossfire,
          &player.damage.twoVsOne, &player.damage.oneVsTwo, &player.damage.total,
          &player.damage.underFire}) {
        pair->given = in.I32();
        pair->received = in.I32();
    }
    player.accuracy.overall = GetWindow(in);
    player.accuracy.oneOnOne = GetWindow(in);
    player.accuracy.underFire = GetWindow(in);
    player.kills = in.I32();
    player.deaths = in.I32();
    player.selfkills = in.I32();
    player.weapons.resize(in.Count(24));
    for (kettlewick::WeaponFigures& row : player.weapons) {
        row.weapon = in.I32();
        row.window = GetWindow(in);
    }
    player.meansOfDeath.resize(in.Count(16));
    for (kettlewick::MeansOfDeathFigures& row : player.meansOfDeath) {
        row.meansOfDeath = in.I32();
        row.kills = in.I32();
        row.deaths = in.I32();
        row.selfkills = in.I32();
    }
    return player;
}

// The bytes after "KWO1".
kettlewick::Outcome DecodeFirstForm(Reader& in) {
    kettlewick::Outcome outcome;
    outcome.error = in.Text();
    kettlewick::Match& match = outcome.match;
    const int32_t mod = in.I32();
    if (mod < 0 || mod > static_cast<int32_t>(kettlewick::Modification::Etpub)) Damaged();
    match.mod = static_cast<kettlewick::Modification>(mod);
    match.server = in.Text();
    match.gamename = in.Text();
    match.modVersion = in.Text();
    match.map = in.Text();
    if (in.Flag()) match.serverId = in.I32();
    if (in.Flag()) {
        kettlewick::ServerTimeSpan span;
        span.first = in.I32();
        span.last = in.I32();
        match.serverTimeSpan = span;
    }
    match.notices = in.Text();
    match.players.resize(in.Count(100));
    for (kettlewick::Player& player : match.players)
        player = GetPlayer(in);
    match.hasEventLog = in.Flag();
    match.obituaries.resize(in.Count(18));
    for (kettlewick::Obituary& obituary : match.obituaries) {
        obituary.serverTime = in.I32();
        obituary.attackerSlot = in.I32();
        obituary.victimSlot = in.I32();
        obituary.meansOfDeath = in.I32();
        obituary.attackerPosition = GetPosition(in);
        obituary.victimPosition = GetPosition(in);
    }
    match.hits.resize(in.Count(23));
    for (kettlewick::Hit& hit : match.hits) {
        hit.serverTime = in.I32();
        hit.shooterSlot = in.I32();
        hit.targetSlot = in.I32();
        hit.damage = in.I32();
        hit.situations = in.U32();
        hit.headshot = in.Flag();
        hit.teamHit = in.Flag();
        hit.corpseHit = in.Flag();
    }
    in.End();
    return outcome;
}

}  // namespace

void KeepSpanOfHits(std::vector<kettlewick::Hit>& hits) {
    if (hits.size() <= 2) return;
    const auto [earliest, latest] = std::minmax_element(
        hits.begin(), hits.end(), [](const kettlewick::Hit& a, const kettlewick::Hit& b) {
            return a.serverTime < b.serverTime;
        });
    std::vector<kettlewick::Hit> kept = {*earliest, *latest};
    if (latest < earliest) std::swap(kept[0], kept[1]);
    hits = std::move(kept);
}

std::string EncodeOutcome(const kettlewick::Outcome& outcome) {
    Writer record;
    Fields(record, outcome);
    Writer out;
    out.Raw(kMagic);
    out.Length(record.bytes().size());
    out.Raw(record.bytes());
    return std::move(out.bytes());
}

kettlewick::Outcome DecodeOutcome(std::string_view bytes) {
    Reader in(bytes);
    if (bytes.substr(0, kFirstMagic.size()) == kFirstMagic) {
        in.Expect(kFirstMagic);
        return DecodeFirstForm(in);
    }
    in.Expect(kMagic);
    const std::string_view record = in.Take(in.Varint());
    in.End();
    kettlewick::Outcome outcome;
    ReadRecord(record, outcome);
    return outcome;
}

}  // namespace kwstore
