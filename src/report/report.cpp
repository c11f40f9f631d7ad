/*
 * Turns the figures of a played match into plain text, appended to a string the caller owns. After
 * the server lines each player gets a padded header, a table of damage rows, a table of accuracy
 * rows and the kill counts. Columns are separated by tabs, and a ratio whose divisor is zero is
 * left out. The guards that do this also keep zero divisors away from the integer helpers, which
 * do not check for them.
 */
#include "report/report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace kw {

namespace {

using kettlewick::AccuracyWindow;
using kettlewick::DamagePair;

[[gnu::format(printf, 2, 3)]] void Append(std::string& out, const char* format, ...) {
    std::array<char, 512> buffer;
    va_list args;
    va_start(args, format);
    // The returned length is that of the untruncated text and can exceed the buffer, hence the
    // limit of 511 below. A negative result means an error and appends nothing.
    const int length = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    // Every piece of the report is a short field or a header cut to 1023 characters.
    if (length > 0) {
        out.append(buffer.data(),
                   std::min(static_cast<size_t>(length), buffer.size() - 1));
    }
}

constexpr size_t kTextBuffer = 1024;
constexpr size_t kHeaderWidth = 80;     // the leading newline included
constexpr float kHalfLn2 = 0.1732868f;  // ln 2 / 4

// Percentages and rates in 32-bit arithmetic that wraps instead of overflowing.
int32_t WrapMul(int32_t a, int32_t b) {
    // Unsigned multiplication wraps by definition. For a percentage, a part of 21474836 still
    // fits; 21474837 times 100 does not and turns negative.
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t DivTrunc(int32_t a, int32_t b) {
    // INT32_MIN / -1 has no 32-bit result and would be undefined; the unsigned negation gives
    // INT32_MIN back. The caller must rule out b == 0.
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
    // The comparison is negated so that NaN enters this branch too, as it fails every ordered
    // comparison; it becomes 0.
    if (!(seconds > -2147483649.0)) return seconds != seconds ? 0 : INT32_MIN;
    if (seconds >= 2147483648.0) return INT32_MAX;
    return static_cast<int32_t>(seconds);
}

void PrintPlayerBlock(std::string& out, const kettlewick::Player& player) {
    // The zero fill matters: the padding overwrites the terminator snprintf wrote, and the zero at
    // index 80 then ends the string. A 60-character header gets 20 dashes; one of 80 or more stays
    // as it is.
    std::array<char, kTextBuffer> header{};
    if (player.clientNum == kettlewick::kClientLeft) {
        std::snprintf(header.data(), header.size(), "\n--- id:%d %s --------------------",
                      player.slot, player.name.c_str());
    } else {
        std::snprintf(header.data(), header.size(), "\n--- id:%d-%d %s -----------------",
                      player.slot, player.clientNum, player.name.c_str());
    }
    const size_t length = std::strlen(header.data());
    if (length < kHeaderWidth) std::memset(header.data() + length, '-', kHeaderWidth - length);
    out += header.data();
    out += "\n\n";

    const kettlewick::DamageBySituation& d = player.damage;
    out += "TYPE          \tGIVEN\tRCVD\tGV/RCV\t% TOT.\tSKILL FACTOR\n";
    Report_PrintDamageRow(out, "1on1:         ", d.oneOnOne, d.total, 0);
    Report_PrintDamageRow(out, "back/side:    ", d.backSide, d.total, 0);
    Report_PrintDamageRow(out, "crossfire:    ", d.crossfire, d.total, 0);
    Report_PrintDamageRow(out, "  2vs1:       ", d.twoVsOne, d.total, 1);
    Report_PrintDamageRow(out, "  1vs2:       ", d.oneVsTwo, d.total, 1);
    Report_PrintDamageRow(out, "\ntotal damage: ", d.total, d.total, 0);
    Report_PrintDamageRow(out, "under fire:   ", d.underFire, d.total, 1);
    out += "\n";

    out += "              \tacc\theadacc\thits/hs\tHP/sec";
    out += "\tseconds\tshoots\thits\theads\n";
    Report_PrintAccuracyRow(out, "overall acc.: ", player.accuracy.overall);
    Report_PrintAccuracyRow(out, "1on1 acc.:    ", player.accuracy.oneOnOne);
    Report_PrintAccuracyRow(out, "underfire acc:", player.accuracy.underFire);

    Append(out, "\nKills: %d\n", player.kills);
    Append(out, "Deaths: %d\n", player.deaths);
    Append(out, "Selfkills: %d\n", player.selfkills);
}

}  // namespace

float Report_SkillFactor(int32_t given, int32_t received) {
    if (received == 0) return 0.0f;
    const float ratio = static_cast<float>(given) / static_cast<float>(received);
    // Dividing by ln 2 / 4 and halving equals 2 * log2(ratio): 200 given for 100 received is +2,
    // the reverse -2, an even exchange 0.
    return std::log(ratio) / kHalfLn2 * 0.5f;
}

void Report_PrintDamageRow(std::string& out, const char* label, const DamagePair& pair,
                           const DamagePair& total, int32_t showsNoSkill) {
    out += label;
    Append(out, "\t%d\t%d", pair.given, pair.received);
    if (pair.received != 0) {
        Append(out, "\t%d%%", Percent(pair.given, pair.received));
    } else {
        out += "\t";
    }
    // Both shares are divided by these totals, so both must be non-zero. The other branch writes
    // two tabs, as many as the share and skill columns take. For 150/100 out of 300/400 the row
    // shows 150%, then 50% and 25%, then +1.2.
    if (total.given != 0 && total.received != 0) {
        Append(out, "\t%3d%%, %3d%%", Percent(pair.given, total.given),
               Percent(pair.received, total.received));
        if (showsNoSkill != 0) {
            out += "\t";
        } else {
            Append(out, "\t%+0.1f",
                   static_cast<double>(Report_SkillFactor(pair.given, pair.received)));
        }
    } else {
        out += "\t\t";
    }
    out += "\n";
}

void Report_PrintAccuracyRow(std::string& out, const char* label, const AccuracyWindow& window) {
    out += label;
    // Without shots both percentages would divide by zero, so the row ends after its label.
    if (window.shots == 0) {
        out += "\n";
        return;
    }
    const auto shots = static_cast<float>(window.shots);
    const auto hits = static_cast<float>(window.hits);
    const auto headshots = static_cast<float>(window.headshots);
    Append(out, "\t%.1f%%\t%.1f%%", static_cast<double>(hits * 100.0f / shots),
           static_cast<double>(headshots * 100.0f / shots));
    if (window.headshots != 0) {
        Append(out, "\t%.1f", static_cast<double>(hits / headshots));
    } else {
        out += "\t";
    }
    if (window.activeTimeMs != 0.0f) {
        // Damage times 1000 over milliseconds is damage per second: 500 over 20000 ms gives 25.0.
        // Damage above 2147483 wraps in the product.
        const auto damageMs = static_cast<float>(WrapMul(window.damage, 1000));
        Append(out, "\t%.1f", static_cast<double>(damageMs / window.activeTimeMs));
    } else {
        out += "\t";
    }
    Append(out, "\t%ds.", SecondsOf(window.activeTimeMs));
    Append(out, "\t%d\t%d\t%d", window.shots, window.hits, window.headshots);
    out += "\n";
}

void Report_Print(std::string& out, const kettlewick::Match& match) {
    out += "\nServer: ";
    out += match.server;
    out += "\nMod:    ";
    out += match.gamename;
    out += " ";
    out += match.modVersion;
    out += "\n";
    // No player is filtered out here: choice and order are those of match.players.
    for (const kettlewick::Player& player : match.players)
        PrintPlayerBlock(out, player);
}

}  // namespace kw
