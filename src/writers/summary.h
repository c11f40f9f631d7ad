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

struct PlayerTotals {
    int64_t demos = 0;  // demos the player appears in
    int64_t kills = 0;
    int64_t deaths = 0;
    int64_t selfkills = 0;
    std::array<DamageSums, kSituations.size()> damage{};  // by kSituations
    std::array<WindowSums, kWindows.size()> accuracy{};   // by kWindows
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

// Adds every sum of `part` to `into`.
void MergeInto(Summary& into, const Summary& part);

// The JSON form: sums only, players sorted by name. Parsing accepts exactly what
// SummaryJson writes and throws std::runtime_error naming what is wrong otherwise.
nlohmann::ordered_json SummaryJson(const Summary& summary);
Summary SummaryFromJson(const nlohmann::ordered_json& document);

// Printed forms. The table (for people) names the demos played and failed above one row
// per player; the CSV has a header row and one row per player with every sum and derived
// figure, quoted per RFC 4180, lines ending in CR LF.
std::string FormatTable(const Summary& summary);
std::string FormatCsv(const Summary& summary);

// The cells of the table: a header row, then one row per player by name; figures with
// no value are "-". Numbers are in C locale decimal notation.
std::vector<std::vector<std::string>> SummaryTableRows(const Summary& summary);

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_SUMMARY_H_
