// The archive's answers as tables, CSV and JSON: leaderboards, match lists, a player's
// profile, two players against each other. Figures come from whole sums by the same code
// that prints a summary.

#ifndef KETTLEWICK_WRITERS_ARCHIVE_FORMAT_H_
#define KETTLEWICK_WRITERS_ARCHIVE_FORMAT_H_

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/archive.h"
#include "writers/naming.h"

namespace kwstats {

// The players of a page with the summary's columns. JSON: {"total", "offset", "limit",
// "players": [{"name", "nameAsSent", ...the summary's sums}]}.
std::string FormatLeaderboardTable(const kwstore::Leaderboard& board, const kwstore::Page& page);
std::string FormatLeaderboardCsv(const kwstore::Leaderboard& board);
nlohmann::ordered_json LeaderboardJson(const kwstore::Leaderboard& board,
                                       const kwstore::Page& page);

// The ratings of a page of players, highest first: rank, name, mu - 3 sigma, mu, sigma,
// matches rated, the last one's date and change. JSON: {"total", "offset", "limit",
// "matchesRated", "matchesSeen", "untimedRecords", "players": [{"name", "mu", "sigma",
// "rating", "matches", "lastPlayedAt", "lastMatch", "lastChange"}]}.
std::string FormatRatingsTable(const kwstore::Ratings& ratings, const kwstore::Page& page);
nlohmann::ordered_json RatingsJson(const kwstore::Ratings& ratings, const kwstore::Page& page);
// Every rated match in the order rated: {"matches": [{"hash", "date", "players": [{"name",
// "score", "rank", "muBefore", "sigmaBefore", "mu", "sigma"}]}]}, "score" per minute.
nlohmann::ordered_json RatingsHistoryJson(const kwstore::Ratings& ratings);

// One row per match: date, map, server, mod, players, kills, hash, file. The JSON names
// each match's file and the paths in its error as `naming` says, as do the profile's and
// the versus' below.
std::string FormatMatchesTable(const kwstore::MatchList& list, const kwstore::Page& page);
std::string FormatMatchesCsv(const kwstore::MatchList& list);
nlohmann::ordered_json MatchesJson(const kwstore::MatchList& list, const kwstore::Page& page,
                                   Naming naming = Naming::AsGiven);
nlohmann::ordered_json MatchRowJson(const kwstore::MatchRow& match,
                                    Naming naming = Naming::AsGiven);

std::string FormatProfile(const kwstore::Profile& profile);

// The columns of a profile's row per map or per week, after the map or week: demos,
// kills, deaths, damage given and received, accuracy and headshot accuracy.
const std::vector<std::string>& ProfileTrendLabels();
std::vector<std::string> ProfileTrendCells(const PlayerTotals& totals);
nlohmann::ordered_json ProfileJson(const kwstore::Profile& profile,
                                   Naming naming = Naming::AsGiven);

std::string FormatVersus(const kwstore::Versus& versus, const kwstore::Page& page);

// The maps by name: map, matches, those drawn (their occupancy is kept), the latest's date.
// JSON: {"total", "maps": [{"map", "matches", "drawn", "notDrawn", "latestPlayedAt"}]}.
std::string FormatMapsTable(const std::vector<kwstore::ArchiveMap>& maps);
nlohmann::ordered_json MapsJson(const std::vector<kwstore::ArchiveMap>& maps);

// A map's heat in short: the map and what is counted, its matches drawn and not, the
// plan's floors with their heights, the total, what has no known position, and the ten
// busiest cells by their lower corner in map units. JSON: {"map", "heat", "cellUnits",
// "matches", "drawn", "notDrawn", "total", "unplaced", "peak", "floors": [{"floor" (from
// 1), "zLow", "zHigh", "originX", "originY" (map units), "width", "height" (plan cells of
// kPlanCellUnits)}], "cells": [{"floor" (from 1; null when the plan has no floors), "x",
// "y" (the lower corner in map units), "count"}]}.
std::string FormatMapHeat(const kwstore::MapHeat& heat);
nlohmann::ordered_json MapHeatJson(const kwstore::MapHeat& heat);
nlohmann::ordered_json VersusJson(const kwstore::Versus& versus, const kwstore::Page& page,
                                  Naming naming = Naming::AsGiven);

}  // namespace kwstats

#endif  // KETTLEWICK_WRITERS_ARCHIVE_FORMAT_H_
