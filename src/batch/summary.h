// Totals per player across many demos, as whole sums only: counts, damage and firing time
// in whole milliseconds. Sums of integers add up the same in any order, so summaries made
// from parts of a set of demos, on any machine, merge into exactly the summary of the
// whole set. Derived figures are computed from the sums only when a summary is printed
// (writers/summary_format.h).
//
// A player across demos is his name as shown (colour codes removed); records of the same
// name in one demo (a reconnection) add up and count as one demo.
//
// A library without I/O or threads: the WebAssembly build uses it as it is.

#ifndef KETTLEWICK_BATCH_SUMMARY_H_
#define KETTLEWICK_BATCH_SUMMARY_H_

#include <kettlewick.h>

#include <cstdint>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "batch/player_sums.h"

namespace kwstats {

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
    int64_t demos = 0;                          // demos the player appears in
    PlayerSumValues sums{};                     // by kPlayerSums
    std::map<int32_t, WindowSums> weapons;      // the overall window by weapon number
    std::map<int32_t, MeansSums> meansOfDeath;  // by means-of-death number
    // mu - 3 sigma, on a leaderboard of the archive that rated the player; never in a
    // summary of demos, nor added by a merge.
    std::optional<double> rating;

    int64_t kills() const { return sums[kKillsSum]; }
    int64_t deaths() const { return sums[kDeathsSum]; }
    int64_t selfkills() const { return sums[kSelfkillsSum]; }
    int64_t given(size_t situation) const { return sums[DamageSum(situation)]; }
    int64_t received(size_t situation) const { return sums[DamageSum(situation) + 1]; }
    WindowSums window(size_t window) const;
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

// The sums of one record of a match (demos stays 0: the caller counts demos per name).
PlayerTotals RecordTotals(const kettlewick::Player& player);

// Adds every sum of `part` to `into`, demos included.
void AddTotals(PlayerTotals& into, const PlayerTotals& part);
void AddWindowSums(WindowSums& into, const WindowSums& part);
void AddMeansSums(MeansSums& into, const MeansSums& part);

// Adds one played match.
void AddMatch(Summary& summary, const kettlewick::Match& match);

// Adds one demo that failed; keeps the failures sorted.
void AddFailure(Summary& summary, Failure failure);

// The error message as shown to people: the engine's message without its final newlines.
std::string ErrorMessage(const kettlewick::Outcome& outcome);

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

// One player's object of the summary's JSON form: "name", "demos", the sums, "weapons" and
// "meansOfDeath".
nlohmann::ordered_json PlayerTotalsJson(const std::string& name, const PlayerTotals& totals);
Summary SummaryFromJson(const nlohmann::ordered_json& document);

}  // namespace kwstats

#endif  // KETTLEWICK_BATCH_SUMMARY_H_
