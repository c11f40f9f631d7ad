// A stand-in for the engine library while the engine is still built on process-wide
// tables: implements include/kettlewick.h by resetting those tables, playing one demo
// with the console captured, and copying the player table out, one call at a time.
//
// Only programs/stats/CMakeLists.txt knows this file, and only when no target
// kettlewick_engine exists yet. Nothing else includes the engine's internal headers.
// It keeps no event log: hasEventLog is always false.

#include <kettlewick.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/demo_file.h"
#include "app/kettlewick_main.h"
#include "client/gamestate.h"
#include "common/text.h"
#include "match/mod_detect.h"
#include "match/players.h"
#include "report/report.h"

namespace kettlewick {

namespace {

// The engine's tables exist once per process: one demo at a time.
std::mutex engineMutex;

constexpr size_t kTextBuffer = 1024;  // what the report copies an info value into
constexpr const char* kErrorPrefix = "ERROR: ";
constexpr size_t kHeaderWidth = 80;

std::string FirstInfoValue(const char* key, bool stripColors) {
    std::array<char, kTextBuffer> buffer{};
    kw::Text_CopyBounded(buffer.data(), kw::GameState_FirstInfoValue(key),
                         static_cast<int32_t>(buffer.size()));
    if (stripColors) kw::Text_StripColors(buffer.data());
    return buffer.data();
}

DamagePair ToPair(const kw::DamagePair& pair) {
    return DamagePair{pair.given, pair.received};
}

kw::DamagePair FromPair(const DamagePair& pair) {
    return kw::DamagePair{pair.given, pair.received};
}

AccuracyWindow ToWindow(const kw::AccuracyTally& tally) {
    return AccuracyWindow{tally.shots, tally.hits, tally.headshots, tally.activeTime, tally.damage};
}

kw::AccuracyTally FromWindow(const AccuracyWindow& window) {
    return kw::AccuracyTally{
        0, window.shots, window.hits, window.headshots, window.activeTimeMs, window.damage};
}

// Copies the tables the report reads. Called with the lock held, after playback ended.
Match CollectMatch() {
    Match match;
    match.mod = static_cast<Modification>(kw::currentMod);
    match.server = FirstInfoValue("sv_hostname", true);
    match.gamename = FirstInfoValue("gamename", false);
    match.modVersion = FirstInfoValue("mod_version", false);
    for (int32_t slot = 0; slot < kw::MAX_PLAYER_RECORDS; ++slot) {
        const kw::PlayerRecord& record = kw::players[static_cast<size_t>(slot)];
        if (record.team == kw::PLAYER_UNSET) continue;
        Player player;
        player.slot = slot;
        player.clientNum = record.clientNum == kw::PLAYER_UNSET ? kClientLeft : record.clientNum;
        player.name = record.name.data();
        player.nameAsSent = player.name;
        player.team = record.team;
        const kw::PlayerTally& t = record.tally;
        player.damage.oneOnOne = ToPair(t.damage1on1);
        player.damage.backSide = ToPair(t.damageBackSide);
        player.damage.crossfire = ToPair(t.damageCrossfire);
        player.damage.twoVsOne = ToPair(t.damage2vs1);
        player.damage.oneVsTwo = ToPair(t.damage1vs2);
        player.damage.total = ToPair(t.damageTotal);
        player.damage.underFire = ToPair(t.damageUnderFire);
        player.accuracy.overall = ToWindow(t.accuracyOverall);
        player.accuracy.oneOnOne = ToWindow(t.accuracy1on1);
        player.accuracy.underFire = ToWindow(t.accuracyUnderFire);
        player.kills = t.kills;
        player.deaths = t.deaths;
        player.selfkills = t.selfkills;
        match.players.push_back(std::move(player));
    }
    return match;
}

// Splits the captured console output of a run into notices and error message.
Outcome FinishOutcome(const std::string& output, bool failed) {
    Outcome outcome;
    if (!failed) {
        // The report opens with "\nServer: "; everything before it are the notices.
        const size_t report = output.find("\nServer: ");
        outcome.match = CollectMatch();
        outcome.match.notices = output.substr(0, report == std::string::npos ? 0 : report);
        return outcome;
    }
    size_t start = 0;
    while (start < output.size() && output.compare(start, 7, kErrorPrefix) != 0) {
        const size_t next = output.find('\n', start);
        start = next == std::string::npos ? output.size() : next + 1;
    }
    outcome.match.notices = output.substr(0, start);
    const size_t messageStart = std::min(output.size(), start + std::strlen(kErrorPrefix));
    size_t messageEnd = output.size();
    if (messageEnd > messageStart && output[messageEnd - 1] == '\n') --messageEnd;
    outcome.error = output.substr(messageStart, messageEnd - messageStart);
    // An empty message would read as success.
    if (outcome.error.empty()) outcome.error = "\n";
    return outcome;
}

// Runs one playback under the lock with the console captured.
template <typename Play>
Outcome PlayLocked(Play play) {
    std::lock_guard<std::mutex> lock(engineMutex);
    kw::Kettlewick_ResetProcessState();
    std::string output;
    kw::Out_SetCapture(&output);
    bool failed = false;
    try {
        play();
    } catch (const kw::FatalError&) {
        failed = true;
    }
    kw::Out_SetCapture(nullptr);
    Outcome outcome = FinishOutcome(output, failed);
    kw::Kettlewick_ResetProcessState();
    return outcome;
}

}  // namespace

const char* ModificationName(Modification mod) {
    switch (mod) {
        case Modification::Etpro:
            return "etpro";
        case Modification::Jaymod:
            return "jaymod";
        case Modification::Silent:
            return "silent";
        case Modification::NoQuarter:
            return "noquarter";
        case Modification::Etpub:
            return "etpub";
        case Modification::None:
            break;
    }
    return "none";
}

Outcome PlayFile(const std::string& path, const Options& /*options*/) {
    return PlayLocked([&] { kw::Demo_Play(path.c_str()); });
}

Outcome PlayMemory(const void* data, size_t size, std::string_view /*name*/,
                   const Options& /*options*/) {
    return PlayLocked([&] {
        // fmemopen cannot take an empty buffer: an empty one is read to its end first.
        static char emptyByte = 0;
        std::FILE* stream = size == 0 ? ::fmemopen(&emptyByte, 1, "rb")
                                      : ::fmemopen(const_cast<void*>(data), size, "rb");
        if (size == 0 && stream != nullptr) std::fgetc(stream);
        // The engine closes the stream when playback ends.
        kw::Demo_PlayStream(stream);
    });
}

Outcome PlayStream(std::FILE* stream, std::string_view name, const Options& options) {
    // The engine closes what it plays, and the caller keeps this stream: play a copy.
    std::vector<char> bytes;
    std::array<char, 65536> chunk;
    size_t got = 0;
    while (stream != nullptr && (got = std::fread(chunk.data(), 1, chunk.size(), stream)) > 0)
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + got);
    return PlayMemory(bytes.data(), bytes.size(), name, options);
}

std::string FormatReport(const Match& match) {
    std::lock_guard<std::mutex> lock(engineMutex);
    std::string output;
    kw::Out_SetCapture(&output);
    kw::Out_Printf(kw::OUT_ALWAYS, "\nServer: %s\n", match.server.c_str());
    kw::Out_Printf(kw::OUT_ALWAYS, "Mod:    %s %s\n", match.gamename.c_str(),
                   match.modVersion.c_str());
    for (const Player& player : match.players) {
        std::string header = "\n--- id:" + std::to_string(player.slot);
        if (player.clientNum == kClientLeft) {
            header += " " + player.name + " --------------------";
        } else {
            header +=
                "-" + std::to_string(player.clientNum) + " " + player.name + " -----------------";
        }
        if (header.size() < kHeaderWidth) header.append(kHeaderWidth - header.size(), '-');
        output += header + "\n\n";
        const kw::DamagePair total = FromPair(player.damage.total);
        output += "TYPE          \tGIVEN\tRCVD\tGV/RCV\t% TOT.\tSKILL FACTOR\n";
        kw::Report_PrintDamageRow("1on1:         ", FromPair(player.damage.oneOnOne), total, 0);
        kw::Report_PrintDamageRow("back/side:    ", FromPair(player.damage.backSide), total, 0);
        kw::Report_PrintDamageRow("crossfire:    ", FromPair(player.damage.crossfire), total, 0);
        kw::Report_PrintDamageRow("  2vs1:       ", FromPair(player.damage.twoVsOne), total, 1);
        kw::Report_PrintDamageRow("  1vs2:       ", FromPair(player.damage.oneVsTwo), total, 1);
        kw::Report_PrintDamageRow("\ntotal damage: ", total, total, 0);
        kw::Report_PrintDamageRow("under fire:   ", FromPair(player.damage.underFire), total, 1);
        output += "\n              \tacc\theadacc\thits/hs\tHP/sec\tseconds\tshoots\thits\theads\n";
        kw::Report_PrintAccuracyRow("overall acc.: ", FromWindow(player.accuracy.overall));
        kw::Report_PrintAccuracyRow("1on1 acc.:    ", FromWindow(player.accuracy.oneOnOne));
        kw::Report_PrintAccuracyRow("underfire acc:", FromWindow(player.accuracy.underFire));
        output += "\nKills: " + std::to_string(player.kills) + "\n";
        output += "Deaths: " + std::to_string(player.deaths) + "\n";
        output += "Selfkills: " + std::to_string(player.selfkills) + "\n";
    }
    kw::Out_SetCapture(nullptr);
    return output;
}

std::string FormatProgramOutput(const Outcome& outcome) {
    std::string text = outcome.match.notices;
    if (outcome.ok()) return text + FormatReport(outcome.match);
    return text + kErrorPrefix + outcome.error + "\n";
}

size_t ReplayContextSize() {
    return 0;  // the tables of this engine are static: nothing is taken per call
}

}  // namespace kettlewick
