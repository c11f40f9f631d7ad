// Totals per player across many demos, as whole sums only: counts, damage and firing time
// in whole milliseconds. Sums of integers add up the same in any order, so summaries made
// from parts of a set of demos, on any machine, merge into exactly the summary of the
// whole set. Derived figures are computed from the sums only when a summary is printed.
//
// A player across demos is his name as shown (colour codes removed); records of the same
// name in one demo (a reconnection) add up and count as one demo.

#ifndef KETTLEWICK_WRITERS_SUMMARY_H_
#define KETTLEWICK_WRITERS_SUMMARY_H_

#include <kettlewick.h>

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "writers/report_fields.h"

namespace kwstats {

struct DamageSums {
    int64_t given = 0;
    int64_t received = 0;
};

struct WindowSums {
    int64_t shots = 0;
    int64_t hits = 0;
    int64_t headshots = 0;
    int64_t firingTimeMs = 0;
    int64_t damage = 0;
};

struct MeansSums {
    int64_t kills = 0;
    int64_t deaths = 0;
    int64_t selfkills = 0;
};

struct PlayerTotals {
    int64_t demos = 0;  // demos the player appears in
    int64_t kills = 0;
    int64_t deaths = 0;
    int64_t selfkills = 0;
    std::array<DamageSums, kSituations.size()> damage{};  // by kSituations
    std::array<WindowSums, kWindows.size()> accuracy{};   // by kWindows
    std::map<int32_t, WindowSums> weapons;  // the overall window by weapon number
    std::map<int32_t, MeansSums> meansOfDeath;  // by means-of-death number
};

// A demo that did not play, and why.
struct Failure {
    std::string file;
    std::string message;
};

struct Summary {
    int64_t demosPlayed = 0;
    std::vector<Failure> failures;                // sorted by file, then message
    std::map<std::string, PlayerTotals> players;  // by name, in byte order
};

// Adds one played match.
void AddMatch(Summary& summary, const kettlewick::Match& match);

// Adds one demo that failed; keeps the failures sorted.
void AddFailure(Summary& summary, Failure failure);

// Adds what playing the demo at `file` gave: its match, or its failure with the message
// as shown to people (ErrorMessage).
void AddOutcome(Summary& summary, std::string_view file, const kettlewick::Outcome& outcome);

// Adds every sum of `part` to `into`.
void MergeInto(Summary& into, const Summary& part);

// The JSON form: sums only, players sorted by name, each with his sums per weapon and per
// means of death (by number, the name beside it), so that merging stays exact whatever
// is printed later. Parsing accepts exactly what SummaryJson writes (summaries of earlier
// versions, without the per-weapon and per-means sums, read as having none) and throws
// std::runtime_error naming what is wrong otherwise.
nlohmann::ordered_json SummaryJson(const Summary& summary);
Summary SummaryFromJson(const nlohmann::ordered_json& document);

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

// The cells of the table: a header row, then one row per player by name; figures with
// no value are "-". Numbers are in C locale decimal notation.
std::vector<std::vector<std::string>> SummaryTableRows(const Summary& summary);

inline constexpr size_t kTableNameColumns = 24;

// Display columns of UTF-8 text in a terminal: combining marks take none, East Asian
// wide characters and emoji two, every other character (and every byte that is not
// UTF-8) one.
size_t DisplayWidth(std::string_view text);

// The text cut to at most `columns` display columns: unchanged when it fits, else cut at
// a character boundary to columns - 1 and "…".
std::string FitToColumns(std::string_view text, size_t columns);

// A CSV cell: the text quoted per RFC 4180 where needed, with a leading apostrophe when it
// begins with a character that makes spreadsheets read it as a formula.
std::string CsvTextCell(std::string_view text);

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_SUMMARY_H_
