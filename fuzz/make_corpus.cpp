// Writes the fuzzer's seed corpus: small complete matches under every supported
// modification (players, server commands, delta snapshots, impacts, obituaries and the
// modifications' headshot signals), one of them with names and a server name that
// every writer must escape, short generated matches, demos that fill the tables
// to their limits, demos that stop early on purpose, and damaged copies of the matches
// (cut short, flipped bits, bad block lengths, bad opcodes).
//
//   kw_make_corpus DIR       writes DIR/NAME.dem for every seed (DIR must exist)

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/demo_writer.h"

#include "match_generator.h"

namespace kw::test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Seed {
    std::string name;
    Bytes bytes;
};

// The modifications the seeds cover, with the gamename each announces.
struct ModEvents {
    const char* gamename;
    gen::Modification mod;
};

constexpr ModEvents kEtpro{"etpro", gen::Modification::Etpro};
constexpr ModEvents kJaymod{"jaymod", gen::Modification::Jaymod};
constexpr ModEvents kSilent{"silent", gen::Modification::Silent};
constexpr ModEvents kEtpub{"etpub", gen::Modification::Etpub};

EntityState FleshImpact(const ModEvents& mod, int32_t number, int32_t shooter, int32_t target,
                        int32_t kind, Vec3 point) {
    return gen::FleshHitEvent(mod.mod, number, shooter, target, point, kind);
}

EntityState WallImpact(const ModEvents& mod, int32_t number, int32_t shooter, Vec3 point) {
    return gen::WallHitEvent(mod.mod, number, shooter, point);
}

EntityState Obituary(const ModEvents& mod, int32_t number, int32_t victim, int32_t attacker,
                     int32_t meansOfDeath) {
    return gen::ObituaryEvent(mod.mod, number, victim, attacker, meansOfDeath);
}

// The etpub marker that makes the shooter's next flesh impact a headshot.
EntityState HeadshotMarker(int32_t number, int32_t shooter) {
    return gen::EtpubHeadshotMarker(number, shooter);
}

std::string ServerInfo(const char* gamename, const std::string& host = "^1Fuzz ^7Arena") {
    return "\\sv_hostname\\" + host + "\\gamename\\" + gamename + "\\mod_version\\2.0.7";
}

// The texts of a match: the server's name and the four players' names.
struct MatchTexts {
    std::string host;
    std::array<std::string, 4> names;
};

const MatchTexts kPlainTexts{"^1Fuzz ^7Arena", {"^1Alice", "Bob", "Carol", "Dave"}};

// Texts every writer must escape or quote: markup, entities, quotes, a comma, a
// spreadsheet formula, colour codes inside markup and a byte that is not UTF-8.
const MatchTexts kAwkwardTexts{"<script>x()</script> & ^1co",
                               {"^1<b>Al&amp;ice</b>", "Say \"hi\", ok", "=SUM(A1)",
                                "Caf\xe9 '^2<x'"}};

// Reads a demo's blocks back (up to an end marker or the end of the bytes).
std::vector<std::pair<int32_t, Bytes>> SplitBlocks(const Bytes& demo) {
    auto int32At = [&demo](size_t at) {
        return static_cast<int32_t>(
            static_cast<uint32_t>(demo[at]) | static_cast<uint32_t>(demo[at + 1]) << 8 |
            static_cast<uint32_t>(demo[at + 2]) << 16 | static_cast<uint32_t>(demo[at + 3]) << 24);
    };
    std::vector<std::pair<int32_t, Bytes>> blocks;
    for (size_t at = 0; at + 8 <= demo.size();) {
        const int32_t sequence = int32At(at);
        const int32_t length = int32At(at + 4);
        if (sequence == -1 || length < 0 || at + 8 + static_cast<size_t>(length) > demo.size()) {
            break;
        }
        const auto begin = demo.begin() + static_cast<std::ptrdiff_t>(at + 8);
        blocks.emplace_back(sequence, Bytes(begin, begin + length));
        at += 8 + static_cast<size_t>(length);
    }
    return blocks;
}

// The reader counts a value that ends on the last bit of a message as read past the end,
// so a message that fills its last byte exactly needs one more byte behind it. Adds a zero
// byte to every block, as the server does.
Bytes Padded(const Bytes& demo) {
    DemoBuilder padded;
    for (auto [sequence, message] : SplitBlocks(demo)) {
        message.push_back(0);
        padded.Block(sequence, message);
    }
    return padded.bytes();
}

// Four players, two per team, shooting at each other over seven snapshots; client 0 is
// the recording player. Every kind of event of the modification appears at least once.
Bytes Match(const ModEvents& mod, const MatchTexts& texts = kPlainTexts) {
    MatchEncoder match;
    std::map<int32_t, EntityState> baselines;
    baselines[0] = PlayerEntity(0, {0, 0, 0}, {0, 0, 0}, 8);
    baselines[1] = PlayerEntity(1, {400, 0, 0}, {0, 180, 0}, 3);
    match.Gamestate({{0, ServerInfo(mod.gamename, texts.host)},
                     {20, "\\rules\\3"},
                     {689, PlayerInfo(texts.names[0], 1)},
                     {690, PlayerInfo(texts.names[1], 2)},
                     {691, PlayerInfo(texts.names[2], 1)},
                     {692, PlayerInfo(texts.names[3], 2)}},
                    baselines);
    match.ServerCommand("print \"warmup ends\"");

    SnapshotFrame frame;
    frame.serverTime = 20000;
    frame.playerState.clientNum = 0;
    frame.playerState.weapon = 8;
    frame.playerState.statusValues[0] = 100;
    frame.playerState.origin = {0, 0, 0};
    const std::vector<EntityState> people = {PlayerEntity(0, {0, 0, 0}, {0, 0, 0}, 8),
                                             PlayerEntity(1, {400, 0, 0}, {0, 180, 0}, 3),
                                             PlayerEntity(2, {0, 300, 0}, {0, 270, 0}, 10),
                                             PlayerEntity(3, {2000, 50, 0}, {0, 180, 0}, 23)};
    frame.entities = people;
    match.Snapshot(frame);

    // Alice hits Bob (head, then body), Bob answers and misses, Dave snipes from afar.
    frame.serverTime += 50;
    frame.playerState.extraValues2[0] = 1;  // jaymod: the recording player's hit counter
    frame.playerState.extraValues[13] = 1;  // silent: headshot bit
    frame.entities.push_back(HeadshotMarker(200, 0));
    frame.entities.push_back(FleshImpact(mod, 201, 0, 1, 130, {398, 0, 40}));
    frame.entities.push_back(WallImpact(mod, 202, 1, {-30, 20, 10}));
    frame.entities.push_back(FleshImpact(mod, 203, 3, 2, 131, {0, 300, 20}));
    match.Snapshot(frame);

    // The same events stay one more snapshot (handled once); Carol changes her name.
    frame.serverTime += 50;
    frame.entities[0].pos.trBase = {10, 5, 0};
    match.SnapshotWithCommands({"cs 691 \"\\n\\Caroline\\t\\1\""}, frame);

    // New events: a body hit, a hit on a team mate, a kill and a selfkill.
    frame.serverTime += 50;
    frame.playerState.extraValues2[0] = 0x12;
    frame.playerState.extraValues[13] = 2;
    frame.entities = people;
    frame.entities[1].eFlags = 1;  // Bob is dead
    frame.entities.push_back(FleshImpact(mod, 204, 0, 1, 131, {400, 0, 10}));
    frame.entities.push_back(FleshImpact(mod, 205, 0, 2, 131, {0, 300, 10}));
    frame.entities.push_back(Obituary(mod, 206, 1, 0, 8));
    frame.entities.push_back(Obituary(mod, 207, 3, 3, 37));
    match.Snapshot(frame);

    // A late joiner, a player who leaves, an old command and a word that starts with cs.
    match.ServerCommand("cs 693 \"\\n\\Eve\\t\\2\"");
    match.ServerCommand("CS 692 \"\"");
    match.ServerCommand("csum 689 \"\\n\\x\\t\\3\"");

    frame.serverTime += 1500;
    frame.entities = people;
    frame.entities.push_back(PlayerEntity(4, {100, 100, 0}, {0, 90, 0}, 42));
    frame.entities.push_back(FleshImpact(mod, 208, 4, 0, 130, {0, 0, 50}));
    frame.entities.push_back(Obituary(mod, 209, 0, 4, 41));
    match.Snapshot(frame, true);

    frame.serverTime += 50;
    frame.entities.pop_back();
    match.Snapshot(frame);
    return DemoBuilder().Raw(Padded(match.bytes())).EndMarker().bytes();
}

// A demo whose only block is the given message.
Bytes OneBlock(const MessageBuilder& message) {
    return Padded(DemoBuilder().Block(1, message).bytes());
}

// A valid opening block (etpro gamestate) followed by the given message as block 2.
Bytes AfterGamestate(const MessageBuilder& message) {
    DemoBuilder demo;
    demo.Block(1, MessageBuilder()
                      .GamestateBegin(0)
                      .ConfigString(0, ServerInfo("etpro"))
                      .ConfigString(689, PlayerInfo("Alice", 1))
                      .GamestateEnd()
                      .End());
    demo.Block(2, message);
    return Padded(demo.bytes());
}

void AddStopped(std::vector<Seed>& seeds) {
    seeds.push_back({"empty", {}});
    seeds.push_back({"end_marker", DemoBuilder().EndMarker().bytes()});
    seeds.push_back({"length_end_marker", DemoBuilder().Int32(7).EndMarker().bytes()});
    seeds.push_back({"header_cut", DemoBuilder().Int32(1).Raw({0x10, 0x00}).bytes()});
    seeds.push_back({"nop_only", OneBlock(MessageBuilder().Nop().Op(6).End())});

    auto gamestate = [](const std::string& info) {
        return OneBlock(
            MessageBuilder().GamestateBegin(0).ConfigString(0, info).GamestateEnd().End());
    };
    seeds.push_back({"mod_nq", gamestate("\\gamename\\nq")});
    seeds.push_back({"mod_unknown", gamestate("\\gamename\\EtPro2")});
    seeds.push_back({"mod_missing", gamestate("\\sv_hostname\\x")});
    seeds.push_back({"mod_capitals", gamestate("\\gamename\\ETPRO")});

    // Malformed messages that the reader must refuse with a message.
    seeds.push_back({"op_illegible_0", OneBlock(MessageBuilder().Op(0))});
    seeds.push_back({"op_configstring_outside", OneBlock(MessageBuilder().Op(3))});
    seeds.push_back({"op_high", OneBlock(MessageBuilder().Op(200))});
    seeds.push_back({"op_missing_end", OneBlock(MessageBuilder().Nop())});
    seeds.push_back(
        {"gamestate_bad_byte", OneBlock(MessageBuilder().GamestateBegin(0).Op(7).End())});
    seeds.push_back({"configstring_index_1024",
                     OneBlock(MessageBuilder().GamestateBegin(0).ConfigString(1024, "x").End())});
    seeds.push_back({"configstring_overflow",
                     OneBlock(MessageBuilder()
                                  .GamestateBegin(0)
                                  .ConfigString(0, ServerInfo("etpro") + std::string(7950, 'a'))
                                  .ConfigString(1, std::string(7990, 'b'))
                                  .GamestateEnd()
                                  .End())});

    SnapshotFrame frame;
    frame.serverTime = 1000;
    frame.entities.push_back(PlayerEntity(0, {1, 2, 3}, {0, 0, 0}, 8));
    MessageBuilder areamask;
    areamask.Snapshot(frame, nullptr, 0, {}, 33).End();
    seeds.push_back({"areamask_33", AfterGamestate(areamask)});
    MessageBuilder invalidBase;
    invalidBase.Snapshot(frame, nullptr, 1, {}).End();
    seeds.push_back({"delta_invalid_frame", AfterGamestate(invalidBase)});

    // A delta against a snapshot whose ring slot a later message has taken.
    DemoBuilder tooOld;
    tooOld.Raw(AfterGamestate(MessageBuilder().Snapshot(frame, nullptr, 0, {}).End()));
    tooOld.Block(34, MessageBuilder().Snapshot(frame, nullptr, 0, {}).End());
    tooOld.Block(35, MessageBuilder().Snapshot(frame, &frame, 33, {}).End());
    seeds.push_back({"delta_too_old", Padded(tooOld.bytes())});

    // A delta against a snapshot whose entity states the ring has overwritten since.
    DemoBuilder overwritten;
    overwritten.Raw(AfterGamestate(MessageBuilder().Snapshot(frame, nullptr, 0, {}).End()));
    SnapshotFrame crowd;
    crowd.serverTime = 2000;
    for (int32_t number = 100; number < 180; ++number) {
        EntityState e{};
        e.number = number;
        e.eType = 2;
        crowd.entities.push_back(e);
    }
    for (int32_t sequence = 3; sequence < 28; ++sequence)
        overwritten.Block(sequence, MessageBuilder().Snapshot(crowd, nullptr, 0, {}).End());
    overwritten.Block(28, MessageBuilder().Snapshot(frame, &frame, 26, {}).End());
    seeds.push_back({"delta_entities_overwritten", Padded(overwritten.bytes())});
}

// Demos that push the tables and strings to their limits.
void AddLimits(std::vector<Seed>& seeds) {
    // More players than the registry has rows: every join after a leave takes a new row.
    {
        DemoBuilder demo;
        demo.Block(1, MessageBuilder()
                          .GamestateBegin(0)
                          .ConfigString(0, ServerInfo("etpro"))
                          .GamestateEnd()
                          .End());
        int32_t sequence = 1;
        for (int32_t block = 0; block < 27; ++block) {
            MessageBuilder message;
            for (int32_t k = 0; k < 10; ++k) {
                const int32_t client = (block * 10 + k) % 64;
                const std::string index = std::to_string(689 + client);
                message.ServerCommand(sequence++, "cs " + index + " \"\\n\\p\\t\\1\"");
                message.ServerCommand(sequence++, "cs " + index + " \"\"");
            }
            demo.Block(2 + block, message.End());
        }
        seeds.push_back({"registry_full", Padded(demo.bytes())});
    }

    // Strings near the readers' limits, a coloured name of 300 characters, the
    // last player index and the first one past it, and a second gamestate.
    {
        std::string longName;
        for (int i = 0; i < 100; ++i)
            longName += "^" + std::to_string(i % 10) + "x";
        DemoBuilder demo;
        demo.Block(1, MessageBuilder()
                          .GamestateBegin(5)
                          .ConfigString(0, ServerInfo("jaymod"))
                          .ConfigString(752, PlayerInfo(longName, 2))
                          .ConfigString(753, PlayerInfo("nobody", 1))
                          .ConfigString(1023, std::string(2000, 'z'))
                          .GamestateEnd()
                          .End());
        demo.Block(2, MessageBuilder()
                          .ServerCommand(6, "cs 700 \"" + std::string(1010, 'q') + "\"")
                          .ServerCommand(7, "cs   689 \"\\n\\%\xe9\\t\\2")
                          .ServerCommand(7, "cs 690 \"\\n\\again\"")
                          .End());
        demo.Block(3, MessageBuilder()
                          .GamestateBegin(2)
                          .ConfigString(0, ServerInfo("etpub"))
                          .ConfigString(689, PlayerInfo("Late", 1))
                          .Baseline(5, PlayerEntity(5, {1, 1, 1}, {0, 0, 0}, 2))
                          .GamestateEnd()
                          .End());
        seeds.push_back({"strings_at_limits", Padded(demo.bytes())});
    }
}

// Damaged copies of a good match: every one must still end in a report or a message.
void AddDamaged(std::vector<Seed>& seeds, const std::string& prefix, const Bytes& good) {
    auto patchInt32 = [](Bytes bytes, size_t offset, int32_t value) {
        for (size_t i = 0; i < 4 && offset + i < bytes.size(); ++i)
            bytes[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
        return bytes;
    };
    // Offsets of the block headers.
    std::vector<size_t> headers;
    size_t at = 0;
    for (const auto& block : SplitBlocks(good)) {
        headers.push_back(at);
        at += 8 + block.second.size();
    }

    const size_t second = headers.size() > 1 ? headers[1] : 0;
    seeds.push_back({prefix + "_cut_in_block",
                     Bytes(good.begin(), good.begin() + static_cast<long>(second + 20))});
    seeds.push_back({prefix + "_cut_half",
                     Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))});
    seeds.push_back({prefix + "_cut_header",
                     Bytes(good.begin(), good.begin() + static_cast<long>(headers.back() + 6))});
    seeds.push_back({prefix + "_length_max", patchInt32(good, second + 4, 32769)});
    seeds.push_back({prefix + "_length_negative", patchInt32(good, second + 4, -7)});
    seeds.push_back({prefix + "_length_zero", patchInt32(good, second + 4, 0)});
    seeds.push_back({prefix + "_length_short", patchInt32(good, second + 4, 5)});
    seeds.push_back(
        {prefix + "_sequence_jump", patchInt32(good, headers[headers.size() / 2], 1000)});

    // Single flipped bits spread over the messages.
    for (size_t k = 1; k <= 4; ++k) {
        Bytes flipped = good;
        const size_t where = good.size() * k / 5;
        flipped[where] ^= static_cast<uint8_t>(1u << (k % 8));
        seeds.push_back({prefix + "_flip_" + std::to_string(k), flipped});
    }
}

}  // namespace
}  // namespace kw::test

int main(int argc, char** argv) {
    using namespace kw::test;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];

    std::vector<Seed> seeds;
    const Bytes etpro = Match(kEtpro);
    seeds.push_back({"match_etpro", etpro});
    seeds.push_back({"match_jaymod", Match(kJaymod)});
    seeds.push_back({"match_silent", Match(kSilent)});
    seeds.push_back({"match_awkward_texts", Match(kEtpro, kAwkwardTexts)});
    const Bytes etpub = Match(kEtpub);
    seeds.push_back({"match_etpub", etpub});
    AddStopped(seeds);
    AddLimits(seeds);
    // Five seconds of a generated match per modification: movement, fights, deaths,
    // respawns and players coming and going, as a simulated server sends them.
    using kw::gen::Modification;
    for (const Modification mod :
         {Modification::Etpro, Modification::Jaymod, Modification::Silent, Modification::Etpub}) {
        kw::gen::MatchOptions options;
        options.mod = mod;
        options.seed = 3;
        options.seconds = 5;
        options.players = 3;
        seeds.push_back({std::string("generated_") + kw::gen::ModificationName(mod),
                         kw::gen::GenerateMatch(options)});
    }
    AddDamaged(seeds, "etpro", etpro);
    AddDamaged(seeds, "etpub", etpub);

    for (const Seed& seed : seeds) {
        const std::string path = dir + "/" + seed.name + ".dem";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr ||
            std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), file) != seed.bytes.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::printf("%zu seeds written to %s\n", seeds.size(), dir.c_str());
    return 0;
}
