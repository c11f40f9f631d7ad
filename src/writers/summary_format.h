// The printed forms of a summary (batch/summary.h): a table for people, CSV, and the
// same per player and weapon. Derived figures are computed from the sums here, when they
// are printed.

#ifndef KETTLEWICK_WRITERS_SUMMARY_FORMAT_H_
#define KETTLEWICK_WRITERS_SUMMARY_FORMAT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "batch/columns.h"
#include "batch/summary.h"
#include "writers/csv.h"
#include "writers/naming.h"

namespace kwstats {

// Printed forms. The table (for people) names the demos played and failed above one row
// per player; a name wider than kTableNameColumns display columns is cut to one column
// less and an ellipsis. The CSV has a header row and one row per player with every sum
// and derived figure, quoted per RFC 4180, lines ending in CR LF; a text cell that a
// spreadsheet would take for a formula (one that begins with = + - @, a tab or a carriage
// return) gets a leading apostrophe. Numbers are never changed.
std::string FormatTable(const Summary& summary);
std::string FormatCsv(const Summary& summary);

// The same with one row per player and weapon (players by name, weapons by number):
// shots, hits, headshots, damage and firing time of the overall window, their ratios,
// and the kills of the means of death that share the weapon's key.
std::string FormatWeaponTable(const Summary& summary);
std::string FormatWeaponCsv(const Summary& summary);

// The JSON form (batch/summary.h) with each failure's file and error named as `naming`
// says.
nlohmann::ordered_json SummaryJson(const Summary& summary, Naming naming);

// The cells of the table: a header row, then one row per player by name; figures with
// no value are "-". Numbers are in C locale decimal notation.
std::vector<std::vector<std::string>> SummaryTableRows(const Summary& summary);

inline constexpr size_t kTableNameColumns = 24;

// One column's cell (kwstats::kColumns) for a player: in a table, figures with one decimal
// and "-" for no value; in CSV, with two decimals and an empty field.
enum class CellMedium { Table, Csv };
std::string ColumnCell(const Column& column, const std::string& name, const PlayerTotals& totals,
                       CellMedium medium);

// The header and one player's cells of the table and of the CSV: the columns with a label,
// and those with a CSV key, in the order of the columns.
// `withRating`: the archive's leaderboards, which have the rating column too.
bool InTable(const Column& column, bool withRating);
std::vector<std::string> SummaryTableHeader(bool withRating = false);
std::vector<std::string> SummaryTableRow(const std::string& name, const PlayerTotals& totals,
                                         bool withRating = false);
std::vector<std::string> SummaryCsvHeader(bool withRating = false);
std::vector<std::string> SummaryCsvRow(const std::string& name, const PlayerTotals& totals,
                                       bool withRating = false);

// Rows of cells as CSV (a header row first); the cells of the columns in `textColumns` are
// text (CsvTextCell), the others numbers the program wrote.
std::string CsvText(const std::vector<std::vector<std::string>>& rows,
                    const std::vector<size_t>& textColumns);

// A table for a terminal under a heading: the first `leftColumns` columns aligned left,
// the others right, two spaces between columns, widths in display columns.
std::string TableText(const std::string& heading, const std::vector<std::vector<std::string>>& rows,
                      size_t leftColumns);
// The same with the columns aligned right where `rightAligned` says so.
std::string TableText(const std::string& heading, const std::vector<std::vector<std::string>>& rows,
                      const std::vector<bool>& rightAligned);

// Display columns of UTF-8 text in a terminal: combining marks take none, East Asian
// wide characters and emoji two, every other character (and every byte that is not
// UTF-8) one.
size_t DisplayWidth(std::string_view text);

// The text cut to at most `columns` display columns: unchanged when it fits, else cut at
// a character boundary to columns - 1 and "…".
std::string FitToColumns(std::string_view text, size_t columns);

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_SUMMARY_FORMAT_H_
