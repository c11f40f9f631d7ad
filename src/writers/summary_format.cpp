/*
 * Turns the whole sums of a Summary into people-readable tables and CSV text, and rewrites the
 * failures of its JSON form under a chosen naming. The summary functions walk kColumns through the
 * same filter for header and rows, so cells stay under their headings, and ColumnCell derives a
 * figure only at that moment. The weapon functions share WeaponRows instead. Both kinds end in
 * TableText, which pads by display columns, or in CsvText, which quotes. Nothing here changes the
 * summary or keeps state between calls.
 */
#include "writers/summary_format.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "writers/csv.h"
#include "writers/figures.h"
#include "writers/utf8.h"

namespace kwstats {

namespace {

// Both ends belong to the range, so a single character would be written with first equal to last.
struct CodeRange {
    uint32_t first;
    uint32_t last;
};

// Combining marks and other characters that take no column of their own.
constexpr std::array<CodeRange, 9> kZeroWidth = {{
    {0x0300, 0x036F},
    {0x0483, 0x0489},
    {0x0591, 0x05BD},
    {0x1AB0, 0x1AFF},
    {0x1DC0, 0x1DFF},
    {0x200B, 0x200F},
    {0x20D0, 0x20FF},
    {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F},
}};

// East Asian wide and full-width characters, and emoji: two columns each.
constexpr std::array<CodeRange, 12> kDoubleWidth = {{
    {0x1100, 0x115F},
    {0x2E80, 0x303E},
    {0x3041, 0x33FF},
    {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},
    {0xAC00, 0xD7A3},
    {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},
    {0xFF00, 0xFF60},
    {0x1F300, 0x1FAFF},
    {0x20000, 0x3FFFD},
}};

// A linear scan, so the ranges need no particular order; N lets one function serve both tables,
// whose lengths differ.
template <size_t N>
bool InRanges(const std::array<CodeRange, N>& ranges, uint32_t code) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [code](const CodeRange& r) { return code >= r.first && code <= r.last; });
}

size_t CodeWidth(uint32_t code) {
    if (InRanges(kZeroWidth, code)) return 0;
    // The full-width signs 0xFFE0 to 0xFFE6 are tested apart because kDoubleWidth stops at 0xFF60;
    // the half-width forms between the two count as one column. For example 0x0301 gives 0, 0x4E2D
    // gives 2 and the letter A gives 1.
    if (InRanges(kDoubleWidth, code) || (code >= 0xFFE0 && code <= 0xFFE6)) return 2;
    return 1;
}

}  // namespace

// Rows of cells as CSV; the cells of the columns in `textColumns` are text, the others
// numbers the program wrote.
std::string CsvText(const std::vector<std::vector<std::string>>& rows,
                    const std::vector<size_t>& textColumns) {
    std::string text;
    for (size_t row = 0; row < rows.size(); ++row) {
        for (size_t column = 0; column < rows[row].size(); ++column) {
            if (column != 0) text += ',';
            // Row 0 holds the headings, so it is text in every column. Number cells go through
            // CsvQuoted because CsvTextCell would put an apostrophe before a leading minus, and -5
            // would no longer read as a number.
            const bool isText = row == 0 || std::find(textColumns.begin(), textColumns.end(),
                                                      column) != textColumns.end();
            text += isText ? CsvTextCell(rows[row][column]) : CsvQuoted(rows[row][column]);
        }
        // The last row ends in CR LF too; no rows at all give an empty text.
        text += "\r\n";
    }
    return text;
}

// A table for a terminal: the first column aligned left, the others right, two spaces
// between columns, widths in display columns.
std::string TableText(const std::string& heading, const std::vector<std::vector<std::string>>& rows,
                      size_t leftColumns) {
    // The column count comes from the first row, so `rows` must not be empty. A `leftColumns`
    // larger than that count simply aligns all columns left.
    std::vector<bool> rightAligned(rows.front().size(), true);
    for (size_t column = 0; column < leftColumns && column < rightAligned.size(); ++column)
        rightAligned[column] = false;
    return TableText(heading, rows, rightAligned);
}

// Works in two passes, because a cell can be padded only once the widest cell of its column is
// known. The first row sets the number of columns: `rows` must hold at least one row, no row may
// be longer than the first, and `rightAligned` needs an entry per column. The heading is written
// as it is, so it must bring its own line breaks.
std::string TableText(const std::string& heading, const std::vector<std::vector<std::string>>& rows,
                      const std::vector<bool>& rightAligned) {
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], DisplayWidth(row[column]));

    std::string text = heading;
    for (const auto& row : rows) {
        std::string line;
        for (size_t column = 0; column < row.size(); ++column) {
            // Cannot wrap below zero, since widths holds the maximum of these same measurements.
            // Counting bytes instead would misalign names outside ASCII: a Chinese character takes
            // three bytes in UTF-8 but two columns.
            const std::string padding(widths[column] - DisplayWidth(row[column]), ' ');
            if (column != 0) line += "  ";
            // Names align left, numbers right.
            line += rightAligned[column] ? padding + row[column] : row[column] + padding;
        }
        // A left-aligned or empty last cell would otherwise leave its padding at the end of the
        // line.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

namespace {

std::string DemosHeading(const Summary& summary) {
    return "Demos: " + std::to_string(summary.demosPlayed) + " played, " +
           std::to_string(summary.failures.size()) + " failed\n\n";
}

// Kills of the means of death that share the weapon's key.
int64_t KillsWith(const PlayerTotals& totals, const std::string& weaponKey) {
    // Several means of death may carry the same key, so their kills add up; no match gives 0.
    int64_t kills = 0;
    for (const auto& [means, sums] : totals.meansOfDeath)
        if (kettlewick::MeansOfDeathName(means).key == weaponKey) kills += sums.kills;
    return kills;
}

}  // namespace

size_t DisplayWidth(std::string_view text) {
    size_t width = 0;
    for (size_t at = 0; at < text.size();) {
        const auto [code, length] = Utf8Decode(text, at);
        // A length of 0 marks a byte that does not decode. Stepping over just that byte keeps the
        // loop moving and lets decoding resume at the next one.
        if (length == 0) {
            width += 1;  // shown as a replacement character
            ++at;
            continue;
        }
        width += CodeWidth(code);
        at += length;
    }
    return width;
}

std::string FitToColumns(std::string_view text, size_t columns) {
    if (DisplayWidth(text) <= columns) return std::string(text);
    std::string cut;
    size_t width = 0;
    for (size_t at = 0; at < text.size();) {
        auto [code, length] = Utf8Decode(text, at);
        // Counts as DisplayWidth does, an undecodable byte being one column, so that the cut
        // agrees with the test above.
        const size_t characterWidth = length == 0 ? 1 : CodeWidth(code);
        if (length == 0) length = 1;
        // The extra 1 reserves the column of the ellipsis. With columns = 4, "abcdef" keeps "abc"
        // (2 + 1 + 1 = 4 fits, 3 + 1 + 1 = 5 does not). Three double-width characters keep only
        // one, as 2 + 2 + 1 = 5, so the result can be narrower than asked. A combining mark adds 0
        // and therefore stays with the letter before it.
        if (width + characterWidth + 1 > columns) break;
        cut.append(text.substr(at, length));
        width += characterWidth;
        at += length;
    }
    return cut + "\xE2\x80\xA6";
}

std::string ColumnCell(const Column& column, const std::string& name, const PlayerTotals& totals,
                       CellMedium medium) {
    // A fraction of whole sums; Print::Count uses the numerator alone, while the derived kinds
    // hand both parts to their formula.
    const Fraction value = ColumnValue(column, totals);
    // Tables show one decimal and "-" for no value, CSV two decimals and an empty field.
    const bool table = medium == CellMedium::Table;
    const char* format = table ? "%.1f" : "%.2f";
    const char* none = table ? "-" : "";
    switch (column.print) {
        case Print::Name:
            return name;
        case Print::Count:
            return std::to_string(value.numerator);
        case Print::Percent:
            return FormatFigure(PercentOf(value.numerator, value.denominator), format, none);
        case Print::Ratio:
            return FormatFigure(RatioOf(value.numerator, value.denominator), format, none);
        case Print::PerSecond:
            return FormatFigure(HitPointsPerSecond(value.numerator, value.denominator), format,
                                none);
        case Print::PerMinute:
            return FormatFigure(PerMinute(value.numerator, value.denominator), format, none);
        case Print::SkillFactor:
            return FormatFigure(SkillFactor(value.numerator, value.denominator), format, none);
    }
    // Reached only if column.print holds none of the values above; a new Print value needs its own
    // case, or its cells come out empty.
    return {};
}

// A column without a label is left out of the table, and rating columns appear only on request.
// SummaryTableHeader and SummaryTableRow must be called with the same `withRating`, or cells and
// headings no longer match.
bool InTable(const Column& column, bool withRating) {
    return column.label != nullptr && (withRating || !IsRatingColumn(column));
}

std::vector<std::string> SummaryTableHeader(bool withRating) {
    std::vector<std::string> header;
    for (const Column& column : kColumns)
        if (InTable(column, withRating)) header.emplace_back(column.label);
    return header;
}

std::vector<std::string> SummaryTableRow(const std::string& name, const PlayerTotals& totals,
                                         bool withRating) {
    std::vector<std::string> row;
    for (const Column& column : kColumns)
        if (InTable(column, withRating))
            row.push_back(ColumnCell(column, name, totals, CellMedium::Table));
    return row;
}

std::vector<std::vector<std::string>> SummaryTableRows(const Summary& summary) {
    std::vector<std::vector<std::string>> rows = {SummaryTableHeader()};
    for (const auto& [name, totals] : summary.players)
        rows.push_back(SummaryTableRow(name, totals));
    return rows;
}

std::string FormatTable(const Summary& summary) {
    std::vector<std::vector<std::string>> rows = SummaryTableRows(summary);
    // Starts at 1 to leave the header alone, and cuts before TableText measures, so one long name
    // cannot widen the column for everybody. Relies on the name being the first column of the
    // table.
    for (size_t row = 1; row < rows.size(); ++row)
        rows[row][0] = FitToColumns(rows[row][0], kTableNameColumns);
    return TableText(DemosHeading(summary), rows, 1);
}

namespace {

// The CSV counterpart of InTable: it goes by csvKey, so a column can be in one form and not in the
// other.
bool InCsv(const Column& column, bool withRating) {
    return column.csvKey != nullptr && (withRating || !IsRatingColumn(column));
}

}  // namespace

std::vector<std::string> SummaryCsvHeader(bool withRating) {
    std::vector<std::string> header;
    for (const Column& column : kColumns)
        if (InCsv(column, withRating)) header.emplace_back(column.csvKey);
    return header;
}

std::vector<std::string> SummaryCsvRow(const std::string& name, const PlayerTotals& totals,
                                       bool withRating) {
    std::vector<std::string> row;
    for (const Column& column : kColumns)
        if (InCsv(column, withRating))
            row.push_back(ColumnCell(column, name, totals, CellMedium::Csv));
    return row;
}

std::string FormatCsv(const Summary& summary) {
    std::vector<std::vector<std::string>> rows = {SummaryCsvHeader()};
    for (const auto& [name, totals] : summary.players)
        rows.push_back(SummaryCsvRow(name, totals));
    // Column 0 must be the player's name, the one text cell of a data row; names are written whole
    // here, not cut as in the table.
    return CsvText(rows, {0});
}

namespace {

// Per player and weapon, the cells of the table and of the CSV, without header.
struct WeaponRow {
    // Points into the summary, as `sums` does, so a row is valid only while that summary lives and
    // its maps keep these entries.
    const std::string* name;
    int32_t weapon;
    kettlewick::NumberName weaponName;
    const WindowSums* sums;
    int64_t kills;
};

// The rows follow the order of the two maps: players by name, then weapons by number. A player
// without weapon sums gets no row, even if he has kills by means of death.
std::vector<WeaponRow> WeaponRows(const Summary& summary) {
    std::vector<WeaponRow> rows;
    for (const auto& [name, totals] : summary.players) {
        for (const auto& [weapon, sums] : totals.weapons) {
            kettlewick::NumberName weaponName = kettlewick::WeaponName(weapon);
            // Must come before the push_back below, which moves weaponName and its key away.
            const int64_t kills = KillsWith(totals, weaponName.key);
            rows.push_back({&name, weapon, std::move(weaponName), &sums, kills});
        }
    }
    return rows;
}

}  // namespace

std::string FormatWeaponTable(const Summary& summary) {
    std::vector<std::vector<std::string>> rows = {{"Player", "Weapon", "No.", "Shots", "Hits",
                                                   "Heads", "Acc%", "HeadAcc%", "Damage", "Kills",
                                                   "Firing s"}};
    for (const WeaponRow& row : WeaponRows(summary)) {
        const WindowSums& sums = *row.sums;
        // Cut for display only; the kills were already matched by the weapon's key, not by this
        // label.
        rows.push_back({FitToColumns(*row.name, kTableNameColumns),
                        FitToColumns(row.weaponName.label, kTableNameColumns),
                        std::to_string(row.weapon), std::to_string(sums.shots),
                        std::to_string(sums.hits), std::to_string(sums.headshots),
                        FormatFigure(PercentOf(sums.hits, sums.shots), "%.1f", "-"),
                        FormatFigure(PercentOf(sums.headshots, sums.shots), "%.1f", "-"),
                        std::to_string(sums.damage), std::to_string(row.kills),
                        FormatFigure(RatioOf(sums.firingTimeMs, 1000), "%.1f", "-")});
    }
    return TableText(DemosHeading(summary), rows, 2);
}

std::string FormatWeaponCsv(const Summary& summary) {
    std::vector<std::vector<std::string>> rows = {
        {"name", "weapon", "weaponKey", "weaponName", "shots", "hits", "headshots", "damage",
         "activeTimeMs", "accuracyPercent", "headshotPercent", "kills"}};
    for (const WeaponRow& row : WeaponRows(summary)) {
        const WindowSums& sums = *row.sums;
        rows.push_back({*row.name, std::to_string(row.weapon), row.weaponName.key,
                        row.weaponName.label, std::to_string(sums.shots), std::to_string(sums.hits),
                        std::to_string(sums.headshots), std::to_string(sums.damage),
                        std::to_string(sums.firingTimeMs),
                        FormatFigure(PercentOf(sums.hits, sums.shots), "%.2f", ""),
                        FormatFigure(PercentOf(sums.headshots, sums.shots), "%.2f", ""),
                        std::to_string(row.kills)});
    }
    // Name, weapon key and weapon name are the text columns; these indices must follow any change
    // to the column order above. Firing time stays in whole milliseconds here, where the table
    // divides by 1000: 12340 is shown there as 12.3.
    return CsvText(rows, {0, 2, 3});
}

nlohmann::ordered_json SummaryJson(const Summary& summary, Naming naming) {
    nlohmann::ordered_json document = SummaryJson(summary);
    // Made an array explicitly, so that a summary without failures gives [] and not null.
    nlohmann::ordered_json failures = nlohmann::ordered_json::array();
    for (const Failure& failure : summary.failures)
        failures.push_back({{"file", FileName(failure.file, naming)},
                            {"error", ErrorText(failure.message, failure.file, naming)}});
    // Replaces only the failures; the sums stay as the other SummaryJson wrote them.
    document["failures"] = std::move(failures);
    return document;
}

}  // namespace kwstats
