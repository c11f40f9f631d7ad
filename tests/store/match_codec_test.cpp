// What the archive keeps of a match (store/match_codec.h): blobs of every version read to
// the documents they were stored with; a played match keeps every figure; blobs of a later
// version (fields this one does not know, longer records) and of an earlier one (fields
// missing) read as they should; damaged bytes are refused, never read past.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "match_generator.h"
#include "store/codec_fixtures.h"
#include "store/database.h"
#include "store/match_codec.h"

namespace kwstore::test {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stems of the fixtures (SET-CASE), in order.
std::vector<std::string> FixtureStems() {
    std::vector<std::string> stems;
    for (const fs::directory_entry& entry : fs::directory_iterator(kCodecFixtureDir))
        if (entry.path().extension() == ".bin") stems.push_back(entry.path().stem().string());
    std::sort(stems.begin(), stems.end());
    return stems;
}

// A generated match played as the archive plays it, with more hits than are kept.
const kettlewick::Outcome& PlayedMatch() {
    static const kettlewick::Outcome outcome = [] {
        kw::gen::MatchOptions options;
        options.mod = kw::gen::Modification::Etpub;
        options.seed = 3;
        options.seconds = 60;
        options.players = 5;
        const std::vector<uint8_t> demo = kw::gen::GenerateMatch(options);
        kettlewick::Options play;
        play.eventLog = true;
        return kettlewick::PlayMemory(demo.data(), demo.size(), "a.dem", play);
    }();
    return outcome;
}

// ---- The tagged form's framing, written out here apart from the codec ----

// Tags of the stored form, which never change.
constexpr uint64_t kServerIdTag = 7, kPlayerTag = 10, kEventLogTag = 11, kObituaryTag = 12,
                   kHitTag = 13;
constexpr uint64_t kPlayerClientNumTag = 2, kPlayerOverallTag = 13, kPlayerSelfkillsTag = 18,
                   kPlayerWeaponTag = 19, kWeaponWindowTag = 2;
constexpr uint64_t kObituaryAttackerPositionTag = 5, kHitCorpseTag = 8;

std::string Varint(uint64_t value) {
    std::string bytes;
    for (; value >= 0x80; value >>= 7)
        bytes += static_cast<char>((value & 0x7f) | 0x80);
    return bytes + static_cast<char>(value);
}
std::string Key(uint64_t tag, uint64_t kind) { return Varint(tag << 2 | kind); }
std::string VarintField(uint64_t tag, uint64_t value) { return Key(tag, 0) + Varint(value); }
std::string FourBytesField(uint64_t tag, std::string_view four) { return Key(tag, 1) + std::string(four); }
std::string BytesField(uint64_t tag, std::string_view bytes) {
    return Key(tag, 2) + Varint(bytes.size()) + std::string(bytes);
}
std::string Blob(std::string_view record) { return "KWO2" + Varint(record.size()) + std::string(record); }

struct RawField {
    uint64_t tag;
    uint64_t kind;
    std::string_view value;  // the varint's bytes, the four bytes, or the contents
    std::string_view whole;  // key and value as written
};

// The fields of a well-formed record (a malformed one throws std::out_of_range).
std::vector<RawField> FieldsOf(std::string_view record) {
    std::vector<RawField> fields;
    size_t at = 0;
    const auto varint = [&] {
        uint64_t value = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(record.at(at++));
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) return value;
        }
    };
    while (at < record.size()) {
        const size_t start = at;
        const uint64_t key = varint();
        RawField field{key >> 2, key & 3, {}, {}};
        size_t valueStart = at;
        if (field.kind == 0) {
            varint();
        } else if (field.kind == 1) {
            at += 4;
        } else {
            const uint64_t size = varint();
            valueStart = at;
            at += size;
        }
        if (at > record.size()) throw std::out_of_range("field past its record");
        field.value = record.substr(valueStart, at - valueStart);
        field.whole = record.substr(start, at - start);
        fields.push_back(field);
    }
    return fields;
}

// The outcome's record in a blob of the tagged form.
std::string_view RecordOf(std::string_view blob) {
    EXPECT_EQ(blob.substr(0, 4), "KWO2");
    size_t at = 4;
    while (static_cast<unsigned char>(blob.at(at)) & 0x80)
        ++at;
    return blob.substr(at + 1);
}

using Edit = std::function<std::string(std::string_view)>;

// The record with the contents of each field of `tag` (a record) edited.
std::string EditRecords(std::string_view record, uint64_t tag, const Edit& edit) {
    std::string edited;
    for (const RawField& field : FieldsOf(record))
        edited += field.tag == tag ? BytesField(tag, edit(field.value)) : std::string(field.whole);
    return edited;
}

std::string Without(std::string_view record, uint64_t tag) {
    std::string kept;
    for (const RawField& field : FieldsOf(record))
        if (field.tag != tag) kept += field.whole;
    return kept;
}

// The record as a later version might write it: fields of tags this one does not know, of
// each kind, before and after its own (one of them shaped as a record of its own).
std::string Later(std::string_view record) {
    return VarintField(100, 300) + FourBytesField(101, "\x01\x02\x03\x04") + std::string(record) +
           VarintField(102, UINT64_MAX) + BytesField(103, VarintField(1, 5) + BytesField(2, "new"));
}

// ---- Blobs of every version ----

TEST(MatchCodec, StoredBlobsOfEveryVersionReadToTheirDocuments) {
    const std::vector<std::string> stems = FixtureStems();
    for (const char* expected : {"kwo1-played-events", "kwo1-failed", "kwo2-played-events", "kwo2-failed"})
        EXPECT_NE(std::find(stems.begin(), stems.end(), expected), stems.end()) << expected;
    for (const std::string& stem : stems) {
        SCOPED_TRACE(stem);
        const kettlewick::Outcome outcome = DecodeOutcome(ReadAll(kCodecFixtureDir / (stem + ".bin")));
        const std::string document = ReadAll(kCodecFixtureDir / (stem + ".json"));
        EXPECT_EQ(FixtureDocument(stem, outcome), document);
        // Stored again in today's form, it reads to the same document.
        EXPECT_EQ(FixtureDocument(stem, DecodeOutcome(EncodeOutcome(outcome))), document);
        // What the documents do not show: the match's identity among its recordings.
        if (stem.ends_with("played-events")) {
            EXPECT_EQ(outcome.match.serverId, 4242);
            ASSERT_TRUE(outcome.match.serverTimeSpan.has_value());
            EXPECT_LT(outcome.match.serverTimeSpan->first, outcome.match.serverTimeSpan->last);
        }
    }
}

TEST(MatchCodec, KeepsEveryFigureOfAPlayedMatchAndTheSpanOfItsHits) {
    kettlewick::Outcome outcome = PlayedMatch();
    ASSERT_TRUE(outcome.ok());
    ASSERT_GT(outcome.match.hits.size(), 2u);
    ASSERT_TRUE(outcome.match.serverId.has_value());
    const std::string bytes = EncodeOutcome(outcome);
    const kettlewick::Outcome decoded = DecodeOutcome(bytes);
    KeepSpanOfHits(outcome.match.hits);
    EXPECT_EQ(FixtureDocument("a", decoded), FixtureDocument("a", outcome));
    EXPECT_EQ(decoded.match.serverId, outcome.match.serverId);
    EXPECT_EQ(decoded.match.serverTimeSpan->first, outcome.match.serverTimeSpan->first);
    EXPECT_EQ(decoded.match.serverTimeSpan->last, outcome.match.serverTimeSpan->last);
    // Nothing read is lost on the way back, the documents' hidden fields included.
    EXPECT_EQ(EncodeOutcome(decoded), bytes);
}

TEST(MatchCodec, ExtremeValuesReadBackBitForBit) {
    const float nanWithPayload = std::bit_cast<float>(0x7fc12345u);
    kettlewick::Outcome outcome;
    outcome.error = std::string("a\0b\xff", 4);
    kettlewick::Match& match = outcome.match;
    match.mod = kettlewick::Modification::Etpub;
    match.server = std::string(300, 'x');  // a length of two bytes
    match.serverId = INT32_MIN;
    match.serverTimeSpan = kettlewick::ServerTimeSpan{INT32_MAX, -1};
    kettlewick::Player& player = match.players.emplace_back();
    player.slot = INT32_MAX;
    player.clientNum = kettlewick::kClientLeft;
    player.damage.total = {INT32_MIN, INT32_MAX};
    player.accuracy.overall.activeTimeMs = nanWithPayload;
    player.accuracy.underFire.activeTimeMs = -0.0f;
    player.weapons.push_back({511, {1, 2, 3, std::numeric_limits<float>::infinity(), -64}});
    kettlewick::Obituary& obituary = match.obituaries.emplace_back();
    obituary.attackerSlot = kettlewick::kWorld;
    obituary.victimPosition = kettlewick::Position{-0.0f, 1e-45f, -3.4e38f};
    kettlewick::Hit& hit = match.hits.emplace_back();
    hit.situations = UINT32_MAX;
    hit.corpseHit = true;

    const std::string bytes = EncodeOutcome(outcome);
    const kettlewick::Outcome decoded = DecodeOutcome(bytes);
    EXPECT_EQ(EncodeOutcome(decoded), bytes);
    EXPECT_EQ(decoded.error, outcome.error);
    EXPECT_EQ(decoded.match.server, match.server);
    EXPECT_EQ(decoded.match.serverId, INT32_MIN);
    EXPECT_EQ(decoded.match.serverTimeSpan->first, INT32_MAX);
    EXPECT_EQ(decoded.match.serverTimeSpan->last, -1);
    ASSERT_EQ(decoded.match.players.size(), 1u);
    const kettlewick::Player& read = decoded.match.players[0];
    EXPECT_EQ(read.slot, INT32_MAX);
    EXPECT_EQ(read.clientNum, kettlewick::kClientLeft);
    EXPECT_EQ(read.damage.total.given, INT32_MIN);
    EXPECT_EQ(read.damage.total.received, INT32_MAX);
    EXPECT_EQ(std::bit_cast<uint32_t>(read.accuracy.overall.activeTimeMs), 0x7fc12345u);
    EXPECT_TRUE(std::signbit(read.accuracy.underFire.activeTimeMs));
    ASSERT_EQ(read.weapons.size(), 1u);
    EXPECT_EQ(read.weapons[0].weapon, 511);
    EXPECT_EQ(read.weapons[0].window.damage, -64);
    ASSERT_EQ(decoded.match.obituaries.size(), 1u);
    EXPECT_EQ(decoded.match.obituaries[0].attackerSlot, kettlewick::kWorld);
    EXPECT_FALSE(decoded.match.obituaries[0].attackerPosition.has_value());
    EXPECT_EQ(decoded.match.obituaries[0].victimPosition->y, 1e-45f);
    ASSERT_EQ(decoded.match.hits.size(), 1u);
    EXPECT_EQ(decoded.match.hits[0].situations, UINT32_MAX);
    EXPECT_TRUE(decoded.match.hits[0].corpseHit);
    EXPECT_FALSE(decoded.match.hits[0].teamHit);
}

// ---- Blobs of other versions ----

TEST(MatchCodec, ABlobOfALaterVersionReadsAsThisVersionsOwn) {
    const std::string bytes = EncodeOutcome(PlayedMatch());
    const Edit laterPlayer = [](std::string_view player) {
        const std::string windows = EditRecords(player, kPlayerOverallTag, Later);
        return Later(EditRecords(windows, kPlayerWeaponTag, [](std::string_view weapon) {
            return Later(EditRecords(weapon, kWeaponWindowTag, Later));
        }));
    };
    std::string later = EditRecords(RecordOf(bytes), kPlayerTag, laterPlayer);
    later = EditRecords(later, kObituaryTag, [](std::string_view obituary) {
        return Later(EditRecords(obituary, kObituaryAttackerPositionTag, Later));
    });
    later = Later(EditRecords(later, kHitTag, Later));
    ASSERT_GT(later.size(), RecordOf(bytes).size() + 100);
    EXPECT_EQ(EncodeOutcome(DecodeOutcome(Blob(later))), bytes);
}

TEST(MatchCodec, FieldsAnEarlierVersionDidNotWriteKeepTheirDefaults) {
    const std::string bytes = EncodeOutcome(PlayedMatch());
    std::string earlier = EditRecords(RecordOf(bytes), kPlayerTag, [](std::string_view player) {
        return Without(Without(player, kPlayerClientNumTag), kPlayerSelfkillsTag);
    });
    earlier = EditRecords(Without(Without(earlier, kEventLogTag), kServerIdTag), kHitTag,
                          [](std::string_view hit) { return Without(hit, kHitCorpseTag); });
    kettlewick::Outcome expected = PlayedMatch();
    for (kettlewick::Player& player : expected.match.players) {
        player.clientNum = kettlewick::kClientLeft;
        player.selfkills = 0;
    }
    expected.match.hasEventLog = false;
    expected.match.serverId.reset();
    KeepSpanOfHits(expected.match.hits);
    for (kettlewick::Hit& hit : expected.match.hits)
        hit.corpseHit = false;
    EXPECT_EQ(EncodeOutcome(DecodeOutcome(Blob(earlier))), EncodeOutcome(expected));
}

// ---- Damaged bytes ----

TEST(MatchCodec, RefusesDamagedBytesWithoutReadingPastThem) {
    // One player named "A" of an etpro match.
    const std::string record = VarintField(2, 1) + BytesField(kPlayerTag, VarintField(1, 0) + BytesField(3, "A"));
    ASSERT_EQ(DecodeOutcome(Blob(record)).match.players.at(0).name, "A");
    // An etpro match of the first form, with nothing in it.
    const auto u32 = [](uint32_t word) {
        std::string bytes;
        for (int byte = 0; byte < 4; ++byte)
            bytes += static_cast<char>(word >> (8 * byte) & 0xff);
        return bytes;
    };
    const std::string firstFormHead = "KWO1" + u32(0) + u32(1) + u32(0) + u32(0) + u32(0) + u32(0) +
                                      std::string(2, '\0') + u32(0);  // no id, no span; notices
    const std::string firstForm = firstFormHead + u32(0) + '\0' + u32(0) + u32(0);
    ASSERT_EQ(DecodeOutcome(firstForm).match.mod, kettlewick::Modification::Etpro);

    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"another magic", "KWO3" + Blob(record).substr(4)},
        {"a record longer than the blob", "KWO2" + Varint(record.size() + 1) + record},
        {"bytes after the record", Blob(record) + '\0'},
        {"kind 3", Blob(record + Key(40, 3))},
        {"tag 0", Blob(Key(0, 0) + Varint(0) + record)},
        {"a known tag of another kind", Blob(VarintField(1, 5) + record)},
        {"a flag of 2", Blob(record + VarintField(kEventLogTag, 2))},
        {"a modification this version does not know", Blob(VarintField(2, 6))},
        {"an integer past 32 bits", Blob(VarintField(kServerIdTag, 1ull << 32))},
        // In fields this version would skip.
        {"a varint past 64 bits", Blob(record + Key(50, 0) + std::string(9, '\xff') + '\x02')},
        {"a varint of 12 bytes", Blob(record + Key(50, 0) + std::string(11, '\x80') + '\0')},
        {"a text past its record", Blob(BytesField(kPlayerTag, BytesField(3, "A").substr(0, 2)))},
        {"a text of 2^62 bytes", Blob(Key(3, 2) + Varint(1ull << 62) + "x")},
        {"an unknown field cut short", Blob(record + Key(50, 1) + "\x01\x02")},
        {"an unknown record past the end", Blob(record + Key(50, 2) + Varint(100))},
        {"first form: a byte after the end", firstForm + 'x'},
        {"first form: 2^32 - 1 players", firstFormHead + u32(UINT32_MAX)},
    };
    for (const auto& c : cases)
        EXPECT_THROW(DecodeOutcome(c.bytes), StoreError) << c.what;

    // Every blob of every version cut anywhere is refused; with bytes flipped anywhere it
    // decodes or is refused (the sanitizer build checks that nothing is read past them).
    std::vector<std::string> blobs = {EncodeOutcome(PlayedMatch())};
    for (const std::string& stem : FixtureStems())
        blobs.push_back(ReadAll(kCodecFixtureDir / (stem + ".bin")));
    for (const std::string& blob : blobs) {
        for (size_t size = 0; size < blob.size(); ++size)
            ASSERT_THROW(DecodeOutcome(std::string_view(blob).substr(0, size)), StoreError) << size;
        for (size_t at = 0; at < blob.size(); ++at) {
            for (const char mask : {'\x01', '\x80', '\xff'}) {
                std::string damaged = blob;
                damaged[at] = static_cast<char>(damaged[at] ^ mask);
                try {
                    DecodeOutcome(damaged);
                } catch (const StoreError&) {
                }
            }
        }
    }
}

}  // namespace
}  // namespace kwstore::test
