#include "report/report.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "app/console.h"
#include "client/gamestate.h"
#include "common/text.h"
#include "match/players.h"

namespace kw {

namespace {

constexpr size_t kTextBuffer = 1024;
constexpr size_t kHeaderWidth = 80;     // the leading newline included
constexpr float kHalfLn2 = 0.1732868f;  // ln 2 / 4

// Percentages and rates in 32-bit arithmetic that wraps instead of overflowing.
int32_t WrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t DivTrunc(int32_t a, int32_t b) {
    if (b == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
    return a / b;
}

int32_t Percent(int32_t part, int32_t whole) {
    return DivTrunc(WrapMul(part, 100), whole);
}

// Whole seconds, truncated; the division is made in double precision. Out-of-range
// values saturate instead of overflowing the conversion.
int32_t SecondsOf(float activeTime) {
    const double seconds = static_cast<double>(activeTime) / 1000.0;
    if (!(seconds > -2147483649.0)) return seconds != seconds ? 0 : INT32_MIN;
    if (seconds >= 2147483648.0) return INT32_MAX;
    return static_cast<int32_t>(seconds);
}

void CopyFirstInfoValue(std::array<char, kTextBuffer>& buffer, const char* key) {
    Text_CopyBounded(buffer.data(), GameState_FirstInfoValue(key),
                     static_cast<int32_t>(kTextBuffer));
}

void PrintPlayerBlock(int32_t slot, const PlayerRecord& player) {
    std::array<char, kTextBuffer> header{};
    if (player.clientNum == PLAYER_UNSET) {
        std::snprintf(header.data(), header.size(), "\n--- id:%d %s --------------------", slot,
                      player.name.data());
    } else {
        std::snprintf(header.data(), header.size(), "\n--- id:%d-%d %s -----------------", slot,
                      player.clientNum, player.name.data());
    }
    const size_t length = std::strlen(header.data());
    if (length < kHeaderWidth) std::memset(header.data() + length, '-', kHeaderWidth - length);
    Out_Printf(OUT_ALWAYS, "%s\n\n", header.data());

    const PlayerTally& t = player.tally;
    Out_Printf(OUT_ALWAYS, "TYPE          \tGIVEN\tRCVD\tGV/RCV\t%% TOT.\tSKILL FACTOR\n");
    Report_PrintDamageRow("1on1:         ", t.damage1on1, t.damageTotal, 0);
    Report_PrintDamageRow("back/side:    ", t.damageBackSide, t.damageTotal, 0);
    Report_PrintDamageRow("crossfire:    ", t.damageCrossfire, t.damageTotal, 0);
    Report_PrintDamageRow("  2vs1:       ", t.damage2vs1, t.damageTotal, 1);
    Report_PrintDamageRow("  1vs2:       ", t.damage1vs2, t.damageTotal, 1);
    Report_PrintDamageRow("\ntotal damage: ", t.damageTotal, t.damageTotal, 0);
    Report_PrintDamageRow("under fire:   ", t.damageUnderFire, t.damageTotal, 1);
    Out_Printf(OUT_ALWAYS, "\n");

    Out_Printf(OUT_ALWAYS, "              \tacc\theadacc\thits/hs\tHP/sec");
    Out_Printf(OUT_ALWAYS, "\tseconds\tshoots\thits\theads\n");
    Report_PrintAccuracyRow("overall acc.: ", t.accuracyOverall);
    Report_PrintAccuracyRow("1on1 acc.:    ", t.accuracy1on1);
    Report_PrintAccuracyRow("underfire acc:", t.accuracyUnderFire);

    Out_Printf(OUT_ALWAYS, "\nKills: %d\n", t.kills);
    Out_Printf(OUT_ALWAYS, "Deaths: %d\n", t.deaths);
    Out_Printf(OUT_ALWAYS, "Selfkills: %d\n", t.selfkills);
}

}  // namespace

float Report_SkillFactor(int32_t given, int32_t received) {
    if (received == 0) return 0.0f;
    const float ratio = static_cast<float>(given) / static_cast<float>(received);
    return std::log(ratio) / kHalfLn2 * 0.5f;
}

void Report_PrintDamageRow(const char* label, const DamagePair& pair, const DamagePair& total,
                           int32_t showsNoSkill) {
    Out_Printf(OUT_ALWAYS, "%s", label);
    Out_Printf(OUT_ALWAYS, "\t%d\t%d", pair.given, pair.received);
    if (pair.received != 0) {
        Out_Printf(OUT_ALWAYS, "\t%d%%", Percent(pair.given, pair.received));
    } else {
        Out_Printf(OUT_ALWAYS, "\t");
    }
    if (total.given != 0 && total.received != 0) {
        Out_Printf(OUT_ALWAYS, "\t%3d%%, %3d%%", Percent(pair.given, total.given),
                   Percent(pair.received, total.received));
        if (showsNoSkill != 0) {
            Out_Printf(OUT_ALWAYS, "\t");
        } else {
            Out_Printf(OUT_ALWAYS, "\t%+0.1f",
                       static_cast<double>(Report_SkillFactor(pair.given, pair.received)));
        }
    } else {
        Out_Printf(OUT_ALWAYS, "\t\t");
    }
    Out_Printf(OUT_ALWAYS, "\n");
}

void Report_PrintAccuracyRow(const char* label, const AccuracyTally& tally) {
    Out_Printf(OUT_ALWAYS, "%s", label);
    if (tally.shots == 0) {
        Out_Printf(OUT_ALWAYS, "\n");
        return;
    }
    const auto shots = static_cast<float>(tally.shots);
    const auto hits = static_cast<float>(tally.hits);
    const auto headshots = static_cast<float>(tally.headshots);
    Out_Printf(OUT_ALWAYS, "\t%.1f%%\t%.1f%%", static_cast<double>(hits * 100.0f / shots),
               static_cast<double>(headshots * 100.0f / shots));
    if (tally.headshots != 0) {
        Out_Printf(OUT_ALWAYS, "\t%.1f", static_cast<double>(hits / headshots));
    } else {
        Out_Printf(OUT_ALWAYS, "\t");
    }
    if (tally.activeTime != 0.0f) {
        const auto damageMs = static_cast<float>(WrapMul(tally.damage, 1000));
        Out_Printf(OUT_ALWAYS, "\t%.1f", static_cast<double>(damageMs / tally.activeTime));
    } else {
        Out_Printf(OUT_ALWAYS, "\t");
    }
    Out_Printf(OUT_ALWAYS, "\t%ds.", SecondsOf(tally.activeTime));
    Out_Printf(OUT_ALWAYS, "\t%d\t%d\t%d", tally.shots, tally.hits, tally.headshots);
    Out_Printf(OUT_ALWAYS, "\n");
}

void Report_Print() {
    std::array<char, kTextBuffer> hostname;
    std::array<char, kTextBuffer> gamename;
    std::array<char, kTextBuffer> modVersion;

    CopyFirstInfoValue(hostname, "sv_hostname");
    Text_StripColors(hostname.data());
    Out_Printf(OUT_ALWAYS, "\nServer: %s\n", hostname.data());

    CopyFirstInfoValue(gamename, "gamename");
    CopyFirstInfoValue(modVersion, "mod_version");
    Out_Printf(OUT_ALWAYS, "Mod:    %s %s\n", gamename.data(), modVersion.data());

    for (int32_t slot = 0; slot < MAX_PLAYER_RECORDS; ++slot) {
        const PlayerRecord& player = players[static_cast<size_t>(slot)];
        if (player.team != PLAYER_UNSET) PrintPlayerBlock(slot, player);
    }
}

}  // namespace kw
