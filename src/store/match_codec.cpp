// Layout: "KWO1", then every field in the order of the engine's structures; integers
// as 4 little-endian bytes, floats as the 4 bytes of their bits, text and lists as a
// 4-byte count and their contents, optional values behind a flag byte.

#include "store/match_codec.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "store/database.h"

namespace kwstore {

namespace {

constexpr std::string_view kMagic = "KWO1";

class Writer {
  public:
    void U32(uint32_t value) {
        for (int byte = 0; byte < 4; ++byte)
            bytes_ += static_cast<char>(value >> (8 * byte) & 0xff);
    }
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    void F32(float value) { U32(std::bit_cast<uint32_t>(value)); }
    void Flag(bool value) { bytes_ += static_cast<char>(value ? 1 : 0); }
    void Text(std::string_view text) {
        U32(static_cast<uint32_t>(text.size()));
        bytes_.append(text);
    }
    void Raw(std::string_view text) { bytes_.append(text); }
    std::string& bytes() { return bytes_; }

  private:
    std::string bytes_;
};

class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    uint32_t U32() {
        Need(4);
        uint32_t value = 0;
        for (int byte = 0; byte < 4; ++byte)
            value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes_[at_++])) << (8 * byte);
        return value;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32() { return std::bit_cast<float>(U32()); }
    bool Flag() {
        Need(1);
        const char value = bytes_[at_++];
        if (value != 0 && value != 1) Damaged();
        return value == 1;
    }
    std::string Text() {
        const uint32_t size = U32();
        Need(size);
        std::string text(bytes_.substr(at_, size));
        at_ += size;
        return text;
    }
    // A count of items of at least `itemBytes` each, checked against what is left.
    size_t Count(size_t itemBytes) {
        const uint32_t count = U32();
        if (static_cast<uint64_t>(count) * itemBytes > bytes_.size() - at_) Damaged();
        return count;
    }
    void Expect(std::string_view text) {
        Need(text.size());
        if (bytes_.substr(at_, text.size()) != text) Damaged();
        at_ += text.size();
    }
    void End() const {
        if (at_ != bytes_.size()) Damaged();
    }

  private:
    void Need(size_t size) const {
        if (size > bytes_.size() - at_) Damaged();
    }
    [[noreturn]] static void Damaged() { throw StoreError("a match's stored figures are damaged"); }

    std::string_view bytes_;
    size_t at_ = 0;
};

void PutWindow(Writer& out, const kettlewick::AccuracyWindow& window) {
    out.I32(window.shots);
    out.I32(window.hits);
    out.I32(window.headshots);
    out.F32(window.activeTimeMs);
    out.I32(window.damage);
}

kettlewick::AccuracyWindow GetWindow(Reader& in) {
    kettlewick::AccuracyWindow window;
    window.shots = in.I32();
    window.hits = in.I32();
    window.headshots = in.I32();
    window.activeTimeMs = in.F32();
    window.damage = in.I32();
    return window;
}

void PutPosition(Writer& out, const std::optional<kettlewick::Position>& position) {
    out.Flag(position.has_value());
    if (!position) return;
    out.F32(position->x);
    out.F32(position->y);
    out.F32(position->z);
}

std::optional<kettlewick::Position> GetPosition(Reader& in) {
    if (!in.Flag()) return std::nullopt;
    kettlewick::Position position;
    position.x = in.F32();
    position.y = in.F32();
    position.z = in.F32();
    return position;
}

void PutPlayer(Writer& out, const kettlewick::Player& player) {
    out.I32(player.slot);
    out.I32(player.clientNum);
    out.Text(player.name);
    out.Text(player.nameAsSent);
    out.I32(player.team);
    for (const kettlewick::DamagePair* pair :
         {&player.damage.oneOnOne, &player.damage.backSide, &player.damage.crossfire,
          &player.damage.twoVsOne, &player.damage.oneVsTwo, &player.damage.total,
          &player.damage.underFire}) {
        out.I32(pair->given);
        out.I32(pair->received);
    }
    PutWindow(out, player.accuracy.overall);
    PutWindow(out, player.accuracy.oneOnOne);
    PutWindow(out, player.accuracy.underFire);
    out.I32(player.kills);
    out.I32(player.deaths);
    out.I32(player.selfkills);
    out.U32(static_cast<uint32_t>(player.weapons.size()));
    for (const kettlewick::WeaponFigures& row : player.weapons) {
        out.I32(row.weapon);
        PutWindow(out, row.window);
    }
    out.U32(static_cast<uint32_t>(player.meansOfDeath.size()));
    for (const kettlewick::MeansOfDeathFigures& row : player.meansOfDeath) {
        out.I32(row.meansOfDeath);
        out.I32(row.kills);
        out.I32(row.deaths);
        out.I32(row.selfkills);
    }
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
    const kettlewick::Match& match = outcome.match;
    Writer out;
    out.Raw(kMagic);
    out.Text(outcome.error);
    out.I32(static_cast<int32_t>(match.mod));
    out.Text(match.server);
    out.Text(match.gamename);
    out.Text(match.modVersion);
    out.Text(match.map);
    out.Flag(match.serverId.has_value());
    if (match.serverId) out.I32(*match.serverId);
    out.Flag(match.serverTimeSpan.has_value());
    if (match.serverTimeSpan) {
        out.I32(match.serverTimeSpan->first);
        out.I32(match.serverTimeSpan->last);
    }
    out.Text(match.notices);
    out.U32(static_cast<uint32_t>(match.players.size()));
    for (const kettlewick::Player& player : match.players)
        PutPlayer(out, player);
    out.Flag(match.hasEventLog);
    out.U32(static_cast<uint32_t>(match.obituaries.size()));
    for (const kettlewick::Obituary& obituary : match.obituaries) {
        out.I32(obituary.serverTime);
        out.I32(obituary.attackerSlot);
        out.I32(obituary.victimSlot);
        out.I32(obituary.meansOfDeath);
        PutPosition(out, obituary.attackerPosition);
        PutPosition(out, obituary.victimPosition);
    }
    std::vector<kettlewick::Hit> hits = match.hits;
    KeepSpanOfHits(hits);
    out.U32(static_cast<uint32_t>(hits.size()));
    for (const kettlewick::Hit& hit : hits) {
        out.I32(hit.serverTime);
        out.I32(hit.shooterSlot);
        out.I32(hit.targetSlot);
        out.I32(hit.damage);
        out.U32(hit.situations);
        out.Flag(hit.headshot);
        out.Flag(hit.teamHit);
        out.Flag(hit.corpseHit);
    }
    return std::move(out.bytes());
}

kettlewick::Outcome DecodeOutcome(std::string_view bytes) {
    Reader in(bytes);
    in.Expect(kMagic);
    kettlewick::Outcome outcome;
    outcome.error = in.Text();
    kettlewick::Match& match = outcome.match;
    const int32_t mod = in.I32();
    if (mod < 0 || mod > static_cast<int32_t>(kettlewick::Modification::Etpub))
        throw StoreError("a match's stored figures are damaged");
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

}  // namespace kwstore
